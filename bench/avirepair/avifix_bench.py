#!/usr/bin/env python3
"""Compares the AVI repair with its peers on one generated film (MPEG-4 720p with MP3
sound, about 850 MB), in the state a user's damaged film is in: without its index.
Every run is a fresh process and starts from that film; warm runs find it in the page
cache, cold runs after its pages were dropped (posix_fadvise POSIX_FADV_DONTNEED, or
/proc/sys/vm/drop_caches as root when the advice leaves pages behind). A cold run counts
only when it was cold: no page of the film resident before it (fincore) and cat's cold
read far below the speed of a warm one (a disk whose host keeps the film in its own
cache reads at memory speed, and then no cold figure is given).

  zorvi-avifix --no-test-decode   vs  cat > /dev/null (cold and warm)
                                  vs  ffmpeg -c copy remux (warm)
  zorvi-avifix (test decoding)    vs  ffmpeg -threads 1 decode to null (warm)

The contenders run in interleaved rounds (one run of each per round, the order turning
from round to round); the table gives the median of each with the spread (lowest to
highest), the peak resident memory beside it, and the ratio ours / peer.

Usage: avifix_bench.py PATH/TO/zorvi-avifix [SECONDS_OF_FILM]   (ROUNDS=5 by default)
The film is made in a temporary folder (TMPDIR) and removed afterwards.
"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def timed(cmd, work):
    """Seconds and peak resident MiB of one fresh process. The peak is GNU time's: a
    process started straight from this one would report this one's size (the peak
    survives fork and exec)."""
    report = os.path.join(work, "time.out")
    t0 = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + cmd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - t0
    with open(report) as f:
        return seconds, int(f.read().split()[-1]) / 1024


def movi_end(path):
    """End of the film-data list: where the index of an ffmpeg AVI begins."""
    with open(path, "rb") as f:
        head = f.read(1 << 16)
    at = head.find(b"movi")
    return at + struct.unpack("<I", head[at - 4:at])[0]


def resident_pages(path):
    out = subprocess.run(["fincore", "--bytes", "--noheadings", "--output", "RES", path],
                         capture_output=True, text=True)
    try:
        return int(out.stdout.split()[0])
    except (IndexError, ValueError):
        return -1


def drop_pages(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)
    if resident_pages(path) > 0 and os.geteuid() == 0:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("1\n")
    return resident_pages(path) == 0


def warm_pages(path):
    run(["cat", path])


def main():
    tool = sys.argv[1]
    seconds = sys.argv[2] if len(sys.argv) > 2 else "585"
    rounds = int(os.environ.get("ROUNDS", "5"))
    work = tempfile.mkdtemp(prefix="avifix-bench.", dir=os.environ.get("TMPDIR"))
    try:
        film = os.path.join(work, "film.avi")
        print(f"Generating {seconds} s of 1280x720 MPEG-4 with MP3 sound...", flush=True)
        run(["ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25",
             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", seconds,
             "-c:v", "mpeg4", "-q:v", "2", "-c:a", "libmp3lame", "-b:a", "128k", film])
        end = movi_end(film)
        os.truncate(film, end)  # the film without its index, as the user has it
        size = os.path.getsize(film)
        print(f"Film without index: {size} bytes ({size / 2**20:.0f} MB)", flush=True)

        def without_index():
            os.truncate(film, end)

        out = os.path.join(work, "remux.avi")
        contenders = {
            # name: (command, prepare, cold)
            "repair cold": ([tool, "--no-test-decode", film], without_index, True),
            "cat cold": (["cat", film], None, True),
            "repair warm": ([tool, "--no-test-decode", film], without_index, False),
            "cat warm": (["cat", film], None, False),
            "remux warm": (["ffmpeg", "-y", "-v", "error", "-i", film, "-map", "0", "-c", "copy",
                            "-f", "avi", out], None, False),
            "repair+decode warm": ([tool, film], without_index, False),
            "ffmpeg decode warm": (["ffmpeg", "-v", "error", "-threads", "1", "-i", film, "-map",
                                    "0:v", "-f", "null", "-"], None, False),
        }
        times = {name: [] for name in contenders}
        memory = {name: [] for name in contenders}
        not_cold = 0
        names = list(contenders)
        for r in range(rounds):
            for name in names[r % len(names):] + names[:r % len(names)]:
                cmd, prepare, cold = contenders[name]
                if prepare:
                    prepare()
                if cold:
                    if not drop_pages(film):
                        not_cold += 1
                        continue
                else:
                    warm_pages(film)
                t, mib = timed(cmd, work)
                times[name].append(t)
                memory[name].append(mib)
                if os.path.exists(out):
                    os.remove(out)
            print(f"round {r + 1}/{rounds} done", flush=True)

        # A cold cat at memory speed was served by a cache below this machine.
        cold_ok = bool(times["cat cold"]) and bool(times["cat warm"]) and \
            statistics.median(times["cat cold"]) > 3 * statistics.median(times["cat warm"])
        if not_cold:
            print(f"{not_cold} cold runs left out: the film's pages could not be dropped")
        if not cold_ok:
            print("cold runs left out: a cold cat read as fast as a warm one "
                  "(the disk's host keeps the film in its cache)")
        med = {n: statistics.median(t) for n, t in times.items() if t}

        print(f"\nMedians of {rounds} interleaved rounds, each run a fresh process")
        print(f"  {'':<22} {'seconds':>8} {'spread':>17} {'peak MiB':>9}")
        for name in contenders:
            if not times[name] or (contenders[name][2] and not cold_ok):
                print(f"  {name:<22} {'-':>8}")
                continue
            t = times[name]
            print(f"  {name:<22} {med[name]:8.3f} {min(t):8.3f}-{max(t):<8.3f} "
                  f"{statistics.median(memory[name]):9.1f}")
        if cold_ok:
            print(f"  (cold cat {size / med['cat cold'] / 2**20:.0f} MB/s, "
                  f"warm cat {size / med['cat warm'] / 2**20:.0f} MB/s)")

        def ratio(a, b):
            return med[a] / med[b] if a in med and b in med else float("nan")
        rows = [
            ("repair / cat, cold", ratio("repair cold", "cat cold") if cold_ok else float("nan"), "at most 1.2"),
            ("repair / cat, warm", ratio("repair warm", "cat warm"), ""),
            ("repair / remux, warm", ratio("repair warm", "remux warm"), "at most 1/15 = 0.067"),
            ("repair+decode / ffmpeg decode", ratio("repair+decode warm", "ffmpeg decode warm"), ""),
        ]
        print(f"\n{'ours / peer':<32} {'ratio':>8}  goal")
        for name, value, goal in rows:
            print(f"{name:<32} {value:8.3f}  {goal}")
        # For bench/run_benchmarks.py, which gathers the ratios of every benchmark.
        print()
        for name, value, goal in rows:
            if value == value:  # not NaN
                what, peer = name.split(" / ", 1)
                print(f"ratio|{what} ({peer.split(',')[-1].strip() if ',' in peer else 'warm'})|"
                      f"{peer.split(',')[0]}|{value:.3f}|{goal}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
