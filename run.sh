#!/bin/bash
# Installs what is missing, builds and starts Zorvi Film Player.
# Without arguments it opens the demo film with its subtitles.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zorvi-film-player demo language_file
if [ $# -eq 0 ]; then
    set -- "$build/demo/zorvi-demo.avi" "$build/demo/zorvi-demo.txt"
fi
exec "$build/shell/zorvi-film-player" "$@"
