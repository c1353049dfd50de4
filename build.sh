#!/usr/bin/env bash
# ./build.sh demo | test [--sanitize | --tsan | --scalar] | tabforge | tables | bench | fuzz [TARGET...] | cross
#            | format
# Installs the Debian packages the project needs when any is missing, builds
# into build/ (Release with debug info), then runs what was asked for.
#   demo, tabforge   open the window; without a display, run it on a virtual
#                    one, save a picture of it (build/demo.png,
#                    build/tabforge.png) and say how to see it live.
#   test --sanitize  builds everything with AddressSanitizer and
#                    UndefinedBehaviorSanitizer in build-asan/ and runs the
#                    suite there, stopping at the first report.
#   test --tsan      the same with ThreadSanitizer in build-tsan/, without
#                    the windows (single-threaded, and Qt is not built for it).
#   test --scalar    builds everything with the conversion scanners in plain
#                    C++ (DUVALINE_SIMD=OFF) in build-scalar/ and runs the
#                    suite there.
#   tables           makes Resource/GB.TXT, BIG5.TXT and the DAT files again
#                    from their public sources and checks they are the
#                    committed ones.
#   fuzz             builds the libFuzzer targets of tests/fuzz with clang in
#                    build-fuzz/ and runs each (or the TARGETs named) for
#                    FUZZ_SECONDS (30) seconds.
#   cross            builds the core libraries and their tests for aarch64
#                    (tests/core) in build-aarch64/ and runs them under
#                    qemu-user.
#   format           checks, without building or changing anything, that the
#                    tracked C++ sources follow .clang-format as clang-format
#                    14 (Debian's clang-format package) lays them out, and
#                    names the files that differ.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    echo "usage: ./build.sh demo|test [--sanitize|--tsan|--scalar]|tabforge|tables|bench|fuzz [TARGET...]|cross|format" >&2
    exit 2
}
[[ $# -ge 1 ]] || usage
what=$1
shift

sanitize=0
tsan=0
scalar=0
fuzz_targets=()
case $what in
    test)
        for arg in "$@"; do
            case $arg in
                --sanitize) sanitize=1 ;;
                --tsan) tsan=1 ;;
                --scalar) scalar=1 ;;
                *) usage ;;
            esac
        done
        [[ $((sanitize + tsan + scalar)) -gt 1 ]] && usage
        ;;
    fuzz) fuzz_targets=("$@") ;;
esac

have_display=0
[[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] && have_display=1

# Packages for building and testing, and the extra ones each job needs.
base_pkgs=(cmake g++ make pkg-config libgtest-dev libgmock-dev libicu-dev qt6-base-dev fonts-wqy-microhei dpkg-dev file)
# The public data the generated files are made from: the tests regenerate
# them and compare, and ./build.sh tables remakes the code tables.
source_pkgs=(python3-icu unicode-data opencc libopencc-data python3-jieba libreoffice-help-zh-cn libreoffice-help-zh-tw
    libreoffice-help-ja libreoffice-help-ko libreoffice-help-ru libreoffice-help-de libreoffice-help-fr libreoffice-help-es)
# The Python module, its tests and the Dask example.
python_pkgs=(python3-dev pybind11-dev python3-pytest python3-dask python3-distributed python3-venv python3-setuptools python3-wheel)
case $what in
    demo | tabforge) pkgs=("${base_pkgs[@]}") ;;
    test) pkgs=("${base_pkgs[@]}" "${source_pkgs[@]}" "${python_pkgs[@]}" lintian) ;;
    bench) pkgs=("${base_pkgs[@]}" "${python_pkgs[@]}" libbenchmark-dev fortunes-zh hyperfine zh-autoconvert opencc time
                 uchardet enca python3-chardet python3-charset-normalizer) ;;
    fuzz) pkgs=(cmake make clang libclang-rt-14-dev) ;;
    cross) pkgs=(cmake make g++-aarch64-linux-gnu qemu-user googletest) ;;
    tables) pkgs=("${base_pkgs[@]}" "${source_pkgs[@]}") ;;
    format) pkgs=(clang-format git) ;;
    *) usage ;;
esac
# A virtual display and a camera for the windows when there is no display,
# and for the test of that path.
window_shot_pkgs=(xvfb xauth x11-utils imagemagick)
case $what in
    demo | tabforge) [[ $have_display -eq 1 ]] || pkgs+=("${window_shot_pkgs[@]}") ;;
    test) pkgs+=("${window_shot_pkgs[@]}") ;;
