# The desktop program's tests: dialog logic under Qt's offscreen platform, and one run of
# the real program under a virtual X display.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Test)

add_executable(app_tests
  AppTestMain.cpp
  AppChromeTest.cpp
  AppContentsTest.cpp
  AppDropEditTest.cpp
  AppFileDialogTest.cpp
  AppLifecycleTest.cpp
  AppPictureDlgTest.cpp
  AppRunTest.cpp
  AppTemplateTest.cpp
  AppTranslationTest.cpp
  TestSupport.cpp
)
target_include_directories(app_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(app_tests PRIVATE tessera::app Qt6::Test GTest::gtest)
if(COMMAND tessera_add_settings_folder)
  tessera_add_settings_folder(app_tests)
endif()
# The language tests run the program's texts in a process of their own for each locale.
add_executable(translation_probe TranslationProbe.cpp)
target_link_libraries(translation_probe PRIVATE tessera::app)
target_compile_definitions(app_tests PRIVATE TESSERA_TRANSLATION_PROBE="$<TARGET_FILE:translation_probe>"
                           TESSERA_CATALOGS="${PROJECT_SOURCE_DIR}/res/translations"
                           TESSERA_PROGRAM="$<TARGET_FILE:tessera>")
add_dependencies(app_tests translation_probe tessera)
# The lifecycle tests read and write the user file beside the test program: one at a time.
gtest_discover_tests(app_tests TEST_PREFIX App. TEST_FILTER "-Lifecycle.*" DISCOVERY_TIMEOUT 60)
gtest_discover_tests(app_tests TEST_PREFIX App. TEST_FILTER "Lifecycle.*" DISCOVERY_TIMEOUT 60
                     PROPERTIES RESOURCE_LOCK tessera_app_settings)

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
