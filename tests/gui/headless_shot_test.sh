#!/usr/bin/env bash
# tests/gui/headless_shot_test.sh PROGRAM TITLE PNG
# What `./build.sh demo` does without a display: docs/window_shot.sh runs
# the program on a virtual display and must leave a PNG picture of its
# window. Exits 77 (skipped) when the tools for that are not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
png=$3
rm -f "$png"
status=0
"$here/../../docs/window_shot.sh" "$1" "$2" "$png" || status=$?
[[ $status -eq 0 ]] || exit "$status"
[[ -s $png ]] || { echo "no picture in $png" >&2; exit 1; }
signature=$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')
[[ $signature == 89504e470d0a1a0a ]] || { echo "$png is not a PNG file (starts $signature)" >&2; exit 1; }
echo "$png: $(stat -c %s "$png") bytes"
