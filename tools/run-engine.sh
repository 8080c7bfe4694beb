#!/usr/bin/env bash
# Sets up the machine (tools/setup.sh), builds the engine and runs it. The engine has no
# game loop yet: the program reports that and ends, so for now this is the build command.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target engine
./build/release/Platform/Linux/engine "$@"
