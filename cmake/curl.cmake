# libcurl for the Linux program, as the target CURL::libcurl.
#
# Debian's shared libcurl links every protocol and TLS stack Debian offers:
# loading it maps gnutls (through librtmp), Kerberos, LDAP, SASL, libssh2,
# nghttp2 and more, about 3.7 MB of orvik's resident memory for code it never
# calls. The shipped program therefore builds libcurl from Debian's curl
# source package (scripts/install-deps.sh fetches it into ORVIK_CURL_SOURCE)
# as a static library that speaks HTTP and HTTPS only, over the system's
# OpenSSL and zlib, which stay shared and get their fixes with the system.
# For the system's trusted roots it asks OpenSSL for its default locations
# (on Debian /usr/lib/ssl/cert.pem and certs/, links to the same files in
# /etc/ssl/certs that Debian's libcurl names), so the program finds them on
# other distributions too.
#
# The source is the one of the system's own libcurl4 (its version, which
# install-deps.sh writes to .orvik-version beside it), and that version is an
# input of the build: a newer source (a security fix) configures again and
# compiles every file of libcurl, and of orvik that includes its headers,
# again, although the unpacked files may be older than the last build's.
# libcurl is compiled with the distribution's hardening flags
# (dpkg-buildflags, all of them, as Debian's curl package asks), and
# programs that link it are linked with its link flags (-z relro -z now).
# ORVIK_CURL_VERSION names the libcurl built in, for `orvik --version` and
# the packages.
#
# The sanitizer builds (and builds with ORVIK_BUNDLED_CURL=OFF) use the
# system's libcurl: they are for the tests, and behave the same.
# ORVIK_CURL_VERSION is then the version of its headers.

set(orvik_bundled_curl_default OFF)
if(ORVIK_LEAN_LINUX AND NOT ORVIK_BUILD_FUZZERS)
  set(orvik_bundled_curl_default ON)
endif()
option(ORVIK_BUNDLED_CURL "Build libcurl (HTTP only, static) from Debian's curl source"
  ${orvik_bundled_curl_default})

if(NOT ORVIK_BUNDLED_CURL)
  find_package(CURL REQUIRED)
  set(orvik_curl_version "${CURL_VERSION_STRING}")
  # A libcurl made from Debian's source (the Windows one,
  # scripts/install-windows-deps.sh) has that source's version beside it.
  set(orvik_curl_stamp "${CURL_INCLUDE_DIR}/../share/orvik/curl-source-version")
  if(CURL_INCLUDE_DIR AND EXISTS "${orvik_curl_stamp}")
    file(STRINGS "${orvik_curl_stamp}" orvik_curl_version LIMIT_COUNT 1)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${orvik_curl_stamp}")
  endif()
  set(ORVIK_CURL_VERSION "${orvik_curl_version}" CACHE INTERNAL "The libcurl orvik is built with")
  return()
endif()

set(orvik_source_cache "$ENV{ORVIK_SOURCE_CACHE}")
if(NOT orvik_source_cache)
  set(orvik_source_cache /var/cache/orvik-src)
endif()
set(ORVIK_CURL_SOURCE "${orvik_source_cache}/curl" CACHE PATH
  "The unpacked curl source package that orvik's libcurl is built from")
if(NOT EXISTS "${ORVIK_CURL_SOURCE}/CMakeLists.txt" OR
   NOT EXISTS "${ORVIK_CURL_SOURCE}/include/curl/curl.h")
  message(FATAL_ERROR
    "No curl source in ${ORVIK_CURL_SOURCE}: run scripts/install-deps.sh, which fetches "
    "Debian's, or configure with -DORVIK_BUNDLED_CURL=OFF to link the system's libcurl.")
endif()

# The source's version: configuring again when it changes.
set(orvik_curl_stamp "${ORVIK_CURL_SOURCE}/.orvik-version")
if(NOT EXISTS "${orvik_curl_stamp}")
  message(FATAL_ERROR
    "No version stamp ${orvik_curl_stamp} beside the curl source: run scripts/install-deps.sh.")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${orvik_curl_stamp}")
file(STRINGS "${orvik_curl_stamp}" orvik_curl_version LIMIT_COUNT 1)
# A Debian version: [epoch:]upstream[-revision].
if(NOT orvik_curl_version MATCHES "^([0-9]+:)?[0-9][A-Za-z0-9.+~-]*$")
  message(FATAL_ERROR "${orvik_curl_stamp} holds no curl version: '${orvik_curl_version}'")
endif()
set(ORVIK_CURL_VERSION "${orvik_curl_version}" CACHE INTERNAL "The libcurl orvik is built with")
# Named in every compile line of libcurl and of the code that includes its
# headers (a macro nothing reads), so that a new version compiles them again.
string(REPLACE ":" "_" orvik_curl_version_define "${orvik_curl_version}")
set(orvik_curl_version_define "ORVIK_CURL_SOURCE_VERSION=${orvik_curl_version_define}")

