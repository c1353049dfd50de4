#!/usr/bin/env bash
# bench/compare.sh BUILD_DIR [OTHER_DUVALINE]
#
# The duvaline command's default roads beside cat (the cost of reading and
# writing alone) and tools that do related jobs, on Chinese text from
# Debian's fortunes-zh, to every kind of output, with ratios taken within one
# run:
#   gb2big, big2gb                    (and autob5/autogb, iconv, to /dev/null)
#   --utf8 gb2big, --utf8 big2gb
#   gb2big --from gbk, gb2big --to utf-8, big2gb --to utf-8
#   check
# each by phrase (the default) with the default workers and with -j 1 (the
# yardstick for CPU time: each row against the -j 1 row of its own mode), and
# by character with the default workers (every road by character against
# gb2big by character, in one table at the end). Each group's output goes
#   null  to /dev/null
#   file  to a file with `>`
#   o     to a file with -o OUT, which makes OUT durable (an fsync) before it
#         replaces it: beside `cat > FILE && sync`
#   pipe  through a pipe that hyperfine reads
# on 64 MB (BENCH_MB) and, with BENCH_1GB=1, on 1 GB. The default takes fewer
# workers on a busy machine: the load average is in the summary.
# OTHER_DUVALINE, a second build of the command (an older one, say), runs
# beside the default rows.
#
# Then the start-up time (1,000 runs on 1 KB), opencc on 4 MB of UTF-8, and
# the peak memory of each road for 64 MB and 1 GB (streamed through a pipe).
#
# Needs: hyperfine zh-autoconvert opencc fortunes-zh time (for /usr/bin/time).
# Results (hyperfine's Markdown and CSV, the summary tables, and in roads.md
# the ratios of every road at a glance, bench/road_table.py) go to
# BUILD_DIR/bench/compare/. BENCH_RUNS sets the runs of each 64 MB command
# (15), BENCH_1GB_RUNS those of each 1 GB one (3, after one warm-up run).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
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
"$duvaline" gb2big <"$tmp/sample.gb" 2>/dev/null | iconv -c -f BIG5 -t UTF-8 >"$tmp/sample.utf8t"
# The inputs of a size: GB2312, its Big5 conversion, simplified and
# traditional UTF-8.
make_inputs() {
    local size=$1 suffix=$2
    repeat_to "$tmp/sample.gb" "$size" "$tmp/gb$suffix"
    "$duvaline" gb2big <"$tmp/gb$suffix" >"$tmp/big5$suffix" 2>/dev/null
    repeat_to "$tmp/sample.utf8" "$size" "$tmp/utf8$suffix"
    repeat_to "$tmp/sample.utf8t" "$size" "$tmp/utf8t$suffix"
}
make_inputs $((size_mb * mb)) ""
repeat_to "$tmp/sample.utf8" $((4 * mb)) "$tmp/utf8.small"
head -c 1100 "$tmp/sample.gb" | head -n -1 >"$tmp/small.gb"

size_of() { awk -v n="$(stat -c %s "$1")" 'BEGIN { printf "%.1f MB", n / 1048576 }'; }

