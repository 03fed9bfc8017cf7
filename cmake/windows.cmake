# Windows-only settings of the build, included by the top-level CMakeLists.txt
# after the libraries have been found.

# libcurl is linked statically and talks TLS through Schannel.
set_property(TARGET CURL::libcurl APPEND PROPERTY
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
set_property(TARGET CURL::libcurl APPEND PROPERTY
  INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt secur32 iphlpapi advapi32 normaliz)
