#!/usr/bin/env bash
# Sets up the machine (tools/setup.sh), builds the release configuration and runs every test
# through ctest, each in a process of its own and as many at once as there are cores, so that a
# test that passes only after others in its program fails here. Prints the failures with their
# output, then every skipped test with its reason. Arguments go to ctest (for example -R String).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
# One line per test would be thousands of lines: passes and starts are left out.
status=0
ctest --preset release -j "$(nproc)" "$@" | grep -vE '^ +Start +[0-9]+: |  Passed +[0-9.]+ sec$' ||
    status=${PIPESTATUS[0]}
bash tools/list-skipped-tests.sh build/release/Testing/Temporary/LastTest.log
exit "$status"
