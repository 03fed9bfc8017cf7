# Runs the built program with one set of arguments and checks its exit
# status and what it printed (a CTest check of the command line).
#   cmake -DPROGRAM=... -DARGS=a;b -DSTATUS=2 -DSTDOUT=regex -DSTDERR=regex -P run_check.cmake
# An empty STDOUT or STDERR means that stream must stay empty.
execute_process(COMMAND ${PROGRAM} ${ARGS}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(failed "")
if(NOT status STREQUAL STATUS)
  string(APPEND failed "exit status ${status}, wanted ${STATUS}\n")
endif()
foreach(stream out err)
  string(TOUPPER "STD${stream}" wanted)
  if("${${wanted}}" STREQUAL "")
    if(NOT "${${stream}}" STREQUAL "")
      string(APPEND failed "std${stream} should be empty\n")
    endif()
  elseif(NOT "${${stream}}" MATCHES "${${wanted}}")
    string(APPEND failed "std${stream} does not match ${${wanted}}\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${PROGRAM} ${ARGS}:\n${failed}stdout:\n${out}\nstderr:\n${err}")
endif()
