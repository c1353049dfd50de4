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
# each by phrase (the default) and --by-character, with the default workers,
# -j 4 and -j 1, with its output to /dev/null, to a file and through a pipe,
# on 64 MB (BENCH_MB) and, with BENCH_1GB=1, on 1 GB. iconv changes the
# encoding only and runs with -c so that characters the other set lacks don't
# stop it; cat is the cost of reading and writing alone. `duvaline -j 1` is
# the sequential path, the yardstick for the CPU time of the parallel one
# (each row against the -j 1 row of its own mode). The default takes one
# worker on a busy machine: the load average is in the summary. OTHER_DUVALINE,
# a second build of the command (an older one, say), runs beside it.
#
# Then the start-up time (1,000 runs on 1 KB, against autob5) and the peak
# memory of each mode for 64 MB and 1 GB (streamed through a pipe).
#
# Needs: hyperfine zh-autoconvert opencc fortunes-zh time (for /usr/bin/time).
# Results (hyperfine's Markdown and CSV, the summary tables) go to
# BUILD_DIR/bench/compare/. BENCH_RUNS sets the runs of each 64 MB command
# (15).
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
    "$duvaline" gb2big <"$tmp/gb$suffix" >"$tmp/big5$suffix" 2>/dev/null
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
# wall time against cat's, and CPU time against the sequential path's: the
# row "duvaline -j 1 REST" for "duvaline REST" and "duvaline -j N REST".
table() {
    local name=$1
    awk -F, -v name="$name" '
        function mode(label) { sub(/^duvaline (\(other\) )?(-j [0-9]+ )?/, "", label); return label }
        NR == 1 { next }
        { label[NR] = $1; wall[NR] = $2 * 1000; cpu[NR] = ($5 + $6) * 1000; n = NR
          if ($1 ~ /^cat/ && !catWall) catWall = wall[NR]
          if ($1 ~ /^duvaline -j 1 /) seqCpu[mode($1)] = cpu[NR] }
        END {
            printf "\n%s\n\n| command | wall ms | CPU ms | wall / cat | CPU / -j 1 |\n|---|---|---|---|---|\n", name
            for (i = 2; i <= n; ++i) {
                ratio = catWall ? sprintf("%.2f", wall[i] / catWall) : "-"
                m = mode(label[i])
                cpuRatio = (label[i] ~ /^duvaline/ && seqCpu[m]) ? sprintf("%.2f", cpu[i] / seqCpu[m]) : ""
                printf "| `%s` | %.1f | %.1f | %s | %s |\n", label[i], wall[i], cpu[i], ratio, cpuRatio
            }
        }' "$results/$name.csv"
}

# duvaline's rows for one mode: by phrase and by character, each with the
# default workers, -j 4 and -j 1 (and the other build's default).
# mine MODE INPUT: sets the array `rows`.
mine() {
    local mode=$1 input=$2 by
    rows=()
    for by in "" " --by-character"; do
        rows+=("duvaline $mode$by" "$duvaline $mode$by < $input")
        [[ -n $other ]] && rows+=("duvaline (other) $mode$by" "$other $mode$by < $input")
        rows+=("duvaline -j 4 $mode$by" "$duvaline -j 4 $mode$by < $input")
        rows+=("duvaline -j 1 $mode$by" "$duvaline -j 1 $mode$by < $input")
    done
}

# The groups of every mode for inputs with the given suffix, to each output.
run_modes() {
    local suffix=$1 runs=$2 tag=$3
    local gb=$tmp/gb$suffix big5=$tmp/big5$suffix utf8=$tmp/utf8$suffix
    for to in null file pipe; do
        mine gb2big "$gb"
        group "gb2big-$tag-$to" $to "$runs" "${rows[@]}" \
            "autob5" "autob5 -i gb -o big5 < $gb" \
            "iconv -c -f GB2312 -t BIG5" "iconv -c -f GB2312 -t BIG5 < $gb" \
            "cat" "cat < $gb"
        mine big2gb "$big5"
        group "big2gb-$tag-$to" $to "$runs" "${rows[@]}" \
            "autogb" "autogb -i big5 -o gb < $big5" \
            "iconv -c -f BIG5 -t GB2312" "iconv -c -f BIG5 -t GB2312 < $big5" \
            "cat" "cat < $big5"
        rows=("duvaline check" "$duvaline check < $gb")
        [[ -n $other ]] && rows+=("duvaline (other) check" "$other check < $gb")
        group "check-$tag-$to" $to "$runs" "${rows[@]}" \
            "duvaline -j 4 check" "$duvaline -j 4 check < $gb" \
            "duvaline -j 1 check" "$duvaline -j 1 check < $gb" \
            "cat" "cat < $gb"
        mine "--utf8 gb2big" "$utf8"
        group "utf8-$tag-$to" $to "$runs" "${rows[@]}" \
            "cat" "cat < $utf8"
    done
}

{
    echo "Inputs: $(size_of "$tmp/gb") of GB2312 (fortunes-zh, repeated), its Big5 conversion"
    echo "($(size_of "$tmp/big5")), $(size_of "$tmp/utf8") of UTF-8; $(size_of "$tmp/utf8.small") of UTF-8 for opencc."
    [[ -n $other ]] && echo "duvaline (other): $other"
    echo "duvaline: $duvaline"
    echo "Load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors."
} | tee "$results/summary.md"

cd "$tmp"
run_modes "" "${BENCH_RUNS:-15}" "${size_mb}MB"
for to in null file pipe; do
    rows=("duvaline --utf8 gb2big" "$duvaline --utf8 gb2big < utf8.small")
    [[ -n $other ]] && rows+=("duvaline (other) --utf8 gb2big" "$other --utf8 gb2big < utf8.small")
    group "opencc-4MB-$to" $to 5 "${rows[@]}" \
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
rows=("duvaline gb2big" "$duvaline gb2big < small.gb")
[[ -n $other ]] && rows+=("duvaline (other) gb2big" "$other gb2big < small.gb")
group "startup-1KB" null 1000 "${rows[@]}" \
    "duvaline gb2big --by-character" "$duvaline gb2big --by-character < small.gb" \
    "duvaline gb2big --by-character --force" "$duvaline gb2big --by-character --force < small.gb" \
    "duvaline check" "$duvaline check < small.gb" \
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
    "$duvaline" gb2big <gb64 >big5_64 2>/dev/null
    echo "| duvaline big2gb | $(peak "$duvaline" big2gb <big5_64) | $(gigabyte | "$duvaline" gb2big 2>/dev/null | peak "$duvaline" big2gb) |"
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