# One hyperfine run over a group: group NAME TO RUNS (LABEL COMMAND)...
# Every command reads standard input from a file; TO is null (/dev/null),
# file (a file, "out", in the working directory), o (nothing on standard
# output: the commands write their own file) or pipe (hyperfine reads the
# output through a pipe). The first cat command is the group's floor.
group() {
    local name=$1 to=$2 runs=$3 warmup=2
    shift 3
    [[ $runs -lt 5 ]] && warmup=1
    local args=() output=$to
    [[ $to == file ]] && output=$tmp/out
    [[ $to == o ]] && output=null
    while [[ $# -gt 0 ]]; do
        args+=(-n "$1" "$2")
        shift 2
    done
    echo "== $name" >&2
    hyperfine --warmup "$warmup" --min-runs "$runs" --max-runs "$runs" --output="$output" \
        --export-markdown "$results/$name.md" --export-csv "$results/$name.csv" \
        "${args[@]}" >"$results/$name.log" 2>&1
    rm -f "$tmp/out"
}

# A group's table: wall time and CPU time (user + system) of each command,
# wall time against cat's, and CPU time against the sequential path's: the
# row "duvaline -j 1 REST" for "duvaline REST".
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

# The rows of one road: by phrase with the default workers and -j 1 (and
# the other build's default), by character with the default workers.
# mine ROAD INPUT O: sets the array `rows`; with O set, each writes OUT
# with -o.
mine() {
    local road=$1 input=$2 o=${3:+ -o out}
    rows=("duvaline $road" "$duvaline $road$o < $input")
    [[ -n $other ]] && rows+=("duvaline (other) $road" "$other $road$o < $input")
    rows+=("duvaline -j 1 $road" "$duvaline -j 1 $road$o < $input")
    rows+=("duvaline $road --by-character" "$duvaline $road --by-character$o < $input")
}

# The floor of a group: cat to the same output; with -o, beside
# `cat > FILE && sync`.
floor() {
    local input=$1 to=$2
    if [[ $to == o ]]; then
        floors=("cat > FILE && sync" "cat < $input > out && sync" "cat > FILE" "cat < $input > out")
    else
        floors=("cat" "cat < $input")
    fi
}

# The groups of every road for inputs with the given suffix, to each output.
run_roads() {
    local suffix=$1 runs=$2 tag=$3
    local gb=$tmp/gb$suffix big5=$tmp/big5$suffix utf8=$tmp/utf8$suffix utf8t=$tmp/utf8t$suffix
    local to o
    for to in null file o pipe; do
        o=
        [[ $to == o ]] && o=1
        floor "$gb" $to
        mine gb2big "$gb" "$o"
        local tools=()
        [[ $to == null ]] && tools=("autob5" "autob5 -i gb -o big5 < $gb"
            "iconv -c -f GB2312 -t BIG5" "iconv -c -f GB2312 -t BIG5 < $gb")
        group "gb2big-$tag-$to" $to "$runs" "${floors[@]}" "${rows[@]}" "${tools[@]}"
        floor "$big5" $to
        mine big2gb "$big5" "$o"
        tools=()
        [[ $to == null ]] && tools=("autogb" "autogb -i big5 -o gb < $big5"
            "iconv -c -f BIG5 -t GB2312" "iconv -c -f BIG5 -t GB2312 < $big5")
        group "big2gb-$tag-$to" $to "$runs" "${floors[@]}" "${rows[@]}" "${tools[@]}"
        floor "$utf8" $to
        mine "--utf8 gb2big" "$utf8" "$o"
        group "utf8-gb2big-$tag-$to" $to "$runs" "${floors[@]}" "${rows[@]}"
        floor "$utf8t" $to
        mine "--utf8 big2gb" "$utf8t" "$o"
        group "utf8-big2gb-$tag-$to" $to "$runs" "${floors[@]}" "${rows[@]}"
        floor "$gb" $to
        mine "gb2big --from gbk" "$gb" "$o"
        group "gbk-gb2big-$tag-$to" $to "$runs" "${floors[@]}" "${rows[@]}"
        floor "$gb" $to
        mine "gb2big --to utf-8" "$gb" "$o"
        group "gb2big-to-utf8-$tag-$to" $to "$runs" "${floors[@]}" "${rows[@]}"
        floor "$big5" $to
        mine "big2gb --to utf-8" "$big5" "$o"
        group "big2gb-to-utf8-$tag-$to" $to "$runs" "${floors[@]}" "${rows[@]}"
        if [[ $to != o ]]; then
            floor "$gb" $to
            rows=("duvaline check" "$duvaline check < $gb")
            [[ -n $other ]] && rows+=("duvaline (other) check" "$other check < $gb")
            group "check-$tag-$to" $to "$runs" "${floors[@]}" "${rows[@]}" \
                "duvaline -j 1 check" "$duvaline -j 1 check < $gb"
        fi
    done
}

# Every road by character against gb2big by character, to /dev/null, for
# the inputs of one size: by_character TAG.
by_character() {
    local tag=$1 f
    printf "\nby character, %s, to /dev/null: wall time against gb2big --by-character's\n\n" "$tag"
    printf "| command | wall ms | against gb2big |\n|---|---|---|\n"
    for f in "$results"/*-"$tag"-null.csv; do
        awk -F, '$1 ~ /^duvaline [^(].*--by-character$/ && $1 !~ /-j / { print $1 "," $2 * 1000 }' "$f"
    done | awk -F, '{ label[NR] = $1; wall[NR] = $2; if ($1 == "duvaline gb2big --by-character") base = $2 }
        END { for (i = 1; i <= NR; ++i)
                  printf "| `%s` | %.1f | %s |\n", label[i], wall[i], base ? sprintf("%.2f", wall[i] / base) : "-" }'
}

{
    echo "Inputs: $(size_of "$tmp/gb") of GB2312 (fortunes-zh, repeated), its Big5 conversion"
    echo "($(size_of "$tmp/big5")), $(size_of "$tmp/utf8") of simplified and $(size_of "$tmp/utf8t") of traditional"
    echo "UTF-8; $(size_of "$tmp/utf8.small") of UTF-8 for opencc."
    [[ -n $other ]] && echo "duvaline (other): $other"
    echo "duvaline: $duvaline"
    echo "Load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors."
} | tee "$results/summary.md"

cd "$tmp"
run_roads "" "${BENCH_RUNS:-15}" "${size_mb}MB"
for to in null file pipe; do
    rows=("duvaline --utf8 gb2big" "$duvaline --utf8 gb2big < utf8.small")
    [[ -n $other ]] && rows+=("duvaline (other) --utf8 gb2big" "$other --utf8 gb2big < utf8.small")
    group "opencc-4MB-$to" $to 5 "cat" "cat < utf8.small" "${rows[@]}" \
        "duvaline -j 1 --utf8 gb2big" "$duvaline -j 1 --utf8 gb2big < utf8.small" \
        "opencc -c s2tw" "opencc -c s2tw < utf8.small"
done
if [[ ${BENCH_1GB:-0} == 1 ]]; then
    make_inputs $((1024 * mb)) ".1g"
    run_roads ".1g" "${BENCH_1GB_RUNS:-3}" "1GB"
    rm -f "$tmp"/*.1g
fi

# Start-up: a 1 KB file, a thousand times.
rows=("duvaline gb2big" "$duvaline gb2big < small.gb")
[[ -n $other ]] && rows+=("duvaline (other) gb2big" "$other gb2big < small.gb")
group "startup-1KB" null 1000 "cat" "cat < small.gb" "${rows[@]}" \
    "duvaline gb2big --by-character" "$duvaline gb2big --by-character < small.gb" \
    "duvaline gb2big --to utf-8" "$duvaline gb2big --to utf-8 < small.gb" \
    "duvaline gb2big --by-character --to utf-8" "$duvaline gb2big --by-character --to utf-8 < small.gb" \
    "duvaline gb2big --to utf-16le" "$duvaline gb2big --to utf-16le < small.gb" \
    "duvaline check" "$duvaline check < small.gb" \
    "autob5" "autob5 -i gb -o big5 < small.gb"

{
    for f in "$results"/*.csv; do table "$(basename "$f" .csv)"; done
    by_character "${size_mb}MB"
    if [[ ${BENCH_1GB:-0} == 1 ]]; then by_character 1GB; fi
} | tee -a "$results/summary.md"
# The roads at a glance: the ratios of every group in three tables a size.
sizes=("${size_mb}MB")
[[ ${BENCH_1GB:-0} == 1 ]] && sizes+=(1GB)
python3 "$here/road_table.py" "$results" "${sizes[@]}" | tee "$results/roads.md"

# Peak resident memory in KB of a command reading standard input.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
# 1 GB as 16 times the 64 MB text, through a pipe.
repeat_to "$tmp/sample.gb" $((64 * mb)) gb64
"$duvaline" gb2big <gb64 >big5_64 2>/dev/null
repeat_to "$tmp/sample.utf8" $((64 * mb)) utf8_64
sixteen() { for ((k = 0; k < 16; ++k)); do cat "$1"; done; }
# peak_row LABEL INPUT64 ARGS...
peak_row() {
    local label=$1 input=$2
    shift 2
    echo "| $label | $(peak "$duvaline" "$@" <"$input") | $(sixteen "$input" | peak "$duvaline" "$@") |"
}
{
    echo
    echo "Peak memory (maximum resident set, KB; 1 GB through a pipe)"
    echo
    echo "| command | 64 MB | 1 GB |"
    echo "|---|---|---|"
    peak_row "duvaline gb2big" gb64 gb2big
    peak_row "duvaline big2gb" big5_64 big2gb
    peak_row "duvaline check" gb64 check
    peak_row "duvaline --utf8 gb2big" utf8_64 --utf8 gb2big
    peak_row "duvaline gb2big --to utf-8" gb64 gb2big --to utf-8
    echo "| autob5 | $(peak autob5 -i gb -o big5 <gb64) | - |"
    echo "| iconv GB2312 -> BIG5 | $(peak iconv -c -f GB2312 -t BIG5 <gb64) | - |"
    echo "| cat | $(peak cat <gb64) | - |"
    rm -f big5_64 utf8_64 gb64
} | tee -a "$results/summary.md"
echo
echo "compare.sh: results in $results"
