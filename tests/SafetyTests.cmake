# The safety tests: failures of the file system and of the process, and hostile
# documents.  They fork, drop root rights, mount scratch file systems and run
# tessera-cli, each test in a process of its own.
add_executable(safety_tests
  SafetySupport.cpp
  SafetyTest.cpp
  SafetyDiskTest.cpp
  SafetyHostileTest.cpp
  DocumentSaveTest.cpp
)
target_link_libraries(safety_tests PRIVATE tessera_testmain)
target_compile_definitions(safety_tests PRIVATE TESSERA_CLI="$<TARGET_FILE:tessera-cli>")
add_dependencies(safety_tests tessera-cli)
gtest_discover_tests(safety_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# Killing tessera-cli at random moments wants the machine to itself, so that the moments
# spread over the whole run as it was measured.
add_executable(safety_kill_tests SafetySupport.cpp SafetyKillTest.cpp)
target_link_libraries(safety_kill_tests PRIVATE tessera_testmain)
target_compile_definitions(safety_kill_tests PRIVATE TESSERA_CLI="$<TARGET_FILE:tessera-cli>")
add_dependencies(safety_kill_tests tessera-cli)
gtest_discover_tests(safety_kill_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
