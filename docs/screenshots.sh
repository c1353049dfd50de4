#!/usr/bin/env bash
# docs/screenshots.sh [build dir]: remakes docs/demo.png and docs/tabforge.png
# from the built programs on a virtual display (needs xvfb, x11-utils and
# imagemagick; the CJK font fonts-wqy-microhei).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

if [[ -z ${DUVALINE_SHOT_DISPLAY:-} ]]; then
    DUVALINE_SHOT_DISPLAY=1 exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$build"
fi

# shot <program> <window title> <png>: the window's client area, once mapped.
shot() {
    "$1" &
    local pid=$! id=
    for _ in $(seq 100); do
        id=$(xwininfo -name "$2" 2>/dev/null | awk '/Window id:/ {print $4}') && [[ -n $id ]] && break
        sleep 0.1
    done
    sleep 1  # let the first paint finish
    import -window "$id" "$3"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

shot "$build/demo/Demo" Duvaline docs/demo.png
shot "$build/Resource/Tabforge" Tabforge docs/tabforge.png
