#include "http/curl_connection.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace orvik::http::internal {
namespace {

bool IsTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return IsTokenChar(static_cast<unsigned char>(c));
  });
}

bool IsValidHeaderValue(std::string_view s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

CURLcode ConfigureConnection(CURL* h, const char* url, const Trust& trust,
                             std::chrono::milliseconds connect_timeout) {
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
  };
  // Drops the default CA directory. TLS back ends without CA directories
  // (Schannel on Windows) have none to drop and refuse the option.
  auto clear_capath = [&] {
    if (rc != CURLE_OK) return;
    CURLcode c = curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    if (c != CURLE_NOT_BUILT_IN) rc = c;
  };
  set(CURLOPT_URL, url);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_SSL_ENABLE_ALPN, 0L);
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  if (trust.is_anchor()) {
    // Only the anchor: drop the built-in bundle and directory defaults.
    curl_blob blob{const_cast<char*>(trust.pem().data()), trust.pem().size(), CURL_BLOB_COPY};
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    clear_capath();
    set(CURLOPT_CAINFO_BLOB, &blob);
    set(CURLOPT_SSL_VERIFYHOST, 0L);
    // The anchor is a private CA whose certificates name no revocation
    // list; Schannel would otherwise fail every handshake with "revocation
    // status unknown". Other TLS back ends ignore this option.
    set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
  } else {
    if (!trust.bundle_file().empty()) {
      set(CURLOPT_CAINFO, trust.bundle_file().c_str());
      clear_capath();
    }
    set(CURLOPT_SSL_VERIFYHOST, 2L);
  }
  return rc;
}

}  // namespace orvik::http::internal
