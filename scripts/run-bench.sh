#!/usr/bin/env bash
# Runs the load driver of an optimised build on SQLite and on a throw-away
# PostgreSQL cluster, and keeps its report in BUILD/bench-report.md.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

services=$(mktemp -d /tmp/tcpsrv-bench.XXXXXX)
cleanup() {
  if [ -n "${TCPSRV_TEST_PG_STOP:-}" ]; then $TCPSRV_TEST_PG_STOP >/dev/null 2>&1 || true; fi
  rm -rf "$services"
}
trap cleanup EXIT
eval "$(bash scripts/start-postgres.sh "$services/pg")"

"$build/bench/tcpsrv_bench" --seconds "${TCPSRV_BENCH_SECONDS:-5}" | tee "$build/bench-report.md"
