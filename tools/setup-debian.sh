#!/bin/sh
# Installs every Debian package that building, testing and demonstrating
# ltm-provision needs. Idempotent and non-interactive; run as root (or via sudo).
set -eu

PACKAGES="
  build-essential g++ cmake make pkg-config git ca-certificates
  libcurl4-openssl-dev libssl-dev libexpat1-dev zlib1g-dev nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev
  python3 python3-pytest python3-openpyxl python3-xlsxwriter python3-msoffcrypto-tool python3-cryptography
  ansible-core
  openssl man-db groff-base dpkg-dev
  clang-14 libclang-rt-14-dev python3-olefile valgrind
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
