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

With --opendml the film is an OpenDML one as ffmpeg writes it over 1 GiB (about 1.38 GB:
56 s of 1280x720 MPEG-4 at the highest quality with grain, and PCM sound; a first RIFF
part of 1 GiB, then an AVIX part), its indexes lost (the idx1, every ix## and the
entries of the super indexes zeroed), and only the repair without test decoding runs:

  zorvi-avifix --no-test-decode   vs  cat > /dev/null (cold and warm)
                                  vs  ffmpeg -c copy remux (warm)

Usage: avifix_bench.py PATH/TO/zorvi-avifix [SECONDS_OF_FILM] [--opendml]   (ROUNDS=5 by default)
The film is made in a temporary folder (TMPDIR) and removed afterwards.
"""
import hashlib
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


def chunks(f, start, end):
    """(position, id, size, list type) of the chunks from start to end."""
    while start + 8 <= end:
        f.seek(start)
        head = f.read(12)
        if len(head) < 8:
            return
        cid, size = struct.unpack("<4sI", head[:8])
        yield start, cid, size, head[8:12]
        start += 8 + size + (size & 1)


def index_ranges(path):
    """The data of every index of an OpenDML film: the idx1 of each part, the ix##
    chunks in the film data and the super indexes indx in the stream headers."""
    ranges = []
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        for pos, cid, length, _ in chunks(f, 0, size):
            if cid != b"RIFF":
                break
            for at, inner, n, kind in chunks(f, pos + 12, min(size, pos + 8 + length)):
                if inner == b"idx1":
                    ranges.append((at + 8, n))
                elif inner == b"LIST" and kind == b"movi":
                    ranges += [(c + 8, m) for c, i, m, _ in chunks(f, at + 12, at + 8 + n)
                               if i.startswith(b"ix")]
                elif inner == b"LIST" and kind == b"hdrl":
                    for s, sid, sn, skind in chunks(f, at + 12, at + 8 + n):
                        if sid == b"LIST" and skind == b"strl":
                            ranges += [(c + 8, m) for c, i, m, _ in chunks(f, s + 12, s + 8 + sn)
                                       if i == b"indx"]
    return ranges


def zero(path, ranges):
    with open(path, "r+b") as f:
        for at, n in ranges:
            f.seek(at)
            f.write(bytes(n))


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def plain_film(work, seconds):
    """The plain AVI film without its index; the film and how to bring it back there."""
    film = os.path.join(work, "film.avi")
    print(f"Generating {seconds} s of 1280x720 MPEG-4 with MP3 sound...", flush=True)
    run(["ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", seconds,
         "-c:v", "mpeg4", "-q:v", "2", "-c:a", "libmp3lame", "-b:a", "128k", film])
    end = movi_end(film)
    os.truncate(film, end)  # the film without its index, as the user has it
    print(f"Film without index: {os.path.getsize(film)} bytes", flush=True)
    return film, lambda: os.truncate(film, end)


def opendml_film(work):
    """The OpenDML film with its indexes lost; the film and how to bring it back there
    (the repair writes the indexes where they were, which is checked once)."""
    film = os.path.join(work, "film.avi")
    print("Generating 56 s of 1280x720 MPEG-4 (OpenDML, about 1.38 GB) with PCM sound...", flush=True)
    run(["ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "56",
         "-vf", "noise=alls=40:allf=t", "-c:v", "mpeg4", "-q:v", "1", "-g", "25",
         "-c:a", "pcm_s16le", "-ac", "2", film])
    ranges = index_ranges(film)
    size = os.path.getsize(film)
    zero(film, ranges)
    damaged = sha256(film)
    print(f"Film with its indexes lost: {size} bytes, {len(ranges)} indexes zeroed", flush=True)
    checked = []

    def indexes_lost():
        if os.path.getsize(film) != size:
            sys.exit("the repair changed the film's size: it cannot be brought back to its damage")
        zero(film, ranges)
        if not checked:
            if sha256(film) != damaged:
                sys.exit("the repair wrote outside the old indexes: the film is not as damaged again")
            checked.append(True)
    return film, indexes_lost


def main():
    args = [a for a in sys.argv[1:] if a != "--opendml"]
    opendml = len(args) < len(sys.argv) - 1
    tool = args[0]
    seconds = args[1] if len(args) > 1 else "585"
    rounds = int(os.environ.get("ROUNDS", "5"))
    work = tempfile.mkdtemp(prefix="avifix-bench.", dir=os.environ.get("TMPDIR"))
    try:
        film, without_index = opendml_film(work) if opendml else plain_film(work, seconds)
        size = os.path.getsize(film)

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
        if opendml:
            del contenders["repair+decode warm"], contenders["ffmpeg decode warm"]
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
            ("repair / remux, warm", ratio("repair warm", "remux warm"),
             "below 1" if opendml else "at most 1/15 = 0.067"),
        ]
        if not opendml:
            rows.append(("repair+decode / ffmpeg decode", ratio("repair+decode warm", "ffmpeg decode warm"), ""))
        print(f"\n{'ours / peer':<32} {'ratio':>8}  goal")
        for name, value, goal in rows:
            print(f"{name:<32} {value:8.3f}  {goal}")
        # For bench/run_benchmarks.py, which gathers the ratios of every benchmark.
        print()
        for name, value, goal in rows:
            if value == value:  # not NaN
                what, peer = name.split(" / ", 1)
                film_kind = "OpenDML, " if opendml else ""
                print(f"ratio|{what} ({film_kind}{peer.split(',')[-1].strip() if ',' in peer else 'warm'})|"
                      f"{peer.split(',')[0]}|{value:.3f}|{goal}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
