# Checks cmake/curl.cmake's bundled libcurl against a stand-in curl source:
# a new source version (its .orvik-version stamp) builds libcurl, and the
# programs that include its headers, again, although the new files are older
# than the last build; and libcurl is compiled with the distribution's
# hardening flags.
#   cmake -DORVIK_SOURCE=<checkout> -DWORK=<scratch folder> -P curl_rebuild_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
set(source "${WORK}/curl-source")
set(project "${WORK}/project")
set(build "${WORK}/build")

# One version of the stand-in source: a library whose function returns
# `value`, a header defining it too, and the stamp install-deps.sh writes.
function(write_source version value)
  file(WRITE "${source}/.orvik-version" "${version}\n")
  file(WRITE "${source}/include/curl/curl.h" "#define STANDIN_HEADER_VALUE ${value}\nint standin_value(void);\n")
  file(WRITE "${source}/lib/easy.c" [=[
#if !defined(_FORTIFY_SOURCE) || !defined(__SSP_STRONG__)
#error "libcurl is compiled without the distribution's hardening flags"
#endif
#ifndef ORVIK_CURL_SOURCE_VERSION
#error "libcurl's compile line does not name the source's version"
#endif
]=] "int standin_value(void) { return ${value}; }\n")
  file(WRITE "${source}/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.13)
project(standin_curl C)
add_library(libcurl STATIC lib/easy.c)
set_target_properties(libcurl PROPERTIES OUTPUT_NAME curl)
install(TARGETS libcurl ARCHIVE DESTINATION lib)
]=])
endfunction()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Builds the project (`what` names the build in messages); its program must
# print `printed`, and the cache must name `version` as the curl version.
function(build_expecting what printed version)
  run("${what}" ${CMAKE_COMMAND} --build "${build}")
  run("the program" "${build}/user")
  if(NOT run_output STREQUAL "${printed}\n")
    message(FATAL_ERROR "after ${what} the program printed '${run_output}', wanted '${printed}'")
  endif()
  file(STRINGS "${build}/CMakeCache.txt" cached REGEX "^ORVIK_CURL_VERSION:")
  if(NOT cached STREQUAL "ORVIK_CURL_VERSION:INTERNAL=${version}")
    message(FATAL_ERROR "after ${what} the cache names the curl version as '${cached}', "
                        "wanted '${version}'")
  endif()
endfunction()

write_source("7.88.1-10+deb12u5" 1)
file(WRITE "${project}/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(curl_rebuild_check LANGUAGES C)
find_package(Threads REQUIRED)
include(\"${ORVIK_SOURCE}/cmake/curl.cmake\")
add_library(http STATIC http.c)
target_link_libraries(http PUBLIC CURL::libcurl)
add_executable(user user.c)
target_link_libraries(user PRIVATE http)
")
# http.c includes libcurl's headers and links it directly; user.c only
# through it, so its compile line does not name the curl version.
file(WRITE "${project}/http.c" [=[
#include <curl/curl.h>
#ifndef ORVIK_CURL_SOURCE_VERSION
#error "the compile line of code that includes libcurl's headers does not name its version"
#endif
int header_value(void) { return STANDIN_HEADER_VALUE; }
]=])
file(WRITE "${project}/user.c" [=[
#include <stdio.h>
#ifdef ORVIK_CURL_SOURCE_VERSION
#error "the curl version is in the compile line of code that does not use libcurl"
#endif
int header_value(void);
int standin_value(void);
int main(void) {
  printf("%d %d\n", header_value(), standin_value());
  return 0;
}
]=])

run("configuring" ${CMAKE_COMMAND} -S "${project}" -B "${build}" -G Ninja
    -DORVIK_BUNDLED_CURL=ON "-DORVIK_CURL_SOURCE=${source}")
build_expecting("the first build" "1 1" "7.88.1-10+deb12u5")

# A security update: the new source is unpacked in place, its files dated
# from the upstream archive, long before the last build; only the stamp,
# written by install-deps.sh, is new.
write_source("7.88.1-10+deb12u15" 2)
file(GLOB_RECURSE files "${source}/*")
list(FILTER files EXCLUDE REGEX "/\\.orvik-version$")
run("dating the new source" touch -d "2001-01-01 00:00:00" ${files})
build_expecting("the build after the update" "2 2" "7.88.1-10+deb12u15")
file(REMOVE_RECURSE "${WORK}")
