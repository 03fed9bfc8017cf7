#include "driver/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "http/client_ca.h"

namespace orvik::driver {
namespace {

// The value of `name`, or nothing when it is unset or empty.
std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// `path` made absolute against the current working directory; unchanged
// when that fails.
std::string Absolute(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

// Reads the PEM file at `path` into `pem`. (An out-parameter rather than a
// Result<std::string>: GCC 12 warns falsely (-Warray-bounds) when a local
// string is moved into the result at -O3.)
Status ReadClientCA(const std::string& path, std::string& pem) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    return Errorf("cannot read ORVIK_CLIENT_CA file %s: %s", path,
                  std::generic_category().message(errno));
  }
  pem.clear();
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) pem.append(buffer, n);
  if (std::ferror(file.get())) {
    return Errorf("cannot read ORVIK_CLIENT_CA file %s: %s", path,
                  std::generic_category().message(errno));
  }
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return Errorf("ORVIK_CLIENT_CA file %s holds no PEM certificate", path);
  }
  return OkStatus();
}

}  // namespace

Result<Options> ReadOptions() {
  Options options;
  if (std::optional<std::string> path = Variable("ORVIK_CLIENT_CA")) {
    if (Status read = ReadClientCA(*path, options.client_ca); !read) return read.error();
  } else {
    options.client_ca = std::string(http::BuiltInClientCA());
  }
  if (std::optional<std::string> url = Variable("ORVIK_DDRAGON_URL")) {
    options.ddragon_url = std::move(*url);
  }
  if (std::optional<std::string> bundle = Variable("SSL_CERT_FILE")) {
    options.ssl_cert_file = Absolute(*bundle);
  }
  return options;
}

}  // namespace orvik::driver
