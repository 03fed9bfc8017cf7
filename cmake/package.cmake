# The packages that the `package` target builds (CPack), from the build's
# own program:
#   Linux:   orvik_X.Y.Z_amd64.deb (/usr/bin/orvik, /usr/share/doc/orvik/
#            with the README and the notices as `copyright`; its
#            dependencies computed from the shared libraries orvik links)
#            and orvik-X.Y.Z-linux-x86_64.tar.gz with the same files;
#   Windows: orvik-X.Y.Z-windows-x64.zip with orvik.exe, a player's README
#            and the notices.
#
# Two builds of one commit give the same bytes: the packages' time stamps
# are the commit's time (SOURCE_DATE_EPOCH, unless the environment sets it),
# the compiler writes no build paths (-ffile-prefix-map, in the top-level
# CMakeLists.txt) and the Windows linker no time stamp.

set(ORVIK_NOTICES ${PROJECT_SOURCE_DIR}/packaging/NOTICES.txt)

if(WIN32)
  install(TARGETS orvik RUNTIME DESTINATION .)
  set(ORVIK_VERSION ${PROJECT_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt
    ${CMAKE_CURRENT_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${ORVIK_NOTICES} ${CMAKE_CURRENT_BINARY_DIR}/packaging/NOTICES.txt
    COPYONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/README.txt
                ${CMAKE_CURRENT_BINARY_DIR}/packaging/NOTICES.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME orvik-${PROJECT_VERSION}-windows-x64)
else()
  install(TARGETS orvik RUNTIME DESTINATION bin)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/orvik)
  install(FILES ${ORVIK_NOTICES} DESTINATION share/doc/orvik RENAME copyright)
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME orvik-${PROJECT_VERSION}-linux-x86_64)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The system's trusted roots, for the static-data service over HTTPS (the
  # built-in libcurl finds them through OpenSSL); Debian's libcurl4, which
  # orvik no longer links, recommended them too.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Orvik developers <orvik@invalid>")
  set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
endif()

set(CPACK_PACKAGE_NAME orvik)
set(CPACK_PACKAGE_VENDOR "The Orvik developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Key bindings per champion for League of Legends")
set(CPACK_PACKAGE_DESCRIPTION
  "Orvik keeps a set of the game client's key bindings for each champion, plus a default set, and puts the right one into the client when a champion is locked in.")
if(ORVIK_BUNDLED_CURL)
  # The libcurl built into the program is in no dependency: the description
  # names it, so that a security update of it can be checked for.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION}\n\nlibcurl ${ORVIK_CURL_VERSION} (from Debian's curl source package, HTTP and HTTPS only) is built in.")
endif()
# orvik.exe is linked without symbols already; strip would write a time
# stamp into its header.
if(NOT WIN32)
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_SOURCE_GENERATOR "")

# The commit's time, for the packages' time stamps.
set(ORVIK_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT ORVIK_SOURCE_DATE_EPOCH)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE ORVIK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT ORVIK_SOURCE_DATE_EPOCH)
  set(ORVIK_SOURCE_DATE_EPOCH 0)
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/cpack-options.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/packaging/cpack-options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/packaging/cpack-options.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/stamp-staged-files.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/rewrite-archives.cmake)

include(CPack)
