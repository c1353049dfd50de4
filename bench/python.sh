#!/usr/bin/env bash
# bench/python.sh BUILD_DIR [bench_python.py options]
#
# The Python module's figures (bench/bench_python.py): one call's cost, the
# throughput against OpenCC's library and command, threads, and the Dask
# example with 1, 2 and 4 local workers. Runs the module built in BUILD_DIR
# with the interpreter it was built for; the tables go to standard output and
# to BUILD_DIR/bench/python.md.
set -euo pipefail

build=$(cd "${1:?usage: bench/python.sh BUILD_DIR}" && pwd)
shift
package=$build/python
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -d $package/duvaline ]] || { echo "python.sh: the Python module is not built in $build" >&2; exit 1; }
[[ -x $python ]] || { echo "python.sh: $build/CMakeCache.txt names no Python interpreter" >&2; exit 1; }
mkdir -p "$build/bench"
PYTHONPATH=$package "$python" "$(dirname "$0")/bench_python.py" --command "$build/cli/duvaline" "$@" |
    tee "$build/bench/python.md"
