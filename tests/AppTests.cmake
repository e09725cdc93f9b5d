# The desktop program's tests: dialog logic under Qt's offscreen platform, and one run of
# the real program under a virtual X display.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Test)

add_executable(app_tests
  AppTestMain.cpp
  AppChromeTest.cpp
  AppDropEditTest.cpp
  AppLifecycleTest.cpp
  AppPictureDlgTest.cpp
  AppTemplateTest.cpp
  TestSupport.cpp
)
target_include_directories(app_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(app_tests PRIVATE tessera::app Qt6::Test GTest::gtest)
if(COMMAND tessera_add_settings_folder)
  tessera_add_settings_folder(app_tests)
endif()
gtest_discover_tests(app_tests TEST_PREFIX App. DISCOVERY_TIMEOUT 60)

find_program(TESSERA_XVFB_RUN xvfb-run)
find_program(TESSERA_XDOTOOL xdotool)
if(TESSERA_XVFB_RUN AND TESSERA_XDOTOOL)
  add_test(NAME App.WindowEndToEnd
           COMMAND ${TESSERA_XVFB_RUN} -a -s "-screen 0 1280x800x24"
                   ${CMAKE_CURRENT_SOURCE_DIR}/e2e_window.sh $<TARGET_FILE:tessera>)
  # A real window on a loaded machine misses keys: it runs on its own.
  set_tests_properties(App.WindowEndToEnd PROPERTIES RUN_SERIAL TRUE)
else()
  message(WARNING "xvfb-run or xdotool missing: the end-to-end test of the window is left out")
endif()

# The desktop entry and the AppStream metainfo, as the desktop's own checkers read them.
find_program(TESSERA_DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(TESSERA_APPSTREAMCLI appstreamcli)
if(TESSERA_DESKTOP_FILE_VALIDATE)
  add_test(NAME App.DesktopEntryIsValid
           COMMAND ${TESSERA_DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/res/org.tessera.Tessera.desktop)
else()
  message(WARNING "desktop-file-validate missing: the desktop entry is not checked")
endif()
if(TESSERA_APPSTREAMCLI)
  add_test(NAME App.MetainfoIsValid
           COMMAND ${TESSERA_APPSTREAMCLI} validate --no-net ${PROJECT_SOURCE_DIR}/res/org.tessera.Tessera.metainfo.xml)
else()
  message(WARNING "appstreamcli missing: the AppStream metainfo is not checked")
endif()
