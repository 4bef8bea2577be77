#!/usr/bin/env python3
"""Runs the whole-processor cases (processorHybrid) of two korvid_bench builds in turn, pinned to
one core, and prints them side by side: the best and the median run in ns per stereo frame, and
the real-time factor of the best run.

    bench/compare_processor.py BEFORE_BENCH AFTER_BENCH [--runs 7] [--core 7]

Alternating the two binaries spreads the machine's other load evenly over both.
"""

import argparse
import re
import statistics
import subprocess

# One run of a table takes a few minutes at most; a bench that hangs is killed (and reaped)
# after this instead of holding the comparison for ever.
RUN_TIMEOUT_S = 1800

ROW = re.compile(r"^(?P<case>processor .+?)\s{2,}(?P<frame>[\d.]+) ns/frame\s+[\d.]+ ns/sample\s+[\d.]+x real time"
                 r" \((?P<rate>[\d.]+) Hz")


def run_cases(binary, core):
    out = subprocess.run(["taskset", "-c", str(core), binary, "processorHybrid"], check=True,
                         capture_output=True, text=True, timeout=RUN_TIMEOUT_S).stdout
    return {m["case"]: (float(m["frame"]), float(m["rate"])) for m in map(ROW.match, out.splitlines()) if m}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--core", type=int, default=7)
    args = ap.parse_args()

    runs = {"before": [], "after": []}
    for i in range(args.runs):
        for name in ("before", "after"):
            runs[name].append(run_cases(getattr(args, name), args.core))
            print(f"run {i + 1}/{args.runs} {name} done", flush=True)

    def figures(name, case):
        frames = [r[case][0] for r in runs[name] if case in r]
        rate = runs[name][0][case][1]
        return min(frames), statistics.median(frames), 1.0e9 / (min(frames) * rate)

    print()
    print("| case | before best / median ns per frame (real time) | after best / median (real time) | speed-up |")
    print("|---|---|---|---|")
    for case in runs["after"][0]:
        b, a = figures("before", case), figures("after", case)
        print(f"| {case} | {b[0]:.0f} / {b[1]:.0f} ({b[2]:.1f}x) | {a[0]:.0f} / {a[1]:.0f} ({a[2]:.1f}x) "
              f"| {b[0] / a[0]:.2f}x |")


if __name__ == "__main__":
    main()
