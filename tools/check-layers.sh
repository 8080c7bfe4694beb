#!/usr/bin/env bash
# Checks that each library of the engine, the platform and the programs includes only its own
# layer and the layers beneath it, as the layer table cmake/Layers.txt lays them out (the build
# reads the same table: cmake/Layers.cmake). An include is resolved as the compiler resolves it
# (the including file's folder, then the include roots Engine/ and Platform/Interface/, then, for
# a bare file name, a header of Program/ that a program folder exports); includes of files
# outside the repository (the standard library, packages) are not checked. A header of the
# platform interface counts as every library it reaches through its own includes.
# Prints each include that reaches up and fails if there is one; also fails for a source file in
# no layer's folder, for a row of Engine/README.md's table of folders that names a folder no file
# lies in or another layer than the table gives it, and for a folder under Engine/ grown far past
# forty source files.
#   bash tools/check-layers.sh [repo-dir]
set -euo pipefail
repo=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$repo"
table=cmake/Layers.txt
if [ ! -f "$table" ]; then
    echo "$repo/$table: missing: the layer table the check judges includes by" >&2
    exit 1
fi
readme=Engine/README.md
[ -f "$readme" ] || readme=""

# Every include of the engine and of the platform interface, resolved, then judged, in one awk
# program (one process, not one per include).
git ls-files | awk -v table="$table" -v readme="$readme" -v engine_files="$(git ls-files 'Engine/*.h' \
    'Engine/*.cpp' 'Platform/*.h' 'Platform/*.cpp' 'Program/*.h' 'Program/*.cpp' | tr '\n' ' ')" '
# Reads the layer table: folder_layer[folder], the layers in order, allowed[layer] (" a b c ", the
# layer itself among them). Fails on a line it cannot read.
function load_table(    line, lineno, n, w, i, layer, key) {
    lineno = 0
    layer = ""
    while ((getline line < table) > 0) {
        lineno++
        sub(/#.*/, "", line)
        n = split(line, w, " ")
        if (n == 0) continue
        key = w[1]
        if (key == "layer") {
            if (n != 2 || (w[2] in allowed)) table_error(lineno, "a layer line names one new layer")
            layer = w[2]
            allowed[layer] = " " layer " "
            continue
        }
        if (layer == "") table_error(lineno, key " before the first layer line")
        if (key == "folders") {
            for (i = 2; i <= n; i++) {
                if (w[i] in folder_layer) table_error(lineno, w[i] " is already a folder of " folder_layer[w[i]])
                folder_layer[w[i]] = layer
            }
        } else if (key == "includes") {
            for (i = 2; i <= n; i++) {
                if (w[i] == "-") continue
                if (!(w[i] in allowed) || w[i] == layer) table_error(lineno, w[i] " is no layer beneath " layer)
                allowed[layer] = allowed[layer] w[i] " "
            }
        } else if (key != "targets") {
            table_error(lineno, "unknown key " key)
        }
    }
    close(table)
}
function table_error(lineno, message) {
    print table ":" lineno ": " message > "/dev/stderr"
    failed_table = 1
    exit 1
}
# The layer a file belongs to: that of the longest table folder holding it; "unknown" for a file
# of the engine, the platform or the programs in none; empty for any other file.
function library_of(path,    folder, best, result) {
    best = 0
    result = ""
    for (folder in folder_layer) {
        if (length(folder) > best && index(path, folder "/") == 1) {
            best = length(folder)
            result = folder_layer[folder]
        }
    }
    if (result == "" && path ~ /^(Engine|Platform|Program)\//) return "unknown"
    return result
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
    for (folder = $0; sub(/\/[^\/]*$/, "", folder) > 0;) holds[folder] = 1
    if ($0 ~ /^Program\/.*\.h$/) { base = $0; sub(/^.*\//, "", base); program_header[base] = $0 }
}
END {
    load_table()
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
            print file ": a folder of no layer: give it one in " table " and a row in Engine/README.md"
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
    # The table of folders of the README: the folder of each row holds files, and lies in the layer the
    # row names in its last column.
    rows = 0
    if (readme != "") {
        line = 0
        while ((getline text < readme) > 0) {
            line++
            if (text !~ /^\| `[^`]+\/` \|/) continue
            folder = text
            sub(/^\| `/, "", folder)
            sub(/\/`.*$/, "", folder)
            named = text
            sub(/[ \t]*\|[ \t]*$/, "", named)
            sub(/^.*\|[ \t]*/, "", named)
            gsub(/`/, "", named)
            rows++
            if (!(folder in holds)) {
                print readme ":" line ": " folder "/ holds no source file"
                violations++
            } else if (library_of(folder "/x") != named) {
                print readme ":" line ": " folder "/ is in layer " library_of(folder "/x") " of " table ", not " named
                violations++
            }
        }
        close(readme)
    }
    if (violations > 0) {
        print violations " includes reach a layer above their library'"'"'s, or files or rows stand outside " table > "/dev/stderr"
        exit 1
    }
    print "layers: every engine, platform and program include points at its own layer or one beneath" \
        (rows > 0 ? "; the " rows " rows of " readme " name the layers of their folders" : "")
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
