# Run by cpack once the files are staged, before it archives them
# (CPACK_PRE_BUILD_SCRIPTS): every staged file and folder gets the time
# SOURCE_DATE_EPOCH, and fixed modes (folders and programs 0755, other files
# 0644, whatever the umask of the build), so the archives hold no build time
# and no setting of the machine.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
if(staged)
  execute_process(COMMAND chmod u=rwX,go=rX ${staged} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not set the staged files' modes")
  endif()
  execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${staged}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not set the staged files' times")
  endif()
endif()
