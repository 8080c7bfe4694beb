#!/usr/bin/env bash
# Prints every test that the given GoogleTest output skipped, one line each with the reason the
# test gave, and a count. The files may be whole programs' output (tools/run-test-programs.sh)
# or ctest's log of a run (Testing/Temporary/LastTest.log), which holds each test's output.
#
#   bash tools/list-skipped-tests.sh build/release/Testing/Temporary/LastTest.log
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: list-skipped-tests.sh <test output file>..." >&2; exit 2; }
awk '
    # GoogleTest prints "<file>:<line>: Skipped", then the reason (any number of lines), then
    # "[  SKIPPED ] Suite.Name (N ms)"; the summary repeats the name without the time.
    /^\[ RUN      \] / { capturing = 0; reason = ""; next }
    /: Skipped$/ { capturing = 1; reason = ""; next }
    /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
        if (!($4 in seen)) {
            seen[$4] = 1
            count++
            print "skipped: " $4 ": " (reason == "" ? "(no reason given)" : reason)
        }
        capturing = 0
        next
    }
    capturing && NF > 0 { reason = (reason == "" ? $0 : reason " " $0) }
    END { printf "%d test%s skipped\n", count, (count == 1 ? "" : "s") }
' "$@"
