#!/usr/bin/env bash
# Checks that the engine's start-up registers every catalogued type: each stored name of
# tools/registered-types.txt must be found by its Symbol once start-up's type registration has
# run, and each listed file extension (".imap=InputMapper") must name its class, in a fresh
# process that has run nothing else: no script function, no resource load (tools/TypeAudit). Types that do not exist yet are listed, each with the work that brings
# it, in tools/registered-types-gaps.txt; a gap must still be missing, and no name may stand in
# both files, so a type that lands moves from the gaps to the list. Prints every name that
# breaks a rule and fails if there is one.
#   bash tools/check-registered-types.sh [--program PATH] [--list FILE] [--gaps FILE] [--skip PIECE]
# --program: the type_audit program (default: the release build's); --skip: run the audit with
# one piece of the registration left out (type_audit --pieces names them).
set -euo pipefail
export LC_ALL=C
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program="$repo/build/release/tools/TypeAudit/type_audit"
list="$repo/tools/registered-types.txt"
gaps="$repo/tools/registered-types-gaps.txt"
skip=()
while [ $# -gt 0 ]; do
    case "$1" in
    --program) program=$2; shift 2 ;;
    --list) list=$2; shift 2 ;;
    --gaps) gaps=$2; shift 2 ;;
    --skip) skip=(--skip "$2"); shift 2 ;;
    *) echo "usage: $0 [--program PATH] [--list FILE] [--gaps FILE] [--skip PIECE]" >&2; exit 2 ;;
    esac
done
[ -x "$program" ] || { echo "no type audit program at $program (build the release preset)" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The names of each file: the first word of every line that is neither blank nor a comment.
names() { awk '!/^[ \t]*(#|$)/ { print $1 }' "$1"; }
names "$list" | sort >"$scratch/list"
names "$gaps" | sort >"$scratch/gaps"

failed=0
# A name listed twice in one file, or standing in both.
for file in list gaps; do
    uniq -d "$scratch/$file" | sed "s/^/listed twice in the $file: /" | tee -a "$scratch/report"
done
comm -12 "$scratch/list" "$scratch/gaps" | sed 's/^/both a listed type and a gap: /' | tee -a "$scratch/report"
# A gap names the work that brings its type.
awk '!/^[ \t]*(#|$)/ && NF < 2 { print "a gap without its owner: " $1 }' "$gaps" | tee -a "$scratch/report"

"$program" "${skip[@]}" "$list" "$gaps" | sort -u >"$scratch/missing"
comm -12 "$scratch/list" "$scratch/missing" | sed 's/^/not registered: /' | tee -a "$scratch/report"
comm -23 "$scratch/gaps" "$scratch/missing" |
    sed 's/^/registered now (move it from the gaps to the list): /' | tee -a "$scratch/report"
[ -s "$scratch/report" ] && failed=1

echo "$(wc -l <"$scratch/list") listed types, $(wc -l <"$scratch/gaps") known gaps"
if [ "$failed" -ne 0 ]; then
    echo "the registered types do not match the lists" >&2
    exit 1
fi
