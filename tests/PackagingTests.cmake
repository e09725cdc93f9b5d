# The installed form of tessera: the Debian packages that cpack makes, the manual pages
# and the bash completion, each checked as its users' tools see it.
add_test(NAME Packaging.BashCompletion
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/completion_test.sh
                 ${PROJECT_SOURCE_DIR}/completion/tessera-cli.bash)
add_test(NAME Packaging.ManualPages
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/manpage_test.sh $<TARGET_FILE:tessera-cli>
                 ${PROJECT_SOURCE_DIR}/man)
# The packages are made of the hardened release build; a sanitizer build is neither (and
# builds no libtessera).
if(TARGET tessera AND TARGET tessera_library AND NOT TESSERA_SANITIZE)
  add_test(NAME Packaging.DebianPackages
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/package_test.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR}/res/org.tessera.Tessera.desktop)
  # cpack stages the whole tree, and lintian takes its time.
  set_tests_properties(Packaging.DebianPackages PROPERTIES TIMEOUT 600)
  # The README's way to the packages from a fresh clone: run.sh, then cpack in its build.
  add_test(NAME Packaging.InstallStepsAfterRunScript
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/install_steps_test.sh ${PROJECT_SOURCE_DIR})
  # It builds both programs once more, in a folder of its own.
  set_tests_properties(Packaging.InstallStepsAfterRunScript PROPERTIES TIMEOUT 600)
endif()

# libtessera as its users see it: the symbols it exports, and the example program built
# against its unpacked packages with pkg-config and with CMake.
if(TARGET tessera_library)
  add_test(NAME Packaging.LibrarySymbols
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/library_symbols_test.sh $<TARGET_FILE:tessera_library>
                   ${PROJECT_SOURCE_DIR}/include/tessera/tessera.h ${PROJECT_SOURCE_DIR}/packaging/libtessera1.symbols)
  # Every call of the public header links from the shared library.
  add_executable(library_every_call ${CMAKE_CURRENT_SOURCE_DIR}/packaging/every_call.cpp)
  target_link_libraries(library_every_call PRIVATE tessera::tessera)
  add_test(NAME Packaging.LibraryGivesEveryCall
           COMMAND library_every_call ${CMAKE_CURRENT_SOURCE_DIR}/packaging/every_call.xml)
  add_test(NAME Packaging.LibraryExample
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/library_example_test.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR})
  set_tests_properties(Packaging.LibraryExample PROPERTIES TIMEOUT 600)
endif()

# The licence of every file, as REUSE states it, when its checker is installed.
find_program(TESSERA_REUSE reuse)
if(TESSERA_REUSE)
  add_test(NAME Packaging.LicenceOfEveryFile COMMAND ${TESSERA_REUSE} --root ${PROJECT_SOURCE_DIR} lint)
endif()

# Every marked example of the README and of tessera-cli(1), run as it stands and checked
# against what it shows.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME Packaging.DocumentedExamples
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/docs/examples_test.py $<TARGET_FILE:tessera-cli>
                 ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/man/tessera-cli.1)
