#!/usr/bin/env bash
# Prints what a build cost, from the .ninja_log of each build folder: the seconds of compile
# jobs per part of the tree (engine, tests, benchmarks, fuzz targets, Lua) and per stage, the
# ratio of test to engine compile time, the median engine file, and the ten slowest compile
# jobs. A job's time is its wall time as Ninja logged it, which on an idle machine is its CPU
# time; on a busy machine every figure grows, the shares hold.
#
#   bash tools/ci-cost.sh                 # every build folder under build/
#   bash tools/ci-cost.sh build/release   # the named folders only
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

dirs=("$@")
if [ ${#dirs[@]} -eq 0 ]; then
    for log in "$repo"/build/*/.ninja_log; do
        [ -f "$log" ] && dirs+=("$(dirname "$log")")
    done
fi
if [ ${#dirs[@]} -eq 0 ]; then
    echo "ci-cost: no build folder with a .ninja_log" >&2
    exit 0
fi

jobs=$(mktemp)
trap 'rm -f "$jobs"' EXIT
for dir in "${dirs[@]}"; do
    [ -f "$dir/.ninja_log" ] || continue
    stage=$(basename "$dir")
    # Ninja appends a line per output; the last line of an output is its latest build, and the
    # outputs of one command share its times and hash, so they count once.
    awk -v stage="$stage" -F '\t' '
        NR > 1 && NF >= 5 { last[$4] = $1 "\t" $2 "\t" $5 }
        END {
            for (out in last) {
                split(last[out], f, "\t")
                key = f[1] "\t" f[2] "\t" f[3]
                if (key in seen) continue
                seen[key] = 1
                if (out ~ /\.(o|gch|pch)$/) kind = "compile"
                else if (out ~ /(\.a|Tests|Fuzz|Bench|engine)$/) kind = "link"
                else continue
                if (out ~ /lua52/) part = "lua"
                else if (out ~ /^tests\//) part = "tests"
                else if (out ~ /^bench\//) part = "bench"
                else if (out ~ /^fuzz\//) part = "fuzz"
                else part = "engine"
                printf "%s\t%s\t%s\t%.3f\t%s\n", stage, kind, part, (f[2] - f[1]) / 1000, out
            }
        }' "$dir/.ninja_log" >>"$jobs"
done

echo "== compile seconds per stage (sum of compile job times; link = archive and link jobs)"
awk -F '\t' '
    { stages[$1] = 1 }
    $2 == "compile" { c[$1, $3] += $4; c[$1, "total"] += $4; c["all", $3] += $4; c["all", "total"] += $4 }
    $2 == "link" { c[$1, "link"] += $4; c["all", "link"] += $4 }
    END {
        printf "%-10s %8s %8s %8s %8s %8s %9s %8s %11s\n", "stage", "engine", "tests", "bench", "fuzz", "lua", "compile", "link", "tests/eng"
        n = 0
        for (s in stages) order[++n] = s
        order[++n] = "all"
        for (i = 1; i <= n; i++) {
            s = order[i]
            ratio = c[s, "engine"] > 0 ? sprintf("%.2f", c[s, "tests"] / c[s, "engine"]) : "-"
            printf "%-10s %8.0f %8.0f %8.0f %8.0f %8.0f %9.0f %8.0f %11s\n", s, c[s, "engine"], c[s, "tests"], c[s, "bench"], c[s, "fuzz"], c[s, "lua"], c[s, "total"], c[s, "link"], ratio
        }
    }' "$jobs"

echo "== median engine compile job and slowest test compile job per stage"
for stage in $(cut -f1 "$jobs" | sort -u); do
    median=$(awk -F '\t' -v s="$stage" '$1 == s && $2 == "compile" && $3 == "engine" { print $4 }' "$jobs" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR) printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; else print 0 }')
    slowest=$(awk -F '\t' -v s="$stage" '$1 == s && $2 == "compile" && $3 == "tests"' "$jobs" | sort -t "$(printf '\t')" -k4,4 -g | tail -n 1 | cut -f4,5)
    if [ -n "$slowest" ]; then
        awk -v st="$stage" -v m="$median" -v t="${slowest%%$'\t'*}" -v o="${slowest#*$'\t'}" \
            'BEGIN { printf "%-10s median engine job %.2fs; slowest test job %.2fs (%.1fx): %s\n", st, m, t, (m > 0 ? t / m : 0), o }'
    else
        printf "%-10s median engine job %ss\n" "$stage" "$median"
    fi
done

echo "== ten slowest compile jobs"
awk -F '\t' '$2 == "compile" { printf "%8.2f  %-10s %s\n", $4, $1, $5 }' "$jobs" | sort -g -r | awk 'NR <= 10'
