#!/usr/bin/env bash
# Builds tcpsrv, starts the services the tests talk to, runs every test
# through CTest and stops the services again.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
bash scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

services=$(mktemp -d /tmp/tcpsrv-services.XXXXXX)
cleanup() {
  if [ -n "${TCPSRV_TEST_PG_STOP:-}" ]; then $TCPSRV_TEST_PG_STOP >/dev/null 2>&1 || true; fi
  rm -rf "$services"
}
trap cleanup EXIT

pg_env=$(bash scripts/start-postgres.sh "$services/pg")
eval "$pg_env"

cd "$build"
ctest --output-on-failure --timeout 300 -j1
