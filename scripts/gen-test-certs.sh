#!/usr/bin/env bash
# Makes the certificates the tests and the simulator use, valid for 100 years:
#   ca.pem / ca.key            test CA standing in for the game client's own CA
#   server.pem / server.key    127.0.0.1 and localhost, signed by ca
#   other-ca.pem               an unrelated CA
#   other-server.pem / .key    127.0.0.1 and localhost, signed by other-ca
# Usage: gen-test-certs.sh OUT_DIR
set -euo pipefail
out=${1:?usage: gen-test-certs.sh OUT_DIR}
mkdir -p "$out"
cd "$out"
days=36500

make_ca() {  # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days $days \
    -keyout "$1.key" -out "$1.pem" -subj "$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}

make_server() {  # name ca
  openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -out "$1.csr" \
    -subj "/CN=rclient" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial \
    -days $days -sha256 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

make_ca ca "/CN=Orvik Test Root CA"
make_server server ca
make_ca other-ca "/CN=Unrelated Test Root CA"
make_server other-server other-ca
rm -f ./*.srl other-ca.key
