#!/usr/bin/env bash
# Runs every test program of a build folder once, whole, all at the same time, prints each
# program's summary and every skipped test with its reason, and fails when any program fails.
# One process per program: CI runs the sanitizer build's tests so, where a process per test (as
# ctest and tools/run-tests.sh run them) would spend most of the run starting processes.
# Extra arguments go to every program (for example --gtest_filter=String*).
#
#   bash tools/run-test-programs.sh build/release
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: run-test-programs.sh <build folder> [test program options]" >&2; exit 2; }
dir=$1
shift
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
runs=()
for program in "$dir"/tests/*Tests; do
    [ -x "$program" ] || continue
    name=$(basename "$program")
    timeout 1800 "$program" "$@" >"$logs/$name.log" 2>&1 &
    runs+=("$!:$name")
done
if [ ${#runs[@]} -eq 0 ]; then
    echo "no test programs in $dir/tests" >&2
    exit 1
fi
failed=0
for run in "${runs[@]}"; do
    name=${run#*:}
    if wait "${run%%:*}"; then
        echo "$name: $(grep -h '^\[  PASSED  \]' "$logs/$name.log")"
    else
        cat "$logs/$name.log"
        echo "tests of $name failed" >&2
        failed=1
    fi
done
bash "$(dirname "${BASH_SOURCE[0]}")/list-skipped-tests.sh" "$logs"/*.log
exit "$failed"
