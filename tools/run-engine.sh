#!/usr/bin/env bash
# Sets up the machine (tools/setup.sh), builds the engine and the sample game, and runs the
# sample headless for 120 frames of its second start (its boot script restarts the engine once
# on a cold start). Documents, configuration and runtime folders live in the build tree, so a
# run touches nothing of the user's; a second run finds the first one's preferences there.
# Extra arguments go to the engine.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target engine SampleGame
build="$repo/build/release"
home="$build/run-engine"
mkdir -p "$home/documents" "$home/config" "$home/runtime"
chmod 700 "$home/runtime"
export XDG_DOCUMENTS_DIR="$home/documents"
export XDG_CONFIG_HOME="$home/config"
export XDG_RUNTIME_DIR="$home/runtime"
ENGINE_CIPHER_KEY=$(tr -d ' \n' < sample/sample.key)
export ENGINE_CIPHER_KEY
exec "$build/Program/Linux/engine" --headless --game "$build/sample" --frames 120 "$@"
