#!/usr/bin/env bash
# Runs every fuzz target of a build made with -DTCPSRV_FUZZ=ON from its seed
# corpus in tests/fuzz/corpus/<target>/, one after the other, each on a copy
# of its corpus (the repo's stays small):
#   scripts/run-fuzz.sh BUILD_DIR --total SECONDS   the time split between the targets
#   scripts/run-fuzz.sh BUILD_DIR --each SECONDS    this time for each target
#   scripts/run-fuzz.sh BUILD_DIR --runs N          N executions of each target
#   scripts/run-fuzz.sh BUILD_DIR --replay DIR      every input of DIR/<target>/corpus once
# With FUZZ_KEEP=DIR the copies of the corpora are kept in DIR/<target>/corpus
# (and grow there from run to run) instead of a folder thrown away after.
# A finding stops the run with the target's report; the input that met it is
# left in the folder named on the last line, to be kept in the corpus as a
# regression input once the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?build folder}
mode=${2:?--total, --each, --runs or --replay}
amount=${3:?seconds, executions or a folder}
targets=(wire order_records section_file ini connection_string client_path)
replay=
case "$mode" in
  --total) each=$(( amount / ${#targets[@]} )); [ "$each" -ge 1 ] || each=1; limit=(-max_total_time="$each") ;;
  --each) each="$amount s"; limit=(-max_total_time="$amount") ;;
  --runs) each="$amount executions"; limit=(-runs="$amount") ;;
  --replay) each="every input once"; limit=(-runs=0); replay=$amount ;;
  *) echo "usage: $0 BUILD_DIR --total|--each SECONDS | --runs N | --replay DIR" >&2; exit 2 ;;
esac

# A small quarantine: each run frees far more than the default 256 MB, and
# memory freed long ago would only cost page faults (a use after free is
# still caught within the last 16 MB freed).
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}:quarantine_size_mb=16
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

if [ -n "$replay" ]; then
  work=$replay
elif [ -n "${FUZZ_KEEP:-}" ]; then
  work=$FUZZ_KEEP
else
  work=$(mktemp -d /tmp/tcpsrv-fuzz.XXXXXX)
fi
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  [ -n "$replay" ] || cp -n tests/fuzz/corpus/"$target"/* "$work/$target/corpus/"
  echo "== $target: $each"
  if ! "$build/tests/fuzz/${target}_fuzz" "${limit[@]}" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/$target/findings/" "$work/$target/corpus"; then
    echo "fuzz target $target found a fault; its input is in $work/$target/findings" >&2
    exit 1
  fi
done
[ -n "$replay" ] || [ -n "${FUZZ_KEEP:-}" ] || rm -rf "$work"
