# Run by cpack after it built the packages (CPACK_POST_BUILD_SCRIPTS): the
# .tar.gz and .zip archives are written again with their entries in name
# order, owned by root, with fixed modes (folders and programs 0755, other
# files 0644), every time SOURCE_DATE_EPOCH (in UTC) and no other
# attribute, so that they hold nothing of the machine or the moment they
# were built on (the order in which a folder lists its files differs between
# file systems; unpacking applies the umask). The .deb is left as cpack wrote
# it: its entries are sorted, and their times and modes were fixed before
# (stamp-staged-files.cmake). Every step's failure stops the packaging.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{TZ} UTC)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.(tar\\.gz|zip)$")
    continue()
  endif()
  get_filename_component(dir "${package}" DIRECTORY)
  set(work "${dir}/_orvik_rewrite")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${package}"
    WORKING_DIRECTORY "${work}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not unpack ${package}")
  endif()
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${work}" "${work}/*")
  list(SORT entries)
  if(NOT entries)
    message(FATAL_ERROR "${package} holds nothing")
  endif()
  execute_process(COMMAND chmod u=rwX,go=rX ${entries} WORKING_DIRECTORY "${work}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not set the modes of ${package}'s files")
  endif()
  execute_process(COMMAND touch -h -d "@${epoch}" ${entries} WORKING_DIRECTORY "${work}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not set the times of ${package}'s files")
  endif()
  file(REMOVE "${package}")
  if(package MATCHES "\\.zip$")
    string(REPLACE ";" "\n" list "${entries}")
    file(WRITE "${dir}/_orvik_rewrite.list" "${list}\n")
    execute_process(COMMAND zip -q -X -9 "${package}" -@
      INPUT_FILE "${dir}/_orvik_rewrite.list" WORKING_DIRECTORY "${work}" RESULT_VARIABLE status)
    file(REMOVE "${dir}/_orvik_rewrite.list")
  else()
    # Both programs of the pipe must succeed.
    execute_process(
      COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@${epoch}
              --format=gnu --no-recursion -cf - ${entries}
      COMMAND gzip -n -9
      OUTPUT_FILE "${package}" WORKING_DIRECTORY "${work}" RESULTS_VARIABLE statuses)
    set(status 0)
    foreach(one IN LISTS statuses)
      if(NOT one EQUAL 0)
        set(status "${one}")
      endif()
    endforeach()
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not write ${package} again")
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()
