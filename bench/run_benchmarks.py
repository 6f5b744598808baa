#!/usr/bin/env python3
"""Runs every benchmark under bench/ and prints one table of the ratios they measured,
ours against the peer of the same run (each benchmark's own table, with medians,
spreads and memory, is kept in BUILD/bench/<name>.log).

A benchmark gives its ratios as lines "ratio|case|peer|value|goal" (peer "none": the
value is a figure of ours with its unit in the case). The sync benchmark's wall-time
line "sync / ffmpeg audio decode: X x wall" is read as well.

  bench/run_benchmarks.py BUILD_DIR [--quick] [--only subtitles,playback,avirepair,avirepair-odml,sync]

--quick: fewer rounds and a shorter film for the repair (minutes instead of a quarter
of an hour). The playback benchmark runs under xvfb-run.
"""
import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def benchmarks(build, quick):
    rounds = "3" if quick else "7"
    films = [os.path.join(build, "demo", "zorvi-demo.avi")]
    xvfb = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"]
    yield "subtitles", [os.path.join(build, "bench/subtitles/subtitles_bench"), "--rounds", rounds], {}
    for film in films:
        yield "playback", xvfb + [os.path.join(build, "bench/playback/playback_bench"), film,
                                  "--runs", "3" if quick else "5"], {}
    env = {"ROUNDS": "3" if quick else "5"}
    yield "avirepair", [os.path.join(HERE, "avirepair/avifix_bench.py"),
                        os.path.join(build, "avirepair/zorvi-avifix")] + (["240"] if quick else []), env
    yield "avirepair-odml", [os.path.join(HERE, "avirepair/avifix_bench.py"),
                             os.path.join(build, "avirepair/zorvi-avifix"), "--opendml"], env
    yield "sync", [os.path.join(build, "bench/sync/sync_bench")], {}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    only = set(filter(None, args.only.split(",")))
    rows = []
    for name, cmd, env in benchmarks(os.path.abspath(args.build), args.quick):
        if only and name not in only:
            continue
        if not os.path.exists(cmd[0]) and not cmd[0].startswith("xvfb"):
            print(f"{name}: {cmd[0]} not built", file=sys.stderr)
            continue
        print(f"running {name}...", file=sys.stderr, flush=True)
        log = os.path.join(args.build, "bench", f"{name}.log")
        with open(log, "w") as out:
            done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=out, text=True,
                                  env={**os.environ, **env})
            out.write(done.stdout)
        if done.returncode != 0:
            rows.append((name, "failed, see " + log, "", float("nan"), ""))
        for line in done.stdout.splitlines():
            if line.startswith("ratio|"):
                _, case, peer, value, goal = (line.split("|") + [""])[:5]
                rows.append((name, case, peer, float(value), goal))
            m = re.match(r"\s*sync / ffmpeg audio decode: ([0-9.]+) x wall", line)
            if m:
                rows.append((name, "sync, wall time", "ffmpeg audio decode", float(m.group(1)), ""))
    width = max([len(r[1]) for r in rows] + [10])
    named = max([len(r[0]) for r in rows] + [10])
    print(f"\n| {'benchmark':<{named}} | {'case':<{width}} | {'peer':<20} | {'ours/peer':>9} | goal")
    print(f"|{'-' * (named + 2)}|{'-' * (width + 2)}|{'-' * 22}|{'-' * 11}|------")
    for name, case, peer, value, goal in rows:
        shown = f"{value:9.3f}" if value == value else f"{'':9}"
        print(f"| {name:<{named}} | {case:<{width}} | {peer:<20} | {shown} | {goal}")


if __name__ == "__main__":
    main()
