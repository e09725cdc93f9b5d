# Run by cpack before it packs (CPACK_PRE_BUILD_SCRIPTS): takes the compiler's banners,
# which `strip` keeps and Debian's own packages leave out, out of the staged programs, the
# shared library and the Python extension.  The library's links are left as they are.
find_program(OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER programs INCLUDE REGEX "/bin/[^/]+$|/lib/.*\\.so\\.[0-9.]+$|/dist-packages/.*\\.so$")
foreach(program IN LISTS programs)
  if(IS_SYMLINK ${program})
    continue()
  endif()
  execute_process(COMMAND ${OBJCOPY} --remove-section=.comment ${program} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objcopy of ${program} failed")
  endif()
endforeach()
