# The settings store's tests.  The default settings folder is placed beside the test
# program as beside every built program, and the tests check it there.
add_executable(settings_tests SettingsTest.cpp)
target_link_libraries(settings_tests PRIVATE tessera_testmain tessera::settings)
target_compile_definitions(settings_tests PRIVATE TESSERA_TEST_PROGRAM_DIR="$<TARGET_FILE_DIR:settings_tests>")
tessera_add_settings_folder(settings_tests)
gtest_discover_tests(settings_tests DISCOVERY_TIMEOUT 60)
