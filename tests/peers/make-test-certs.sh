#!/bin/sh
# Makes the certificates of the HTTPS tests in folder $1:
#   ca.pem                 a test authority, trusted explicitly by the tests
#   server.pem/server.key  127.0.0.1 and localhost, signed by that authority
#   other.pem/other.key    a different host name, signed by that authority
#   rogue.pem/rogue.key    127.0.0.1, signed by nobody the tests trust
set -eu
cd "$1"
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $ec -keyout ca.key -out ca.pem -days 2 -subj "/CN=vrupdate test authority" 2>/dev/null
sign() {
  openssl req $ec -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
sign server 127.0.0.1 "IP:127.0.0.1,DNS:localhost"
sign other update.example.invalid "DNS:update.example.invalid"
openssl req -x509 $ec -keyout rogue.key -out rogue.pem -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
