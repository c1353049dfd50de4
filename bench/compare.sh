#!/usr/bin/env bash
# bench/compare.sh BUILD_DIR
#
# duvaline side by side with tools that do related jobs, on Chinese text from
# Debian's fortunes-zh:
#   gb2big         vs autob5 (zh-autoconvert), iconv GB2312 -> BIG5, cat
#   big2gb         vs autogb, iconv BIG5 -> GB2312, cat (on duvaline's Big5 output)
#   --utf8 gb2big  vs opencc -c s2tw, cat (a smaller input: opencc is slow)
# iconv changes the encoding only and is a floor, not a competitor; it runs
# with -c so that characters the other set lacks don't stop it. cat is the
# cost of reading and writing alone. Every command reads standard input and
# writes its output to a file; gb2big once more with the output to /dev/null
# and through a pipe. Then the peak memory of each
# mode for 64 MB and 1 GB of input (the 1 GB streamed through a pipe).
#
# Needs: hyperfine zh-autoconvert opencc fortunes-zh time (for /usr/bin/time).
# Results (hyperfine's Markdown and CSV, the memory table, the summary) go to
# BUILD_DIR/bench/compare/.
set -euo pipefail

build=$(cd "${1:?usage: bench/compare.sh BUILD_DIR}" && pwd)
duvaline=$build/cli/duvaline
results=$build/bench/compare
[[ -x $duvaline ]] || { echo "compare.sh: $duvaline not built" >&2; exit 1; }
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

# Whole copies of the sample up to at least `size` bytes, then cut back to
# the last line end within `size` (a newline never sits inside a pair).
repeat_to() {
    local sample=$1 size=$2 out=$3
    local copies=$(( size / $(stat -c %s "$sample") + 1 ))
    for ((k = 0; k < copies; ++k)); do cat "$sample"; done | head -c "$size" | head -n -1 >"$out" || true
}

mb=$((1 << 20))
cat "${sources[@]}" | iconv -c -f UTF-8 -t GB2312 >"$tmp/sample.gb"
repeat_to "$tmp/sample.gb" $((64 * mb)) "$tmp/gb"
"$duvaline" gb2big <"$tmp/gb" >"$tmp/big5"
repeat_to "$tmp/sample.gb" $((4 * mb)) "$tmp/gb.small"
iconv -f GB2312 -t UTF-8 <"$tmp/gb.small" >"$tmp/utf8.small"

size_of() { awk -v n="$(stat -c %s "$1")" 'BEGIN { printf "%.1f MB", n / 1048576 }'; }

