#!/usr/bin/env bash
# docs/screenshots.sh [build dir]: remakes docs/demo.png and docs/tabforge.png
# from the built programs, each on a virtual display of its own (see
# window_shot.sh: xvfb, xauth, x11-utils, imagemagick; the CJK font
# fonts-wqy-microhei).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

docs/window_shot.sh "$build/demo/Demo" Duvaline docs/demo.png
docs/window_shot.sh "$build/Resource/Tabforge" Tabforge docs/tabforge.png
