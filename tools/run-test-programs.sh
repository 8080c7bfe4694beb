#!/usr/bin/env bash
# Runs every test program of a build folder once, whole, all at the same time, prints each
# program's summary and every skipped test with its reason, and fails when any program fails.
# One process per program: CI runs the sanitizer build's tests so, where a process per test (as
# ctest and tools/run-tests.sh run them) would spend most of the run starting processes. The
# largest programs run as a few processes, each a share of their tests (GoogleTest's sharding), so
# that one long program does not finish alone after the others.
# Extra arguments go to every program (for example --gtest_filter=String*).
#
#   bash tools/run-test-programs.sh build/release
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: run-test-programs.sh <build folder> [test program options]" >&2; exit 2; }
dir=$1
shift
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Shares per program; the others run whole.
declare -A shards=([GameEngineTests]=4 [EngineLifecycleTests]=4 [RenderTests]=2)
runs=()
for program in "$dir"/tests/*Tests; do
    [ -x "$program" ] || continue
    name=$(basename "$program")
    count=${shards[$name]:-1}
    if [ "$count" -eq 1 ]; then
        timeout 1800 "$program" "$@" >"$logs/$name.log" 2>&1 &
        runs+=("$!:$name")
        continue
    fi
    for ((index = 0; index < count; index++)); do
        GTEST_TOTAL_SHARDS=$count GTEST_SHARD_INDEX=$index \
            timeout 1800 "$program" "$@" >"$logs/$name.$index.log" 2>&1 &
        runs+=("$!:$name.$index")
    done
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
