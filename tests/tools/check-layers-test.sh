#!/usr/bin/env bash
# Tests of tools/check-layers.sh over small trees of its own, judged by the repository's layer
# table (cmake/Layers.txt, copied into each tree) unless a case writes its own: a tree whose
# includes point down passes; an include of the game library, or of a program header, from a
# platform implementation fails and is named; so does an engine library reaching a library
# above it, and a file in no layer's folder. The rules are the table's: a table that does not
# let a layer include another changes the verdict, and a table that is missing, or that names an
# unknown layer, fails (at its line). The rows of Engine/README.md's table of folders must name the
# layer the table gives their folder, and a folder that holds files.
# The repository's own tree passing is CI's step, not this test's.
#   bash tests/tools/check-layers-test.sh
# shellcheck disable=SC2016 # the README rows below hold backquotes, not expansions
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
check="$repo/tools/check-layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# tree FILE=INCLUDE...: a fresh git tree, with the repository's layer table, whose FILE includes
# INCLUDE ("-" for none).
tree() {
    rm -rf "$scratch/tree"
    mkdir -p "$scratch/tree/cmake"
    git -C "$scratch/tree" init -q
    cp "$repo/cmake/Layers.txt" "$scratch/tree/cmake/Layers.txt"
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

tree "${base[@]}" Engine/Newcomer/Thing.h=Core/String.h
expect "a file in no layer's folder fails" 1 "Engine/Newcomer/Thing.h: a folder of no layer"

# The verdicts come from the table: in one whose render layer may not include core, the base
# tree's include of core from render fails.
tree "${base[@]}"
cat >"$scratch/tree/cmake/Layers.txt" <<'TABLE'
layer platform
    folders Platform/Interface
    includes -
layer core
    folders Engine/Core
    includes platform
layer render
    folders Engine/Render
    includes platform   # not core
layer game
    folders Engine/GameEngine
    includes platform core render
layer platformimpl
    folders Platform
    includes platform core render
layer program
    folders Program
    includes platform core render game platformimpl
TABLE
git -C "$scratch/tree" add -A
expect "the rules are the table's" 1 "Engine/Render/Device.h:2: render includes Engine/Core/String.h (core)"

tree "${base[@]}"
rm "$scratch/tree/cmake/Layers.txt"
expect "a missing table fails" 1 "cmake/Layers.txt: missing"

tree "${base[@]}"
printf 'layer extra\n    folders Engine/Extra\n    includes platform nowhere\n' >>"$scratch/tree/cmake/Layers.txt"
expect "a table naming an unknown layer fails at its line" 1 \
    "cmake/Layers.txt:$(grep -c '' "$scratch/tree/cmake/Layers.txt"): nowhere is no layer beneath extra"

# readme ROW...: the tree's Engine/README.md, a table of folders of the given rows.
readme() {
    {
        echo "| Folder | Holds | Layer |"
        echo "| --- | --- | --- |"
        printf '%s\n' "$@"
    } >"$scratch/tree/Engine/README.md"
    git -C "$scratch/tree" add -A
}

tree "${base[@]}"
readme '| `Engine/Core/` | strings | `core` |' '| `Engine/Render/` | the device | `render` |'
expect "README rows naming their folders' layers pass" 0 "the 2 rows of Engine/README.md"

readme '| `Engine/Core/` | strings | `core` |' '| `Engine/Render/` | the device | `game` |'
expect "a README row naming another layer fails" 1 \
    "Engine/README.md:4: Engine/Render/ is in layer render of cmake/Layers.txt, not game"

readme '| `Engine/Core/` | strings | `core` |' '| `Engine/Physics/` | bodies | `game` |'
expect "a README row naming a folder without files fails" 1 "Engine/README.md:4: Engine/Physics/ holds no source file"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
