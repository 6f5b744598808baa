#!/bin/bash
# Compares the AVI repair with its peers on one generated film (MPEG-4 720p with MP3
# sound), warm cache, best of RUNS runs each:
#   without test decoding:  zorvi-avifix --no-test-decode  vs  ffmpeg -c copy remux, cat
#   with test decoding:     zorvi-avifix                   vs  ffmpeg -threads 1 decode to null
# Usage: avifix_bench.sh PATH/TO/zorvi-avifix [SECONDS_OF_FILM]
# The film is made in a temporary folder (TMPDIR) and removed afterwards.
set -euo pipefail
tool=${1:?usage: avifix_bench.sh zorvi-avifix [seconds]}
seconds=${2:-585}   # about 850 MB at this quality
runs=${RUNS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/avifix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
film=$work/film.avi

echo "Generating ${seconds} s of 1280x720 MPEG-4 with MP3 sound..."
ffmpeg -y -v error -f lavfi -i "testsrc2=size=1280x720:rate=25" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100" -t "$seconds" \
    -c:v mpeg4 -q:v 2 -c:a libmp3lame -b:a 128k "$film"
size=$(stat -c %s "$film")
chunks=$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$film" | paste -sd+ | bc)
printf 'Film: %d bytes (%.0f MB), %d chunks\n' "$size" "$(echo "$size/1048576" | bc -l)" "$chunks"
cat "$film" > /dev/null   # warm the page cache

# best_of CMD...: prints the best wall time in seconds of $runs runs; $prep (a
# command) runs untimed before each run.
prep=true
best_of() {
    local best=""
    for _ in $(seq "$runs"); do
        local t0 t1 t
        $prep
        t0=$(date +%s.%N)
        "$@" > /dev/null 2>&1 || { echo "FAILED: $*" >&2; exit 1; }
        t1=$(date +%s.%N)
        t=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}
remux() { ffmpeg -y -v error -i "$film" -map 0 -c copy -f avi "$work/out.avi"; rm -f "$work/out.avi"; }
catfile() { cat "$film" > /dev/null; }

# Spoils the last record of the index, so that the repair must write a new index (with
# its journal and flushes); a healthy index is left as it is and nothing is written.
spoil_index() { printf 'JUNKJUNKJUNKJUNK' | dd of="$film" bs=1 seek=$((size - 16)) conv=notrunc status=none; }

repair=$(best_of "$tool" --no-test-decode "$film")
prep=spoil_index
rewrite=$(best_of "$tool" --no-test-decode "$film")
prep=true
ffcopy=$(best_of remux)
catt=$(best_of catfile)
repairdec=$(best_of "$tool" "$film")
ffdec=$(best_of ffmpeg -v error -threads 1 -i "$film" -map 0:v -f null -)

printf '\n%-44s %10s\n' "Run (best of $runs, warm cache)" "seconds"
printf '%-44s %10.3f\n' "zorvi-avifix --no-test-decode" "$repair"
printf '%-44s %10.3f\n' "zorvi-avifix --no-test-decode, index rewritten" "$rewrite"
printf '%-44s %10.3f\n' "ffmpeg -map 0 -c copy -f avi (remux)" "$ffcopy"
printf '%-44s %10.3f\n' "cat > /dev/null" "$catt"
printf '%-44s %10.3f\n' "zorvi-avifix (test decoding)" "$repairdec"
printf '%-44s %10.3f\n' "ffmpeg -threads 1 -map 0:v -f null" "$ffdec"
echo
printf 'Remux / repair:          %6.1fx  (goal: at least 15x; index rewritten: %.1fx)\n' \
    "$(echo "$ffcopy / $repair" | bc -l)" "$(echo "$ffcopy / $rewrite" | bc -l)"
printf 'cat / repair:            %6.1fx  (goal: above 1x; index rewritten: %.1fx)\n' \
    "$(echo "$catt / $repair" | bc -l)" "$(echo "$catt / $rewrite" | bc -l)"
printf 'Repair+decode / ffmpeg:  %6.2fx  (goal: at most 1.1x)\n' "$(echo "$repairdec / $ffdec" | bc -l)"
