#!/bin/bash
# Installs what is missing, builds everything and runs every test; windows open under
# Xvfb. The last line is ctest's summary.
#   ./test.sh              the whole suite
#   ./test.sh --sanitize   the whole suite built with ASan and UBSan (its own build folder)
#   ./test.sh -L unit      further arguments go to ctest
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build-tests"
extra=()
if [ "${1:-}" = "--sanitize" ]; then
    shift
    build="$root/build-sanitize"
    extra+=(-DZORVI_SANITIZE=ON)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
cmake --build "$build"
runtime="$(mktemp -d /tmp/zorvi-xdg-XXXXXX)"
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
export QT_QPA_PLATFORM=xcb
jobs="$(nproc)"
cd "$build"
set +e
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --output-on-failure -j "$jobs" --timeout 300 "$@" 2>&1 | tee "$build/ctest.log"
status=${PIPESTATUS[0]}
set -e
# ctest's own summary is the last line printed.
summary="$(grep -E '^[0-9]+% tests passed' "$build/ctest.log" | tail -1 || true)"
[ -n "$summary" ] && echo "$summary"
exit "$status"
