# Debian packages from `cpack -G DEB`, one per install component:
#   cli -> tessera-cli: the command-line program, its manual page and shell completion; no Qt
#   app -> tessera:     the desktop program, its manual page, desktop entry, metainfo, icons
#                       and default settings
#   lib -> libtessera1: the shared library libtessera.so.1, with its shlibs, symbols and
#                       ldconfig trigger
#   dev -> libtessera-dev: the header, the link libtessera.so, the pkg-config file and the
#                       CMake package, for building against libtessera1
#   python -> python3-tessera: the Python module tessera and its batches on a cluster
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
if(TARGET tessera_library)
  tessera_install_package_docs(lib libtessera1)
  tessera_install_package_docs(dev libtessera-dev)
  list(APPEND CPACK_COMPONENTS_ALL lib dev)
endif()
if(TARGET tessera_python)
  tessera_install_package_docs(python python3-tessera)
  list(APPEND CPACK_COMPONENTS_ALL python)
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

if(TARGET tessera_library)
  set(TESSERA_LIBRARY_PACKAGE libtessera1)
  set(TESSERA_SOVERSION ${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${TESSERA_LIBRARY_PACKAGE})
  set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIB_DESCRIPTION "library to move picture files into and out of XML documents
libtessera embeds the picture files that the image elements of an XML
document name into the document, as binary elements of picture text, and
extracts such pictures back into files, as tessera and tessera-cli do.
Names resolve against each document's own folder, and nothing is ever
written outside that folder.

This package holds the shared library; building programs against it takes
the package libtessera-dev.")
  # What dpkg makes of the library: the shlibs and symbols that programs built against it
  # depend by (the symbols file is kept in the source, so that a change of the exported
  # symbols is a change there too), and the ldconfig trigger in place of maintainer
  # scripts.  CPack would write ldconfig calls into postinst and postrm for a package
  # whose dependencies it works out; the library's are worked out in
  # CPackProjectConfig.cmake instead.
  set(TESSERA_CONTROL ${PROJECT_BINARY_DIR}/packaging/${TESSERA_LIBRARY_PACKAGE})
  file(WRITE ${TESSERA_CONTROL}/shlibs
       "libtessera ${TESSERA_SOVERSION} ${TESSERA_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION})\n")
  configure_file(${TESSERA_PACKAGING}/${TESSERA_LIBRARY_PACKAGE}.symbols ${TESSERA_CONTROL}/symbols COPYONLY)
  configure_file(${TESSERA_PACKAGING}/${TESSERA_LIBRARY_PACKAGE}.triggers ${TESSERA_CONTROL}/triggers COPYONLY)
  set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${TESSERA_CONTROL}/shlibs ${TESSERA_CONTROL}/symbols
      ${TESSERA_CONTROL}/triggers)
  set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
  set(CPACK_DEBIAN_LIB_PACKAGE_SHLIBDEPS OFF)
  set(TESSERA_SHARED_LIBRARY ${PROJECT_BINARY_DIR}/lib/api/libtessera.so.${PROJECT_VERSION})
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/CPackProjectConfig.cmake)
  configure_file(${TESSERA_PACKAGING}/CPackProjectConfig.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtessera-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  # pkg-config reads libxml2's file for tessera's (Requires.private).
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${TESSERA_LIBRARY_PACKAGE} (= ${PROJECT_VERSION}), libxml2-dev")
  set(CPACK_DEBIAN_DEV_DESCRIPTION "development files of libtessera, a library for pictures in XML documents
libtessera embeds the picture files that the image elements of an XML
document name into the document, as binary elements of picture text, and
extracts such pictures back into files.

This package holds the C++ header, the pkg-config file (tessera) and the
CMake package (find_package(tessera CONFIG), target tessera::tessera) for
building programs against libtessera.")
endif()
if(TARGET tessera_python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tessera)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The extension is built for this interpreter's version alone.
  math(EXPR TESSERA_PYTHON_NEXT_MINOR "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${TESSERA_PYTHON_NEXT_MINOR})")
  # Batches past one machine run on Dask's scheduler; the rest of the module needs none.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS python3-distributed)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python module to move picture files into and out of XML documents
tessera embeds the picture files that the image elements of an XML
document name into the document, as binary elements of picture text, and
extracts such pictures back into files, as tessera-cli does, with the same
messages and exit statuses. Names resolve against each document's own
folder, and nothing is ever written outside that folder.

tessera.batch runs such work over many documents on a Dask cluster.")
endif()
include(CPack)
