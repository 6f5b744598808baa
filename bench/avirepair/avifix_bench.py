#!/usr/bin/env python3
"""Compares the AVI repair with its peers on one generated film (MPEG-4 720p with MP3
sound, about 850 MB), in the state a user's damaged film is in: without its index.
Every run starts from that film; warm runs find it in the page cache, cold runs after its
pages were dropped (posix_fadvise POSIX_FADV_DONTNEED, no root needed).

  zorvi-avifix --no-test-decode   vs  cat > /dev/null (cold and warm)
                                  vs  ffmpeg -c copy remux (warm)
  zorvi-avifix (test decoding)    vs  ffmpeg -threads 1 decode to null (warm)

The contenders run in interleaved rounds (one run of each per round); the table gives the
median of each and the ratio ours / peer.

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


def movi_end(path):
    """End of the film-data list: where the index of an ffmpeg AVI begins."""
    with open(path, "rb") as f:
        head = f.read(1 << 16)
    at = head.find(b"movi")
    return at + struct.unpack("<I", head[at - 4:at])[0]


def drop_pages(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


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
            "repair cold": ([tool, "--no-test-decode", film], lambda: (without_index(), drop_pages(film)), True),
            "cat cold": (["cat", film], lambda: drop_pages(film), True),
            "repair warm": ([tool, "--no-test-decode", film], lambda: (without_index(), warm_pages(film)), False),
            "cat warm": (["cat", film], lambda: warm_pages(film), False),
            "remux warm": (["ffmpeg", "-y", "-v", "error", "-i", film, "-map", "0", "-c", "copy",
                            "-f", "avi", out], lambda: warm_pages(film), False),
            "repair+decode warm": ([tool, film], lambda: (without_index(), warm_pages(film)), False),
            "ffmpeg decode warm": (["ffmpeg", "-v", "error", "-threads", "1", "-i", film, "-map",
                                    "0:v", "-f", "null", "-"], lambda: warm_pages(film), False),
        }
        times = {name: [] for name in contenders}
        for r in range(rounds):
            for name, (cmd, prepare, _) in contenders.items():
                prepare()
                t0 = time.perf_counter()
                run(cmd)
                times[name].append(time.perf_counter() - t0)
                if os.path.exists(out):
                    os.remove(out)
            print(f"round {r + 1}/{rounds} done", flush=True)
        med = {name: statistics.median(t) for name, t in times.items()}

        print(f"\nMedians of {rounds} interleaved rounds (seconds)")
        for name in contenders:
            print(f"  {name:<22} {med[name]:8.3f}")
        rows = [
            ("repair / cat, cold", med["repair cold"] / med["cat cold"], "at most 1.2"),
            ("repair / cat, warm", med["repair warm"] / med["cat warm"], ""),
            ("repair / remux, warm", med["repair warm"] / med["remux warm"], "at most 1/15 = 0.067"),
            ("repair+decode / ffmpeg decode", med["repair+decode warm"] / med["ffmpeg decode warm"], ""),
        ]
        print(f"\n{'ours / peer':<32} {'ratio':>8}  goal")
        for name, ratio, goal in rows:
            print(f"{name:<32} {ratio:8.3f}  {goal}")
        print(f"(remux / repair, warm: {med['remux warm'] / med['repair warm']:.1f}x)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
