#!/usr/bin/env bash
# Sets up the machine (tools/setup.sh), builds the release configuration and runs every
# test. Extra arguments go to ctest (for example -R String).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
ctest --preset release -j "$(nproc)" "$@"