# One hyperfine run over a group: group NAME RUNS (LABEL COMMAND)...; the
# first command is duvaline's. Extra hyperfine options in $hyperfine_extra.
hyperfine_extra=()
group() {
    local name=$1 runs=$2
    shift 2
    local args=("${hyperfine_extra[@]}")
    while [[ $# -gt 0 ]]; do
        args+=(-n "$1" "$2")
        shift 2
    done
    echo
    echo "== $name"
    hyperfine --warmup 2 --min-runs "$runs" --export-markdown "$results/$name.md" --export-csv "$results/$name.csv" \
        "${args[@]}" >"$results/$name.log" 2>&1
    cat "$results/$name.md"
}

# For each other command of a group, how duvaline's mean time compares.
ratios() {
    awk -F, 'NR == 2 { mine = $2; name = $1 }
             NR > 2 { r = $2 / mine
                      if (r >= 1) printf "  %s is %.2fx faster than %s\n", name, r, $1
                      else printf "  %s takes %.2fx the time of %s\n", name, 1 / r, $1 }' "$results/$1.csv"
}

{
    echo "Inputs: $(size_of "$tmp/gb") of GB2312 (fortunes-zh, repeated), its Big5 conversion"
    echo "$(size_of "$tmp/big5"), and $(size_of "$tmp/utf8.small") of UTF-8 (4 MB of the GB2312 text) for opencc."
} | tee "$results/summary.txt"

cd "$tmp"
group gb2big 15 \
    "duvaline gb2big" "$duvaline gb2big < gb > out" \
    "autob5" "autob5 -i gb -o big5 < gb > out" \
    "iconv -c -f GB2312 -t BIG5" "iconv -c -f GB2312 -t BIG5 < gb > out" \
    "cat" "cat < gb > out"
group big2gb 15 \
    "duvaline big2gb" "$duvaline big2gb < big5 > out" \
    "autogb" "autogb -i big5 -o gb < big5 > out" \
    "iconv -c -f BIG5 -t GB2312" "iconv -c -f BIG5 -t GB2312 < big5 > out" \
    "cat" "cat < big5 > out"
group utf8 5 \
    "duvaline --utf8 gb2big" "$duvaline --utf8 gb2big < utf8.small > out" \
    "opencc -c s2tw" "opencc -c s2tw < utf8.small > out" \
    "cat" "cat < utf8.small > out"
# gb2big with nothing to write (/dev/null, hyperfine's default), and through
# a pipe as in a pipeline (hyperfine reads the output).
group gb2big-devnull 15 \
    "duvaline gb2big" "$duvaline gb2big < gb" \
    "autob5" "autob5 -i gb -o big5 < gb" \
    "iconv -c -f GB2312 -t BIG5" "iconv -c -f GB2312 -t BIG5 < gb" \
    "cat" "cat < gb"
hyperfine_extra=(--output=pipe)
group gb2big-pipe 15 \
    "duvaline gb2big" "$duvaline gb2big < gb" \
    "autob5" "autob5 -i gb -o big5 < gb" \
    "iconv -c -f GB2312 -t BIG5" "iconv -c -f GB2312 -t BIG5 < gb" \
    "cat" "cat < gb"
hyperfine_extra=()
rm -f out

# Peak resident memory in KB of a command reading standard input.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
# 1 GB as 16 times the 64 MB file, through a pipe.
gigabyte() { for ((k = 0; k < 16; ++k)); do cat "$tmp/gb"; done; }

{
    echo
    echo "== ratios (mean times)"
    for g in gb2big big2gb utf8 gb2big-devnull gb2big-pipe; do
        echo " $g:"
        ratios $g
    done
    echo
    echo "== peak memory (maximum resident set, KB)"
    printf "%-28s %10s %10s\n" command "64 MB" "1 GB"
    printf "%-28s %10s %10s\n" "duvaline gb2big" "$(peak "$duvaline" gb2big <gb)" \
        "$(gigabyte | peak "$duvaline" gb2big)"
    printf "%-28s %10s %10s\n" "duvaline big2gb" "$(peak "$duvaline" big2gb <big5)" \
        "$(gigabyte | "$duvaline" gb2big | peak "$duvaline" big2gb)"
    printf "%-28s %10s %10s\n" "duvaline check" "$(peak "$duvaline" check <gb)" \
        "$(gigabyte | peak "$duvaline" check)"
    printf "%-28s %10s %10s\n" "duvaline --utf8 gb2big" \
        "$(iconv -f GB2312 -t UTF-8 <gb >utf8 && peak "$duvaline" --utf8 gb2big <utf8)" \
        "$(for ((k = 0; k < 12; ++k)); do cat utf8; done | peak "$duvaline" --utf8 gb2big)"
    rm -f utf8
    printf "%-28s %10s %10s\n" "autob5" "$(peak autob5 -i gb -o big5 <gb)" "-"
    printf "%-28s %10s %10s\n" "iconv GB2312 -> BIG5" "$(peak iconv -c -f GB2312 -t BIG5 <gb)" "-"
    printf "%-28s %10s %10s\n" "cat" "$(peak cat <gb)" "-"
} | tee -a "$results/summary.txt"
echo
echo "compare.sh: results in $results"
