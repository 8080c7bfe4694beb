#!/usr/bin/env bash
# Tests of tools/check-layers.sh over small trees of its own: a tree whose includes point down
# passes; an include of the game library, or of a program header, from a platform
# implementation fails and is named; so does an engine library reaching a library above it.
# The repository's own tree passing is CI's step, not this test's.
#   bash tests/tools/check-layers-test.sh
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
check="$repo/tools/check-layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# tree FILE=INCLUDE...: a fresh git tree whose FILE includes INCLUDE ("-" for none).
tree() {
    rm -rf "$scratch/tree"
    mkdir -p "$scratch/tree"
    git -C "$scratch/tree" init -q
    local spec file include
    for spec in "$@"; do
        file=${spec%%=*}
        include=${spec#*=}
        mkdir -p "$scratch/tree/$(dirname "$file")"
        if [ "$include" = "-" ]; then
            printf '#pragma once\n' >"$scratch/tree/$file"
        else
            printf '#pragma once\n#include "%s"\n' "$include" >"$scratch/tree/$file"
        fi
    done
    git -C "$scratch/tree" add -A
}

# expect NAME STATUS TEXT: the check over the current tree exits with STATUS and says TEXT.
expect() {
    local name=$1 status=$2 text=$3 output actual
    output=$(bash "$check" "$scratch/tree" 2>&1)
    actual=$?
    if [ "$actual" -ne "$status" ] || ! grep -qF -- "$text" <<<"$output"; then
        echo "FAILED: $name (exit $actual, wanted $status and \"$text\")"
        echo "$output" | head -20
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

base=(Engine/Core/String.h=- Engine/Render/Device.h=Core/String.h Engine/GameEngine/Game.h=Render/Device.h
    Platform/Interface/Clock.h=- Program/SDL/Window.h=GameEngine/Game.h Program/Linux/Main.cpp=Window.h)

tree "${base[@]}" Platform/SDL/Keys.cpp=Core/String.h
expect "includes that point down pass" 0 "points at its own layer or one beneath"

tree "${base[@]}" Platform/SDL/Keys.cpp=GameEngine/Game.h
expect "a platform implementation including the game library fails" 1 \
    "Platform/SDL/Keys.cpp:2: platformimpl includes Engine/GameEngine/Game.h (game)"

tree "${base[@]}" Platform/SDL/Keys.cpp=Window.h
expect "a platform implementation including a program header fails" 1 \
    "Platform/SDL/Keys.cpp:2: platformimpl includes Program/SDL/Window.h (program)"

tree "${base[@]}" Engine/Core/Bad.h=Render/Device.h
expect "an engine library reaching one above fails" 1 "Engine/Core/Bad.h:2: core includes Engine/Render/Device.h (render)"

tree "${base[@]}" Platform/Interface/Hooks.h=GameEngine/Game.h Engine/Core/UsesHooks.h=Hooks.h
expect "an interface header counts as what it reaches" 1 "core includes Platform/Interface/Hooks.h (game)"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
