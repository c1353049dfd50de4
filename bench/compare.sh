#!/usr/bin/env bash
# bench/compare.sh BUILD_DIR [OTHER_DUVALINE]
#
# The duvaline command side by side with tools that do related jobs, on
# Chinese text from Debian's fortunes-zh, in every mode and to every kind of
# output:
#   gb2big         vs autob5 (zh-autoconvert), iconv GB2312 -> BIG5, cat
#   big2gb         vs autogb, iconv BIG5 -> GB2312, cat (on duvaline's Big5 output)
#   check          vs cat
#   --utf8 gb2big  vs cat; and vs opencc -c s2tw on a smaller input (opencc is slow)
# each with its output to /dev/null, to a file and through a pipe, on 64 MB
# (BENCH_MB) and, with BENCH_1GB=1, on 1 GB. iconv changes the encoding only
# and runs with -c so that characters the other set lacks don't stop it; cat
# is the cost of reading and writing alone. `duvaline -j 1` is the sequential
# path, the yardstick for the CPU time of the parallel one. OTHER_DUVALINE, a
# second build of the command (an older one, say), runs beside it.
#
# Then the start-up time (1,000 runs on 1 KB, against autob5) and the peak
# memory of each mode for 64 MB and 1 GB (streamed through a pipe).
#
# Needs: hyperfine zh-autoconvert opencc fortunes-zh time (for /usr/bin/time).
# Results (hyperfine's Markdown and CSV, the summary tables) go to
# BUILD_DIR/bench/compare/.
set -euo pipefail

build=$(cd "${1:?usage: bench/compare.sh BUILD_DIR [OTHER_DUVALINE]}" && pwd)
duvaline=$build/cli/duvaline
other=${2:-}
results=$build/bench/compare
size_mb=${BENCH_MB:-64}
[[ -x $duvaline ]] || { echo "compare.sh: $duvaline not built" >&2; exit 1; }
[[ -z $other || -x $other ]] || { echo "compare.sh: $other is no program" >&2; exit 1; }
[[ -n $other ]] && other=$(cd "$(dirname "$other")" && pwd)/$(basename "$other")
for tool in hyperfine autob5 autogb iconv opencc /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing" >&2; exit 1; }
done

