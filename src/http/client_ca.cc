/*
 * Chooses the PEM text used as trust anchor: the file named by the environment variable, or the
 * built-in certificate when that is unset or empty. A named file that fails is an error, never a
 * silent return to the built-in one.
 */
#include "http/client_ca.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace orvik::http {

Result<std::string> ResolveClientCA() {
  const char* path = std::getenv("ORVIK_CLIENT_CA");
  if (path == nullptr || *path == '\0') return std::string(BuiltInClientCA());

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
  if (!file) {
    return Errorf("cannot read ORVIK_CLIENT_CA file %s: %s", path,
                  std::generic_category().message(errno));
  }
  std::string pem;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) pem.append(buffer, n);
  // fread returns 0 at the end and on failure alike; ferror tells them apart.
  if (std::ferror(file.get())) {
    return Errorf("cannot read ORVIK_CLIENT_CA file %s: %s", path,
                  std::generic_category().message(errno));
  }
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return Errorf("ORVIK_CLIENT_CA file %s holds no PEM certificate", path);
  }
  return pem;
}

}  // namespace orvik::http
