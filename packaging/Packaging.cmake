# Debian packages from `cpack -G DEB`, one per install component:
#   cli -> tessera-cli: the command-line program, its manual page and shell completion; no Qt
#   app -> tessera:     the desktop program, its manual page, desktop entry, metainfo, icons
#                       and default settings
# Each package carries the copyright file and the changelog in its documentation folder.
set(TESSERA_PACKAGING ${CMAKE_CURRENT_LIST_DIR})
set(TESSERA_GZIPPED ${PROJECT_BINARY_DIR}/packaging)

# Debian keeps manual pages and changelogs compressed, with no time stamp inside.
set(TESSERA_GZIP_SOURCES ${TESSERA_PACKAGING}/changelog ${PROJECT_SOURCE_DIR}/man/tessera-cli.1)
if(TARGET tessera)
  list(APPEND TESSERA_GZIP_SOURCES ${PROJECT_SOURCE_DIR}/man/tessera.1)
endif()
set(TESSERA_GZIPPED_FILES)
foreach(source IN LISTS TESSERA_GZIP_SOURCES)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${TESSERA_GZIPPED}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSERA_GZIPPED}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DTARGET=${TESSERA_GZIPPED}/${name}.gz
            -P ${TESSERA_PACKAGING}/Gzip.cmake
    DEPENDS ${source} ${TESSERA_PACKAGING}/Gzip.cmake
    VERBATIM)
  list(APPEND TESSERA_GZIPPED_FILES ${TESSERA_GZIPPED}/${name}.gz)
endforeach()
add_custom_target(tessera_packaged_docs ALL DEPENDS ${TESSERA_GZIPPED_FILES})

# tessera_install_package_docs(<component> <package>)
function(tessera_install_package_docs component package)
  install(FILES ${TESSERA_PACKAGING}/copyright ${TESSERA_GZIPPED}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

set(TESSERA_MAN1 ${CMAKE_INSTALL_MANDIR}/man1)
tessera_install_package_docs(cli tessera-cli)
install(FILES ${TESSERA_GZIPPED}/tessera-cli.1.gz DESTINATION ${TESSERA_MAN1} COMPONENT cli)
# Where each shell looks for the completion of a command that a package brings.
set(TESSERA_COMPLETION ${PROJECT_SOURCE_DIR}/completion)
install(FILES ${TESSERA_COMPLETION}/tessera-cli.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tessera-cli COMPONENT cli)
install(FILES ${TESSERA_COMPLETION}/_tessera-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
        COMPONENT cli)
install(FILES ${TESSERA_COMPLETION}/tessera-cli.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
        COMPONENT cli)
set(CPACK_COMPONENTS_ALL cli)
if(TARGET tessera)
  tessera_install_package_docs(app tessera)
  install(FILES ${TESSERA_GZIPPED}/tessera.1.gz DESTINATION ${TESSERA_MAN1} COMPONENT app)
  list(APPEND CPACK_COMPONENTS_ALL app)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessera)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tessera developers")
set(CPACK_PACKAGE_CONTACT "The tessera developers <devel@tessera.org>")
# CPack puts this line before each package's description unless it is CPack's own
# default; each package below brings its own first line instead.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${TESSERA_PACKAGING}/StripNotes.cmake)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME tessera-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_CLI_DESCRIPTION "move picture files into and out of XML documents
tessera-cli embeds the picture files that the image elements of an XML
document name into the document, as binary elements of picture text, and
extracts such pictures back into files. Names resolve against each
document's own folder, and nothing is ever written outside that folder.

It lists what a document holds, handles batches of documents, and is
meant for scripts. The desktop program is in the package tessera.")

set(CPACK_DEBIAN_APP_PACKAGE_NAME tessera)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION graphics)
# Qt finds the display through its platform plugins, which its libraries only recommend.
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS qt6-qpa-plugins)
# SVG pictures in the contents view and the largest icon, and Qt's own texts in German
# and French; the window works without them.
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "libqt6svg6, qt6-translations-l10n")
set(CPACK_DEBIAN_APP_DESCRIPTION "desktop program to embed pictures into XML documents
tessera is a small window that opens an XML document whose image elements
name picture files. Embed stores each named picture inside the document as
a binary element of picture text and saves the document; Extract writes
every stored picture back out as a file of its name beside the document.

A document can also be dropped onto the window's path field. The same
transfer for scripts is in the package tessera-cli.")
include(CPack)
