#!/usr/bin/env bash
# Checks that each engine library includes only its own layer and the layers beneath it, as
# Engine/README.md lays them out: the platform implementations (Platform/ but its interface)
# include nothing of the game library nor of the programs above it, and nothing beneath the
# programs (Program/) includes them. An include is resolved as the compiler resolves it (the
# including file's folder, then the include roots Engine/ and Platform/Interface/, then, for a
# bare file name, a header of Program/ that a program folder exports); includes of files outside
# the repository (the standard library, packages) are not checked. A header of the platform
# interface counts as every library it reaches through its own includes.
# Prints each include that reaches up and fails if there is one; also fails for a folder under
# Engine/ grown far past forty source files.
#   bash tools/check-layers.sh [repo-dir]
set -euo pipefail
repo=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$repo"

# Every include of the engine and of the platform interface, resolved, then judged, in one awk
# program (one process, not one per include).
git ls-files | awk -v engine_files="$(git ls-files 'Engine/*.h' 'Engine/*.cpp' 'Platform/*.h' 'Platform/*.cpp' \
    'Program/*.h' 'Program/*.cpp' | tr '\n' ' ')" '
# The library a file belongs to; empty for a file outside the engine, the platform and the programs.
function library_of(path) {
    if (path ~ /^Platform\/Interface\//) return "platform"
    if (path ~ /^Platform\//) return "platformimpl"
    if (path ~ /^Program\//) return "program"
    if (path ~ /^Engine\/Core\//) return "core"
    if (path ~ /^Engine\/Resources\/System\//) return "resourcesystem"
    if (path ~ /^Engine\/Resources\//) return "resources"
    if (path ~ /^Engine\/(Meta|Containers)\//) return "reflection"
    if (path ~ /^Engine\/Animation\//) return "animation"
    if (path ~ /^Engine\/Input\//) return "input"
    if (path ~ /^Engine\/Render\//) return "render"
    if (path ~ /^Engine\/Sound\//) return "sound"
    if (path ~ /^Engine\/GameEngine\//) return "game"
    if (path ~ /^Engine\//) return "unknown"
    return ""
}
function normalize(path,    n, parts, out, m, i) {
    n = split(path, parts, "/")
    m = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "." || parts[i] == "") continue
        if (parts[i] == ".." && m > 0 && out[m] != "..") { m--; continue }
        out[++m] = parts[i]
    }
    path = out[1]
    for (i = 2; i <= m; i++) path = path "/" out[i]
    return path
}
# The engine libraries a platform interface header reaches, itself through its includes.
function reach_of(header,    result, i, lib) {
    if (header in reach) return reach[header]
    reach[header] = ""
    result = ""
    for (i = 1; i <= count[header]; i++) {
        lib = library_of(target[header, i])
        if (lib == "platform") result = result " " reach_of(target[header, i])
        else if (lib != "") result = result " " lib
    }
    reach[header] = result
    return result
}
{
    exists[$0] = 1
    if ($0 ~ /^Program\/.*\.h$/) { base = $0; sub(/^.*\//, "", base); program_header[base] = $0 }
}
END {
    # What each library may include, bottom-up.
    allowed["core"] = " platform core "
    allowed["resources"] = " platform core resources "
    allowed["reflection"] = " platform core resources reflection "
    allowed["resourcesystem"] = " platform core resources reflection resourcesystem "
    allowed["animation"] = " platform core resources reflection animation "
    allowed["input"] = " platform core resources reflection input "
    allowed["render"] = " platform core resources reflection resourcesystem render "
    allowed["sound"] = " platform core resources reflection sound "
    allowed["game"] = " platform core resources reflection resourcesystem animation input render sound game "
    # The platform implementations lie beneath the game library: they may use the engine
    # libraries beneath it, never the game library or the programs.
    allowed["platformimpl"] = " platform core resources reflection resourcesystem animation input render sound platformimpl "
    allowed["program"] = " platform core resources reflection resourcesystem animation input render sound game platformimpl program "

    nfiles = split(engine_files, files, " ")
    for (f = 1; f <= nfiles; f++) {
        file = files[f]
        dir = file; sub(/\/[^\/]*$/, "", dir)
        line = 0
        while ((getline text < file) > 0) {
            line++
            if (text !~ /^[ \t]*#[ \t]*include[ \t]*["<]/) continue
            spelling = text
            sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", spelling)
            sub(/[">].*$/, "", spelling)
            resolved = ""
            if (normalize(dir "/" spelling) in exists) resolved = normalize(dir "/" spelling)
            else if (("Engine/" spelling) in exists) resolved = "Engine/" spelling
            else if (("Platform/Interface/" spelling) in exists) resolved = "Platform/Interface/" spelling
            else if (spelling !~ /\// && (spelling in program_header)) resolved = program_header[spelling]
            if (resolved == "") continue
            n = ++count[file]
            target[file, n] = resolved
            where[file, n] = line
        }
        close(file)
    }
    violations = 0
    for (f = 1; f <= nfiles; f++) {
        file = files[f]
        from = library_of(file)
        if (from == "platform") continue
        if (from == "unknown") {
            print file ": a folder of no library: give it one in tools/check-layers.sh and Engine/README.md"
            violations++
            continue
        }
        for (i = 1; i <= count[file]; i++) {
            to = library_of(target[file, i])
            if (to == "") continue
            reached = to == "platform" ? reach_of(target[file, i]) : to
            nlibs = split(reached, libs, " ")
            split("", seen)
            for (l = 1; l <= nlibs; l++) {
                if (libs[l] in seen) continue
                seen[libs[l]] = 1
                if (index(allowed[from], " " libs[l] " ") == 0) {
                    print file ":" where[file, i] ": " from " includes " target[file, i] " (" libs[l] ")"
                    violations++
                }
            }
        }
    }
    if (violations > 0) {
        print violations " includes reach a layer above their library'"'"'s (see Engine/README.md)" > "/dev/stderr"
        exit 1
    }
    print "layers: every engine, platform and program include points at its own layer or one beneath"
}'

# A folder under Engine/ that grows past about forty source files gets sub-folders by concern
# (Engine/README.md): more than 44 fails.
crowded=$(git ls-files 'Engine/*.h' 'Engine/*.cpp' | awk '{ sub(/\/[^\/]*$/, ""); n[$0]++ }
    END { for (d in n) if (n[d] > 44) print d ": " n[d] " source files; split it into sub-folders by concern" }')
if [ -n "$crowded" ]; then
    echo "$crowded"
    exit 1
fi
echo "folders: none under Engine/ holds more than 44 source files"
