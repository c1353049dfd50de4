#!/usr/bin/env bash
# tests/fuzz/run.sh BUILD_DIR [TARGET...]
# Runs each libFuzzer target built in BUILD_DIR (all those listed in
# BUILD_DIR/fuzz_targets.txt by default) for FUZZ_SECONDS seconds (30 unless
# set), starting from its seeds in tests/fuzz/corpus/<target>/. A TARGET may
# leave out its fuzz_ prefix; a wrong one is answered with the list (exit 2).
# New corpus entries go to a temporary directory, never into the repository;
# a failing input is kept as BUILD_DIR/fuzz-artifacts/<target>/crash-... (or
# leak-, timeout-, oom-). Prints each target's final libFuzzer statistics;
# exits 1 naming every target that failed and its input.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[[ $# -ge 1 ]] || { echo "usage: tests/fuzz/run.sh BUILD_DIR [TARGET...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
seconds=${FUZZ_SECONDS:-30}
[[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 ]] || { echo "run.sh: FUZZ_SECONDS must be a positive number of seconds, not '$seconds'" >&2; exit 2; }

# The targets this build has; a TARGET may leave out the fuzz_ prefix.
mapfile -t known < <(grep -v '^$' "$build/fuzz_targets.txt")
if [[ $# -gt 0 ]]; then
    targets=()
    for name in "$@"; do
        found=
        for k in "${known[@]}"; do
            [[ $name == "$k" || fuzz_$name == "$k" ]] && found=$k
        done
        if [[ -z $found ]]; then
            echo "run.sh: there is no fuzz target '$name'; the targets are: ${known[*]}" >&2
            exit 2
        fi
        targets+=("$found")
    done
else
    targets=("${known[@]}")
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

work=$(mktemp -d "${TMPDIR:-/tmp}/duvaline-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=()
for t in "${targets[@]}"; do
    bin=$build/$t
    if [[ ! -x $bin ]]; then
        echo "run.sh: no fuzz target $t in $build" >&2
        failed+=("$t (not built)")
        continue
    fi
    seeds=$here/corpus/$t
    artifacts=$build/fuzz-artifacts/$t
    rm -rf "$artifacts"
    mkdir -p "$artifacts" "$work/$t"
    log=$work/$t.log
    echo "== $t: ${seconds} s"
    args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -artifact_prefix="$artifacts/" "$work/$t")
    [[ -d $seeds ]] && args+=("$seeds")
    # Files a target makes go to this run's directory: libFuzzer ends a run
    # without the exit handlers that would remove them.
    mkdir -p "$work/tmp-$t"
    status=0
    TMPDIR=$work/tmp-$t "$bin" "${args[@]}" >"$log" 2>&1 || status=$?
    grep -E '^(stat::|Done )' "$log" || true
    found=$(find "$artifacts" -type f | sort)
    if [[ $status -ne 0 || -n $found ]]; then
        echo "-- $t failed (exit $status):"
        grep -E -A1 'property broken|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' "$log" | head -n 20 || true
        echo "-- the end of its log:"
        tail -n 30 "$log"
        if [[ -n $found ]]; then
            while IFS= read -r f; do failed+=("$t: $f"); done <<<"$found"
        else
            failed+=("$t (exit $status, no input saved)")
        fi
    fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "fuzzing found failures:" >&2
    printf '  %s\n' "${failed[@]}" >&2
    echo "replay one with: $build/<target> <file>" >&2
    exit 1
fi
echo "fuzzing: no failures in ${#targets[@]} targets"
