#!/usr/bin/env bash
# docs/window_shot.sh PROGRAM TITLE PNG
# Runs PROGRAM on a virtual X display of its own (Xvfb, through xvfb-run),
# waits until its window named TITLE is up and painted, saves that window
# (its client area) as the PNG file PNG, then ends the program; the display
# goes with it. Needs xvfb, xauth, x11-utils and imagemagick: exits 77
# naming what is missing, 1 when the window doesn't show, 2 on wrong
# arguments.
set -euo pipefail

if [[ $# -ne 3 ]]; then
    echo "usage: docs/window_shot.sh PROGRAM TITLE PNG" >&2
    exit 2
fi
program=$1 title=$2 png=$3

if [[ -z ${DUVALINE_SHOT_DISPLAY:-} ]]; then
    missing=()
    command -v xvfb-run >/dev/null || missing+=("xvfb-run (package xvfb)")
    command -v xauth >/dev/null || missing+=("xauth (package xauth)")
    command -v xwininfo >/dev/null || missing+=("xwininfo (package x11-utils)")
    command -v import >/dev/null || missing+=("import (package imagemagick)")
    if [[ ${#missing[@]} -gt 0 ]]; then
        list=$(printf '%s, ' "${missing[@]}")
        echo "window_shot.sh: cannot take a screenshot without ${list%, }" >&2
        exit 77
    fi
    [[ -x $program ]] || { echo "window_shot.sh: no program $program" >&2; exit 1; }
    DUVALINE_SHOT_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

# On the virtual display. The picture goes to a file beside PNG first, so
# that a failed run leaves no half picture under its name.
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
part=$(mktemp "$(dirname "$png")/.window_shot.XXXXXX.png")
log=$(mktemp)
"$program" >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -f "$part" "$log"' EXIT
fail() {
    echo "window_shot.sh: $1" >&2
    [[ -s $log ]] && sed 's/^/  /' "$log" >&2
    exit 1
}

id=
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || fail "$program ended before its window showed; it said:"
    id=$(xwininfo -name "$title" 2>/dev/null | awk '/Window id:/ {print $4}') || true
    [[ -n $id && $(xwininfo -id "$id" 2>/dev/null) == *IsViewable* ]] && break
    id=
    sleep 0.1
done
[[ -n $id ]] || fail "no window named '$title' showed within 10 s"
sleep 0.5 # the first paint follows the window's mapping
import -window "$id" "$part" || fail "could not take the picture of window $id"
chmod "$(printf '%o' $((0666 & ~$(umask))))" "$part" # mktemp made it private
mv "$part" "$png"