sources=()
for dir in /usr/share/games/fortunes/zh /usr/share/games/fortunes; do
    for name in chinese tang300 song100; do
        [[ -f $dir/$name ]] && sources+=("$dir/$name")
    done
    [[ ${#sources[@]} -gt 0 ]] && break
done
[[ ${#sources[@]} -gt 0 ]] || { echo "compare.sh: no fortunes-zh texts found" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$results"
rm -f "$results"/*.md "$results"/*.csv "$results"/*.log

# Whole copies of the sample up to at least `size` bytes, then cut back to
# the last line end within `size` (a newline never sits inside a pair).
repeat_to() {
    local sample=$1 size=$2 out=$3
    local copies=$(( size / $(stat -c %s "$sample") + 1 ))
    for ((k = 0; k < copies; ++k)); do cat "$sample"; done | head -c "$size" | head -n -1 >"$out" || true
}

mb=$((1 << 20))
cat "${sources[@]}" | iconv -c -f UTF-8 -t GB2312 >"$tmp/sample.gb"
iconv -f GB2312 -t UTF-8 <"$tmp/sample.gb" >"$tmp/sample.utf8"
make_inputs() {
    local size=$1 suffix=$2
    repeat_to "$tmp/sample.gb" "$size" "$tmp/gb$suffix"
    "$duvaline" gb2big <"$tmp/gb$suffix" >"$tmp/big5$suffix"
    repeat_to "$tmp/sample.utf8" "$size" "$tmp/utf8$suffix"
}
make_inputs $((size_mb * mb)) ""
repeat_to "$tmp/sample.utf8" $((4 * mb)) "$tmp/utf8.small"
head -c 1100 "$tmp/sample.gb" | head -n -1 >"$tmp/small.gb"

size_of() { awk -v n="$(stat -c %s "$1")" 'BEGIN { printf "%.1f MB", n / 1048576 }'; }

# One hyperfine run over a group: group NAME TO RUNS (LABEL COMMAND)...
# Every command reads standard input from a file; TO is null (/dev/null),
# file (a file, "out", in the working directory) or pipe (hyperfine reads
# the output through a pipe). The first cat command is the group's floor.
group() {
    local name=$1 to=$2 runs=$3
    shift 3
    local args=() output=$to
    [[ $to == file ]] && output=$tmp/out
    while [[ $# -gt 0 ]]; do
        args+=(-n "$1" "$2")
        shift 2
    done
    echo "== $name" >&2
    hyperfine --warmup 2 --min-runs "$runs" --output="$output" \
        --export-markdown "$results/$name.md" --export-csv "$results/$name.csv" \
        "${args[@]}" >"$results/$name.log" 2>&1
    rm -f "$tmp/out"
}

# A group's table: wall time and CPU time (user + system) of each command,
# wall time against cat's, and CPU time against the sequential path's
# ("duvaline -j 1 ...").
table() {
    local name=$1
    awk -F, -v name="$name" '
        NR == 1 { next }
        { label[NR] = $1; wall[NR] = $2 * 1000; cpu[NR] = ($5 + $6) * 1000; n = NR
          if ($1 ~ /^cat/ && !catWall) catWall = wall[NR]
          if ($1 ~ /-j 1/) seqCpu = cpu[NR] }
        END {
            printf "\n%s\n\n| command | wall ms | CPU ms | wall / cat | CPU / -j 1 |\n|---|---|---|---|---|\n", name
            for (i = 2; i <= n; ++i) {
                ratio = catWall ? sprintf("%.2f", wall[i] / catWall) : "-"
                cpuRatio = (seqCpu && label[i] ~ /^duvaline/) ? sprintf("%.2f", cpu[i] / seqCpu) : ""
                printf "| `%s` | %.1f | %.1f | %s | %s |\n", label[i], wall[i], cpu[i], ratio, cpuRatio
            }
        }' "$results/$name.csv"
}

# The groups of every mode for inputs with the given suffix, to each output.
run_modes() {
    local suffix=$1 runs=$2 tag=$3
    local gb=$tmp/gb$suffix big5=$tmp/big5$suffix utf8=$tmp/utf8$suffix
    for to in null file pipe; do
        local mine=("duvaline gb2big" "$duvaline gb2big < $gb")
        [[ -n $other ]] && mine+=("duvaline (other) gb2big" "$other gb2big < $gb")
        group "gb2big-$tag-$to" $to "$runs" "${mine[@]}" \
            "duvaline -j 1 gb2big" "$duvaline -j 1 gb2big < $gb" \
            "autob5" "autob5 -i gb -o big5 < $gb" \
            "iconv -c -f GB2312 -t BIG5" "iconv -c -f GB2312 -t BIG5 < $gb" \
            "cat" "cat < $gb"
        mine=("duvaline big2gb" "$duvaline big2gb < $big5")
        [[ -n $other ]] && mine+=("duvaline (other) big2gb" "$other big2gb < $big5")
        group "big2gb-$tag-$to" $to "$runs" "${mine[@]}" \
            "duvaline -j 1 big2gb" "$duvaline -j 1 big2gb < $big5" \
            "autogb" "autogb -i big5 -o gb < $big5" \
            "iconv -c -f BIG5 -t GB2312" "iconv -c -f BIG5 -t GB2312 < $big5" \
            "cat" "cat < $big5"
        mine=("duvaline check" "$duvaline check < $gb")
        [[ -n $other ]] && mine+=("duvaline (other) check" "$other check < $gb")
        group "check-$tag-$to" $to "$runs" "${mine[@]}" \
            "duvaline -j 1 check" "$duvaline -j 1 check < $gb" \
            "cat" "cat < $gb"
        mine=("duvaline --utf8 gb2big" "$duvaline --utf8 gb2big < $utf8")
        [[ -n $other ]] && mine+=("duvaline (other) --utf8 gb2big" "$other --utf8 gb2big < $utf8")
        group "utf8-$tag-$to" $to "$runs" "${mine[@]}" \
            "duvaline -j 1 --utf8 gb2big" "$duvaline -j 1 --utf8 gb2big < $utf8" \
            "cat" "cat < $utf8"
    done
}

{
    echo "Inputs: $(size_of "$tmp/gb") of GB2312 (fortunes-zh, repeated), its Big5 conversion"
    echo "($(size_of "$tmp/big5")), $(size_of "$tmp/utf8") of UTF-8; $(size_of "$tmp/utf8.small") of UTF-8 for opencc."
    [[ -n $other ]] && echo "duvaline (other): $other"
    echo "duvaline: $duvaline"
} | tee "$results/summary.md"

cd "$tmp"
run_modes "" 15 "${size_mb}MB"
for to in null file pipe; do
    mine=("duvaline --utf8 gb2big" "$duvaline --utf8 gb2big < utf8.small")
    [[ -n $other ]] && mine+=("duvaline (other) --utf8 gb2big" "$other --utf8 gb2big < utf8.small")
    group "opencc-4MB-$to" $to 5 "${mine[@]}" \
        "duvaline -j 1 --utf8 gb2big" "$duvaline -j 1 --utf8 gb2big < utf8.small" \
        "opencc -c s2tw" "opencc -c s2tw < utf8.small" \
        "cat" "cat < utf8.small"
done
if [[ ${BENCH_1GB:-0} == 1 ]]; then
    make_inputs $((1024 * mb)) ".1g"
    run_modes ".1g" 5 "1GB"
    rm -f "$tmp"/*.1g
fi

# Start-up: a 1 KB file, a thousand times.
mine=("duvaline gb2big" "$duvaline gb2big < small.gb")
[[ -n $other ]] && mine+=("duvaline (other) gb2big" "$other gb2big < small.gb")
group "startup-1KB" null 1000 "${mine[@]}" \
    "autob5" "autob5 -i gb -o big5 < small.gb" \
    "cat" "cat < small.gb"

{
    for f in "$results"/*.csv; do table "$(basename "$f" .csv)"; done
} | tee -a "$results/summary.md"

# Peak resident memory in KB of a command reading standard input.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
# 1 GB as 16 times the 64 MB GB2312 text, through a pipe.
repeat_to "$tmp/sample.gb" $((64 * mb)) gb64
gigabyte() { for ((k = 0; k < 16; ++k)); do cat gb64; done; }
{
    echo
    echo "Peak memory (maximum resident set, KB; 1 GB through a pipe)"
    echo
    echo "| command | 64 MB | 1 GB |"
    echo "|---|---|---|"
    echo "| duvaline gb2big | $(peak "$duvaline" gb2big <gb64) | $(gigabyte | peak "$duvaline" gb2big) |"
    "$duvaline" gb2big <gb64 >big5_64
    echo "| duvaline big2gb | $(peak "$duvaline" big2gb <big5_64) | $(gigabyte | "$duvaline" gb2big | peak "$duvaline" big2gb) |"
    echo "| duvaline check | $(peak "$duvaline" check <gb64) | $(gigabyte | peak "$duvaline" check) |"
    iconv -f GB2312 -t UTF-8 <gb64 >utf8_64
    echo "| duvaline --utf8 gb2big | $(peak "$duvaline" --utf8 gb2big <utf8_64) | $(for ((k = 0; k < 12; ++k)); do cat utf8_64; done | peak "$duvaline" --utf8 gb2big) |"
    echo "| autob5 | $(peak autob5 -i gb -o big5 <gb64) | - |"
    echo "| iconv GB2312 -> BIG5 | $(peak iconv -c -f GB2312 -t BIG5 <gb64) | - |"
    echo "| cat | $(peak cat <gb64) | - |"
    rm -f big5_64 utf8_64 gb64
} | tee -a "$results/summary.md"
echo
echo "compare.sh: results in $results"
