#!/usr/bin/env bash
# Tests of tools/check-registered-types.sh over the real type audit program: the committed lists
# pass; leaving a piece of the start-up registration out fails and names a type that piece
# registers; and each rule over the lists fails on a small list made to break it.
#   bash tests/tools/check-registered-types-test.sh TYPE_AUDIT_PROGRAM
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
program=$1
check="$repo/tools/check-registered-types.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME STATUS TEXT ARGS...: the check exits with STATUS and its output holds TEXT.
expect() {
    local name=$1 status=$2 text=$3
    shift 3
    local output actual
    output=$(bash "$check" --program "$program" "$@" 2>&1)
    actual=$?
    if [ "$actual" -ne "$status" ] || ! grep -qF -- "$text" <<<"$output"; then
        echo "FAILED: $name (exit $actual, wanted $status and \"$text\")"
        echo "$output" | head -20
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

expect "the committed lists pass" 0 "listed types"

# The particle modules' piece registers the arrays an effect group holds.
expect "a piece left out of the registration fails" 1 "not registered: DCArray<VfxGroup*__ptr64>" \
    --skip particles
expect "an unknown piece is refused" 2 "no registration piece" --skip "no such piece"

printf 'Symbol\nMadeUpContainer<int>\n' >"$scratch/list"
printf '# none\n' >"$scratch/gaps"
expect "a listed type nobody registers fails" 1 "not registered: MadeUpContainer<int>" \
    --list "$scratch/list" --gaps "$scratch/gaps"

# An extension must name its class: one bound to another class, or to none, fails.
printf '.imap=InputMapper\n.prop=PropertySet\n.imap=Scene\n.madeup=Scene\n' >"$scratch/list"
printf '# none\n' >"$scratch/gaps"
expect "an extension bound to another class fails" 1 "not registered: .imap=Scene" \
    --list "$scratch/list" --gaps "$scratch/gaps"
expect "an extension no class has fails" 1 "not registered: .madeup=Scene" \
    --list "$scratch/list" --gaps "$scratch/gaps"
printf '.imap=InputMapper\n.wav=SoundData\n' >"$scratch/list"
expect "extensions bound at start-up pass" 0 "2 listed types" --list "$scratch/list" --gaps "$scratch/gaps"

printf 'Symbol\n' >"$scratch/list"
printf 'DCArray<int> the work that brings it\n' >"$scratch/gaps"
expect "a gap that is registered fails" 1 "registered now (move it from the gaps to the list): DCArray<int>" \
    --list "$scratch/list" --gaps "$scratch/gaps"

printf 'MadeUpContainer<int> some work\n' >"$scratch/gaps"
expect "a gap that is still missing passes" 0 "1 listed types, 1 known gaps" \
    --list "$scratch/list" --gaps "$scratch/gaps"

printf 'Symbol\nMadeUpContainer<int>\n' >"$scratch/list"
expect "a name in both files fails" 1 "both a listed type and a gap: MadeUpContainer<int>" \
    --list "$scratch/list" --gaps "$scratch/gaps"

printf 'Symbol\nSymbol\n' >"$scratch/list"
printf 'MadeUpContainer<int> some work\n' >"$scratch/gaps"
expect "a name listed twice fails" 1 "listed twice in the list: Symbol" \
    --list "$scratch/list" --gaps "$scratch/gaps"

printf 'Symbol\n' >"$scratch/list"
printf 'MadeUpContainer<int>\n' >"$scratch/gaps"
expect "a gap without its owner fails" 1 "a gap without its owner: MadeUpContainer<int>" \
    --list "$scratch/list" --gaps "$scratch/gaps"

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
