#!/usr/bin/env bash
# Builds tcpsrv for testing (clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, plus the fuzz targets), starts the services
# the tests talk to (PostgreSQL, CUPS), runs every test through CTest, runs
# the fuzz targets for a minute in all from their seed corpora and stops the
# services again.
# The test build has its own folder; `make run` keeps its RelWithDebInfo build.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TEST_BUILD_DIR:-build-test}
fuzz_seconds=${TCPSRV_FUZZ_SECONDS:-60}
bash scripts/install-deps.sh

# Unformatted code fails the run before anything is built.
find src app bench tests \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# -O1 keeps the sanitized build quick to compile and quick enough to run.
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DTCPSRV_SANITIZE=ON -DTCPSRV_FUZZ=ON "${launcher[@]}" >/dev/null
start=$(date +%s)
cmake --build "$build" -j"$(nproc)"
echo "sanitized build: $(( $(date +%s) - start )) s"

# Any finding fails the test that met it; Qt's and the drivers' own
# allocations that live to the end are not ours to report.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

services=$(mktemp -d /tmp/tcpsrv-services.XXXXXX)
cleanup() {
  if [ -n "${TCPSRV_TEST_PG_STOP:-}" ]; then $TCPSRV_TEST_PG_STOP >/dev/null 2>&1 || true; fi
  if [ -n "${TCPSRV_TEST_CUPS_PID:-}" ]; then
    kill "$TCPSRV_TEST_CUPS_PID" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$TCPSRV_TEST_CUPS_PID" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$services"
}
trap cleanup EXIT

pg_env=$(bash scripts/start-postgres.sh "$services/pg")
eval "$pg_env"
# Page printing goes to a private CUPS with a queue that writes PDF files.
cups_env=$(bash scripts/start-cups.sh "$services/cups")
eval "$cups_env"

# Every process the tests start carries the run's marker; none may outlive it.
run_id="$$-$(date +%s%N)"
export TCPSRV_TEST_RUN="$run_id"
status=0
(cd "$build" && ctest --output-on-failure --timeout 300 -j1) || status=$?

# The fuzz targets share the minute, each from its seed corpus.
if [ "$status" -eq 0 ]; then bash scripts/run-fuzz.sh "$build" --total "$fuzz_seconds" || status=$?; fi
env -u TCPSRV_TEST_RUN python3 scripts/check-leftovers.py "$run_id" || status=1
exit "$status"