esac
# The runtimes of g++'s sanitizers.
[[ $sanitize -eq 1 ]] && pkgs+=(libasan8 libubsan1)
[[ $tsan -eq 1 ]] && pkgs+=(libtsan2)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [[ ${#missing[@]} -eq 0 ]] && return
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        if ! command -v sudo >/dev/null 2>&1; then
            {
                echo "build.sh: these Debian packages are missing: ${missing[*]}"
                echo "build.sh: there is no sudo here to install them with; as root (su -), run:"
                echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
                echo "then run ./build.sh $what again."
            } >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "build.sh: installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
install_missing "${pkgs[@]}"

if [[ $what == format ]]; then
    version=$(clang-format --version)
    if [[ $version != *" version 14."* ]]; then
        echo "build.sh: the layout is clang-format 14's; this is $version" >&2
        exit 2
    fi
    if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        echo "build.sh: format checks the files git tracks, and this is no git checkout" >&2
        exit 2
    fi
    mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
    differ=()
    for f in "${sources[@]}"; do
        clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || differ+=("$f")
    done
    if [[ ${#differ[@]} -gt 0 ]]; then
        printf '%s\n' "${differ[@]}" >&2
        echo "build.sh: ${#differ[@]} of ${#sources[@]} C++ files (above) differ from .clang-format;" >&2
        echo "'clang-format --dry-run FILE' shows where, 'clang-format -i FILE' lays FILE out again" >&2
        exit 1
    fi
    echo "build.sh: all ${#sources[@]} C++ files follow .clang-format"
    exit 0
fi

build_dir=build
cmake_args=(-S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[[ $what == bench ]] && cmake_args+=(-DDUVALINE_BENCH=ON)
# The tests and the benchmarks need the Python module: a missing piece stops
# the build rather than leaving the module out.
python_arg=()
[[ $what == test || $what == bench ]] && python_arg=(-DDUVALINE_PYTHON=ON)
cmake_args+=("${python_arg[@]}")
# Likewise the tests for ./build.sh test, and the windows it opens.
[[ $what == test ]] && cmake_args+=(-DDUVALINE_TESTS=ON)
[[ $what == demo || $what == tabforge ]] && cmake_args+=(-DDUVALINE_GUI=ON)
if [[ $sanitize -eq 1 ]]; then
    build_dir=build-asan
    sanitize_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    cmake_args=(-S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${python_arg[@]}"
        "-DCMAKE_CXX_FLAGS=$sanitize_flags" "-DCMAKE_EXE_LINKER_FLAGS=$sanitize_flags")
    # Projects that tests configure and build themselves (the installed
    # package's consumer) take the same flags from the environment.
    export CXXFLAGS="$sanitize_flags" LDFLAGS="$sanitize_flags"
    # Halt at the first report, during the build's test discovery too.
    export ASAN_OPTIONS=halt_on_error=1
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
fi
if [[ $tsan -eq 1 ]]; then
    build_dir=build-tsan
    tsan_flags="-fsanitize=thread -fno-omit-frame-pointer"
    cmake_args=(-S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUVALINE_GUI=OFF "${python_arg[@]}"
        "-DCMAKE_CXX_FLAGS=$tsan_flags" "-DCMAKE_EXE_LINKER_FLAGS=$tsan_flags" "-DCMAKE_SHARED_LINKER_FLAGS=$tsan_flags")
    export CXXFLAGS="$tsan_flags" LDFLAGS="$tsan_flags"
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
fi
if [[ $scalar -eq 1 ]]; then
    build_dir=build-scalar
    cmake_args=(-S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUVALINE_SIMD=OFF)
fi
if [[ $what == cross ]]; then
    build_dir=build-aarch64
    cmake_args=(-S tests/core -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
        "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchain-aarch64-linux-gnu.cmake")
fi
if [[ $what == fuzz ]]; then
    build_dir=build-fuzz
    cmake_args=(-S tests/fuzz -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++)
fi
cmake "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

# run_window PROGRAM TITLE NAME: opens the window on the display, or, with
# none, takes a picture of it on a virtual one and says how to see it live.
run_window() {
    [[ $have_display -eq 1 ]] && exec "$1"
    local png=$build_dir/$3.png
    docs/window_shot.sh "$1" "$2" "$png"
    cat <<EOF
build.sh: there is no display here, so $1 ran on a virtual one;
a picture of its window is in $png. To use the window itself, run
./build.sh $what again where there is a display:
  - in a desktop session on this machine, or
  - from a machine with a display, over ssh -X (the server needs
    "X11Forwarding yes" in sshd_config, and xauth, which build.sh installs).
EOF
}

case $what in
    test)
        cd "$build_dir"
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)"
        ;;
    cross)
        cd "$build_dir"
        ctest --output-on-failure -j "$(nproc)"
        ;;
    demo) run_window "$build_dir/demo/Demo" Duvaline demo ;;
    tabforge) run_window "$build_dir/Resource/Tabforge" Tabforge tabforge ;;
    tables)
        # The text sources from ICU, Unihan and OpenCC, then the DAT files
        # from the text sources, both into Resource/.
        /usr/bin/python3 tools/make_tables.py
        cmake --build "$build_dir" --target tabforge_tables
        tables=(Resource/GB.TXT Resource/BIG5.TXT Resource/GB.DAT Resource/BIG5.DAT)
        if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
            echo "build.sh: made ${tables[*]}; this is no git checkout, so there is nothing to compare them with"
        elif git diff --quiet HEAD -- "${tables[@]}"; then
            echo "build.sh: made ${tables[*]} again; they are exactly the committed ones"
        else
            git diff --stat HEAD -- "${tables[@]}"
            echo "build.sh: the tables made now differ from the committed ones (above): if tools/make_tables.py or" >&2
            echo "the data it reads has changed, review 'git diff Resource/' and commit them; else" >&2
            echo "'git checkout HEAD -- Resource/' puts the committed ones back" >&2
            exit 1
        fi
        ;;
    fuzz)
        exec tests/fuzz/run.sh "$build_dir" "${fuzz_targets[@]}"
        ;;
    bench)
        for b in "$build_dir"/bench/bench_*; do
            [[ -x $b ]] && "$b"
        done
        if [[ -x bench/compare.sh ]]; then bench/compare.sh "$build_dir"; fi
        if [[ -x bench/python.sh ]]; then bench/python.sh "$build_dir"; fi
        ;;
esac
