#!/usr/bin/env bash
# The soak of an optimised build, on SQLite and on a throw-away PostgreSQL
# cluster (which it restarts once): SOAK_MINUTES each (default 30).
# Usage: scripts/run-soak.sh BUILD_DIR [extra tcpsrv_soak options]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
minutes=${SOAK_MINUTES:-30}

services=$(mktemp -d /tmp/tcpsrv-soak.XXXXXX)
cleanup() {
  if [ -n "${TCPSRV_TEST_PG_STOP:-}" ]; then $TCPSRV_TEST_PG_STOP >/dev/null 2>&1 || true; fi
  rm -rf "$services"
}
trap cleanup EXIT
eval "$(bash scripts/start-postgres.sh "$services/pg")"

status=0
for engine in sqlite postgres; do
  "$build/tests/soak/tcpsrv_soak" --engine "$engine" --minutes "$minutes" "$@" | tee "$build/soak-$engine.txt" || status=1
done
exit $status
