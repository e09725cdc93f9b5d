# Run by cpack before it packs (CPACK_PRE_BUILD_SCRIPTS): takes out of the staged programs
# the compiler's banners, which `strip` keeps and Debian's own packages leave out.
find_program(OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER programs INCLUDE REGEX "/bin/[^/]+$")
foreach(program IN LISTS programs)
  execute_process(COMMAND ${OBJCOPY} --remove-section=.comment ${program} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objcopy of ${program} failed")
  endif()
endforeach()
