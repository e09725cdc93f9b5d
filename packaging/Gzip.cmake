# cmake -DSOURCE=<file> -DTARGET=<file.gz> -P Gzip.cmake
# Compresses SOURCE into TARGET as Debian wants documentation compressed: best
# compression, and no name or time stamp in the header, so that every build gives the
# same bytes.
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${GZIP} -9 -n -c ${SOURCE} OUTPUT_FILE ${TARGET} RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${TARGET})
  message(FATAL_ERROR "gzip of ${SOURCE} failed")
endif()
