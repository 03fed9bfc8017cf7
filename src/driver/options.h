// What the program takes from its environment, read once at start-up.
//
// Nothing else in the program reads environment variables, except the
// platform layer's home-directory lookup and the settings store's user name.
// README.md lists the variables for users.
#ifndef ORVIK_DRIVER_OPTIONS_H_
#define ORVIK_DRIVER_OPTIONS_H_

#include <string>

#include "base/result.h"
#include "datadragon/datadragon.h"

namespace orvik::driver {

struct Options {
  // PEM trust anchor for the game client's local API: the contents of the
  // file named by ORVIK_CLIENT_CA, else the game client's built-in CA.
  std::string client_ca;
  // Base address of the static-data service (ORVIK_DDRAGON_URL).
  std::string ddragon_url = datadragon::kDefaultBaseURL;
  // CA bundle for the static-data service (SSL_CERT_FILE) as an absolute
  // path; empty: the system's trusted roots.
  std::string ssl_cert_file;
};

// Reads the options from the environment; a variable set to empty text
// counts as unset. Relative paths are made absolute against the current
// working directory, and the CA file is read now: the settings store changes
// the working directory later. Fails when the client CA file cannot be read
// or holds no PEM certificate; the message names the variable and the file.
Result<Options> ReadOptions();

}  // namespace orvik::driver

#endif  // ORVIK_DRIVER_OPTIONS_H_
