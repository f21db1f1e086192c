# cmake -DVELMORA=PROGRAM -DOUT=FOLDER -P WriteDocs.cmake: the manual page (compressed, as
# Debian keeps them) and the bash completion, as the program writes them from its option
# tables, in the C locale so that they never follow the builder's language.
set(ENV{LC_ALL} C)
set(ENV{LANG} C)
unset(ENV{LANGUAGE})
file(MAKE_DIRECTORY ${OUT})
foreach(pair "--manual-page;velmora.1" "--bash-completion;velmora.bash-completion")
  list(GET pair 0 mode)
  list(GET pair 1 name)
  execute_process(COMMAND ${VELMORA} ${mode} OUTPUT_FILE ${OUT}/${name}.new
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "velmora ${mode} failed (${status}): ${err}")
  endif()
  file(RENAME ${OUT}/${name}.new ${OUT}/${name})
endforeach()
# -n: no name or time stamp, so the same page gives the same bytes.
execute_process(COMMAND gzip -9nf ${OUT}/velmora.1 RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on the manual page")
endif()
