#!/usr/bin/env bash
# Installs every Debian 12 package tcpsrv needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  clang clang-format libclang-rt-14-dev libfuzzer-14-dev ccache
  qt6-base-dev qt6-base-dev-tools
  libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  libgl-dev libsqlite3-dev libpq-dev unixodbc-dev odbc-postgresql tdsodbc
  libcurl4-openssl-dev libgtest-dev
  postgresql
  fonts-arphic-uming fonts-arphic-ukai fonts-liberation
  cups cups-bsd cups-client libcups2-dev printer-driver-cups-pdf poppler-utils
  python3-pyftpdlib xvfb xauth
  dpkg-dev file sqlite3 systemd
  qt6-httpserver-dev qt6-websockets-dev libsodium-dev libssl-dev prometheus-cpp-dev
  chromium nodejs
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The browser tests' driver comes from npm; Debian's nodejs has it in a
# package of its own, other builds of nodejs bring it along.
if ! command -v npm >/dev/null; then PACKAGES+=(npm); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
