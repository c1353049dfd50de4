#!/usr/bin/env bash
# ./build.sh demo | test [--sanitize | --scalar] | tabforge | bench | fuzz [TARGET...] | cross
# Installs the Debian packages the project needs when any is missing, builds
# into build/ (Release with debug info), then runs what was asked for.
#   test --sanitize  builds everything with AddressSanitizer and
#                    UndefinedBehaviorSanitizer in build-asan/ and runs the
#                    suite there, stopping at the first report.
#   test --scalar    builds everything with the conversion scanners in plain
#                    C++ (DUVALINE_SIMD=OFF) in build-scalar/ and runs the
#                    suite there.
#   cross            builds the core libraries and their tests for aarch64
#                    (tests/core) in build-aarch64/ and runs them under
#                    qemu-user.
#   fuzz             builds the libFuzzer targets of tests/fuzz with clang in
#                    build-fuzz/ and runs each for FUZZ_SECONDS (30) seconds.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    echo "usage: ./build.sh demo|test [--sanitize|--scalar]|tabforge|bench|fuzz [TARGET...]|cross" >&2
    exit 2
}
[[ $# -ge 1 ]] || usage
what=$1
shift

sanitize=0
scalar=0
fuzz_targets=()
case $what in
    test)
        for arg in "$@"; do
            case $arg in
                --sanitize) sanitize=1 ;;
                --scalar) scalar=1 ;;
                *) usage ;;
            esac
        done
        [[ $sanitize -eq 1 && $scalar -eq 1 ]] && usage
        ;;
    fuzz) fuzz_targets=("$@") ;;
esac

# Packages for building and testing, and the extra ones each job needs.
base_pkgs=(cmake g++ make pkg-config libgtest-dev libgmock-dev libicu-dev qt6-base-dev fonts-wqy-microhei)
case $what in
    demo | tabforge | test) pkgs=("${base_pkgs[@]}") ;;
    bench) pkgs=("${base_pkgs[@]}" libbenchmark-dev fortunes-zh hyperfine zh-autoconvert opencc time) ;;
    fuzz) pkgs=(cmake make clang libclang-rt-14-dev) ;;
    cross) pkgs=(cmake make g++-aarch64-linux-gnu qemu-user googletest) ;;
    *) usage ;;
esac
# The runtimes of g++'s sanitizers.
[[ $sanitize -eq 1 ]] && pkgs+=(libasan8 libubsan1)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [[ ${#missing[@]} -eq 0 ]] && return
    echo "build.sh: installing ${missing[*]}"
    local sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
install_missing "${pkgs[@]}"

build_dir=build
cmake_args=(-S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[[ $what == bench ]] && cmake_args+=(-DDUVALINE_BENCH=ON)
if [[ $sanitize -eq 1 ]]; then
    build_dir=build-asan
    sanitize_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    cmake_args=(-S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
        "-DCMAKE_CXX_FLAGS=$sanitize_flags" "-DCMAKE_EXE_LINKER_FLAGS=$sanitize_flags")
    # Projects that tests configure and build themselves (the installed
    # package's consumer) take the same flags from the environment.
    export CXXFLAGS="$sanitize_flags" LDFLAGS="$sanitize_flags"
    # Halt at the first report, during the build's test discovery too.
    export ASAN_OPTIONS=halt_on_error=1
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
fi
if [[ $what == fuzz ]]; then
    build_dir=build-fuzz
    cmake_args=(-S tests/fuzz -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++)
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
cmake "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

need_display() {
    if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
        echo "build.sh: no display to open the window on; run it under a virtual one, e.g. xvfb-run ./build.sh $what" >&2
        exit 1
    fi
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
    demo)
        need_display
        exec "$build_dir/demo/Demo"
        ;;
    tabforge)
        need_display
        exec "$build_dir/Resource/Tabforge"
        ;;
    fuzz)
        exec tests/fuzz/run.sh "$build_dir" "${fuzz_targets[@]}"
        ;;
    bench)
        for b in "$build_dir"/bench/bench_*; do
            [[ -x $b ]] && "$b"
        done
        if [[ -x bench/compare.sh ]]; then bench/compare.sh "$build_dir"; fi
        ;;
esac
