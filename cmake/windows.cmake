# Windows-only settings of the build, included by the top-level CMakeLists.txt
# after the libraries have been found.

# libcurl is linked statically and talks TLS through Schannel.
set_property(TARGET CURL::libcurl APPEND PROPERTY
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
set_property(TARGET CURL::libcurl APPEND PROPERTY
  INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt secur32 iphlpapi advapi32 normaliz)

# libwslay, built static by scripts/install-windows-deps.sh; its byte-order
# functions come from Winsock.
find_path(ORVIK_WSLAY_INCLUDE_DIR wslay/wslay.h REQUIRED)
find_library(ORVIK_WSLAY_LIBRARY NAMES libwslay.a REQUIRED)
add_library(wslay STATIC IMPORTED)
set_target_properties(wslay PROPERTIES
  IMPORTED_LOCATION ${ORVIK_WSLAY_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ORVIK_WSLAY_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES ws2_32)
