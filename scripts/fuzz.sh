#!/bin/bash
# Builds the libFuzzer targets (build-fuzz, clang-14, ASan + UBSan) and runs each for
# SECONDS (default 30) on a copy of its seed corpus, with the recorded findings added so
# that a fault once found stays fixed. Exits non-zero when any target finds something;
# the input that did it is kept in build-fuzz/findings/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
shift || true
build="$root/build-fuzz"

# Target and its largest input in bytes (the kMaxInput of its source).
declare -A max_len=(
    [fuzz_subtitles]=65536 [fuzz_ini]=65536 [fuzz_language]=65536
    [fuzz_lirc]=16384 [fuzz_avifix]=65536 [fuzz_cmdline]=4096
)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_subtitles fuzz_ini fuzz_language fuzz_lirc fuzz_avifix fuzz_cmdline)

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DZORVI_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]}"

work="$(mktemp -d "${TMPDIR:-/tmp}/zorvi-fuzz-XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The targets' scratch folders go there too (on /dev/shm when it exists: they write a file
# for every input), so that an aborted target leaves nothing behind.
scratch="$work"
[ -d /dev/shm ] && scratch="$(mktemp -d /dev/shm/zorvi-fuzz-XXXXXX)"
trap 'rm -rf "$work" "$scratch"' EXIT
mkdir -p "$build/findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

failed=()
for t in "${targets[@]}"; do
    corpus="$work/$t"
    mkdir -p "$corpus"
    cp "$root/fuzz/corpus/$t/"* "$corpus/"
    # Reproducers of earlier findings: they must pass now.
    if compgen -G "$root/fuzz/findings/$t-*" >/dev/null; then
        cp "$root/fuzz/findings/$t-"* "$corpus/"
    fi
    log="$build/findings/$t.log"
    echo "== $t: ${seconds}s"
    set +e
    (cd "$work" && TMPDIR="$scratch" "$build/fuzz/$t" "$corpus" \
        -dict="$root/fuzz/dict/$t.dict" -max_len="${max_len[$t]}" \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -artifact_prefix="$build/findings/$t-" -print_final_stats=1) >"$log" 2>&1
    status=$?
    set -e
    grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$log" | sed 's/^/   /' || true
    if [ $status -ne 0 ]; then
        echo "   FINDING (exit $status), see $log:"
        grep -E 'property broken|ERROR: |SUMMARY|runtime error' -A3 "$log" | head -20 | sed 's/^/   /'
        failed+=("$t")
    fi
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: findings in ${failed[*]}"
    exit 1
fi
echo "fuzz: no findings in ${#targets[@]} targets"
