#!/usr/bin/env bash
# Sets up the machine (tools/setup.sh), builds the release configuration and runs every
# test: each test program once, whole (tools/run-test-programs.sh). With arguments, ctest
# runs the tests instead, one process each, and gets the arguments (for example -R String).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
if [ $# -eq 0 ]; then
    bash tools/run-test-programs.sh build/release
else
    ctest --preset release -j "$(nproc)" "$@"
fi
