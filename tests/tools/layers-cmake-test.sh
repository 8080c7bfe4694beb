#!/usr/bin/env bash
# Tests of the build's side of the layer table (cmake/Layers.cmake) over small projects of its
# own, configured with the repository's check and a table of their own: a project whose targets
# and links agree with its table configures; a link that brings headers from a layer above
# fails and is named, while the same link written $<LINK_ONLY:...> passes; so do a target the
# table names that the build does not make, a target the table does not name, and a target
# compiling sources of another layer's folder. The repository's own build agreeing with its
# table is every configure's step, not this test's.
#   bash tests/tools/layers-cmake-test.sh [cmake]
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cmake=${1:-cmake}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# project LINKS...: a fresh project of two layers (core beneath render, each a library of one
# source) whose Engine/Render/CMakeLists.txt ends with the given lines.
project() {
    rm -rf "$scratch/project" "$scratch/build"
    mkdir -p "$scratch/project/cmake" "$scratch/project/Engine/Core" "$scratch/project/Engine/Render"
    cp "$repo/cmake/Layers.cmake" "$scratch/project/cmake/"
    cat >"$scratch/project/cmake/Layers.txt" <<'TABLE'
layer core
    targets CoreLib
    folders Engine/Core
    includes -
layer render
    targets RenderLib
    folders Engine/Render
    includes core
TABLE
    cat >"$scratch/project/CMakeLists.txt" <<'TOP'
cmake_minimum_required(VERSION 3.25)
project(LayersTest CXX)
include(cmake/Layers.cmake)
add_subdirectory(Engine/Core)
add_subdirectory(Engine/Render)
engine_check_layers()
TOP
    echo 'int Core() { return 1; }' >"$scratch/project/Engine/Core/Core.cpp"
    echo 'int Render() { return 2; }' >"$scratch/project/Engine/Render/Render.cpp"
    echo 'add_library(CoreLib STATIC Core.cpp)' >"$scratch/project/Engine/Core/CMakeLists.txt"
    {
        echo 'add_library(RenderLib STATIC Render.cpp)'
        printf '%s\n' "$@"
    } >"$scratch/project/Engine/Render/CMakeLists.txt"
}

# expect NAME STATUS TEXT: configuring the current project exits with STATUS and says TEXT.
expect() {
    local name=$1 status=$2 text=$3 output actual
    output=$("$cmake" -S "$scratch/project" -B "$scratch/build" 2>&1)
    actual=$?
    # CMake wraps long messages: compare with the line breaks and indents folded.
    if [ "$actual" -ne "$status" ] || ! tr -s ' \n' ' ' <<<"$output" | grep -qF -- "$text"; then
        echo "FAILED: $name (exit $actual, wanted $status and \"$text\")"
        echo "$output" | tail -20
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

project 'target_link_libraries(RenderLib PUBLIC CoreLib)'
expect "links down the table configure" 0 "Generating done"

project 'target_link_libraries(RenderLib PUBLIC CoreLib)' \
    'target_link_libraries(CoreLib PRIVATE RenderLib)'
expect "a link reaching a layer above fails" 1 \
    "CoreLib (layer core) links RenderLib (layer render), which cmake/Layers.txt does not let core include"

project 'target_link_libraries(RenderLib PUBLIC CoreLib)' \
    'target_link_libraries(CoreLib PRIVATE $<LINK_ONLY:RenderLib>)'
expect "a link for symbols only passes" 0 "Generating done"

project 'target_link_libraries(RenderLib PUBLIC CoreLib)'
sed -i 's/targets RenderLib/targets RenderLib GhostLib/' "$scratch/project/cmake/Layers.txt"
expect "a target of the table the build does not make fails" 1 \
    "cmake/Layers.txt names GhostLib, which the build does not make"

project 'add_library(StrayLib STATIC Render.cpp)'
expect "a target the table does not name fails" 1 \
    "StrayLib is made under Engine/, Platform/ or Program/ but has no layer in cmake/Layers.txt"

project 'target_sources(RenderLib PRIVATE ../Core/Core.cpp)'
expect "a target compiling another layer's sources fails" 1 \
    "RenderLib (layer render) compiles sources of Engine/Core/, which lies in layer 'core'"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