# The distribution's flags, as Debian's curl package builds with them
# (debian/rules: hardening=+all). Debugging information and dpkg's own
# prefix map (of the folder cmake runs in) are left out: the build maps its
# own paths below, and the program is shipped without symbols.
find_program(ORVIK_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT ORVIK_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags (package dpkg-dev) is needed to build libcurl: run "
    "scripts/install-deps.sh, or configure with -DORVIK_BUNDLED_CURL=OFF.")
endif()
foreach(kind CPPFLAGS CFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${ORVIK_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status}): ${error}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^(-g[0-9]*|-f(file|debug|macro)-prefix-map=.*)$")
  set(orvik_curl_${kind} ${flags})
endforeach()
if(NOT "-fstack-protector-strong" IN_LIST orvik_curl_CFLAGS OR
   NOT orvik_curl_CPPFLAGS MATCHES "-D_FORTIFY_SOURCE=")
  message(FATAL_ERROR "dpkg-buildflags gave no hardening flags: '${orvik_curl_CPPFLAGS}' "
    "'${orvik_curl_CFLAGS}'")
endif()
list(JOIN orvik_curl_CPPFLAGS " " orvik_curl_cppflags)
list(JOIN orvik_curl_CFLAGS " " orvik_curl_cflags)

find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
include(ExternalProject)

set(orvik_curl_prefix ${CMAKE_BINARY_DIR}/curl)
set(orvik_curl_library ${orvik_curl_prefix}/lib/libcurl.a)
# No build paths in the library (file names in its messages), and one section
# per function so that orvik's link keeps only what it calls.
set(orvik_curl_c_flags
  "${orvik_curl_cppflags} ${orvik_curl_cflags} -D${orvik_curl_version_define} -ffunction-sections -fdata-sections -ffile-prefix-map=${ORVIK_CURL_SOURCE}/=curl/ -ffile-prefix-map=${orvik_curl_prefix}/=curl/")
ExternalProject_Add(orvik_curl_build
  SOURCE_DIR ${ORVIK_CURL_SOURCE}
  PREFIX ${orvik_curl_prefix}
  BINARY_DIR ${orvik_curl_prefix}/build
  INSTALL_DIR ${orvik_curl_prefix}
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=Release
    # As Debian builds it.
    "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
    "-DCMAKE_C_FLAGS=${orvik_curl_c_flags}"
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DCMAKE_INSTALL_LIBDIR=lib
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -DBUILD_SHARED_LIBS=OFF
    -DBUILD_CURL_EXE=OFF
    -DBUILD_TESTING=OFF
    -DENABLE_MANUAL=OFF
    -DHTTP_ONLY=ON
    -DCURL_USE_OPENSSL=ON
    -DCURL_ZLIB=ON
    -DCURL_BROTLI=OFF
    -DCURL_ZSTD=OFF
    -DUSE_NGHTTP2=OFF
    -DUSE_LIBIDN2=OFF
    -DCURL_USE_LIBPSL=OFF
    -DCURL_USE_LIBSSH2=OFF
    -DCURL_USE_GSSAPI=OFF
    -DCURL_DISABLE_LDAP=ON
    -DCURL_DISABLE_ALTSVC=ON
    -DCURL_DISABLE_NTLM=ON
    -DCURL_CA_BUNDLE=none
    -DCURL_CA_PATH=none
    -DCURL_CA_FALLBACK=ON
  # The library is installed anew whenever it was built: the install's own
  # copy skips a file whose time is within a second of the installed one's,
  # and gives the copy its source's time cut to the second, which may be
  # older than the programs linked from the last build. Removed first and
  # touched after, it is always the new one, and newer than those programs.
  INSTALL_COMMAND ${CMAKE_COMMAND} -E rm -f ${orvik_curl_library}
    COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target install
    COMMAND ${CMAKE_COMMAND} -E touch ${orvik_curl_library}
  BUILD_BYPRODUCTS ${orvik_curl_library}
  # The whole output in a log file, shown when a step fails.
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_INSTALL ON
  LOG_OUTPUT_ON_FAILURE ON)

add_library(CURL::libcurl STATIC IMPORTED GLOBAL)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${orvik_curl_library}
  # The source's public headers are those the build installs.
  INTERFACE_INCLUDE_DIRECTORIES ${ORVIK_CURL_SOURCE}/include
  # The version is in the compile lines of the targets that link libcurl
  # directly (those that include its headers), not of all that depend on
  # them.
  INTERFACE_COMPILE_DEFINITIONS
    "CURL_STATICLIB;$<$<IN_LIST:CURL::libcurl,$<TARGET_PROPERTY:LINK_LIBRARIES>>:${orvik_curl_version_define}>"
  INTERFACE_LINK_OPTIONS "${orvik_curl_LDFLAGS}"
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;ZLIB::ZLIB;Threads::Threads")
add_dependencies(CURL::libcurl orvik_curl_build)
