#!/usr/bin/env python3
"""Runs the engine table of two korvid_bench builds in turn, pinned to one core, and prints them
side by side: the best run of all and the median of the runs' medians, in ns per sample.

    bench/compare_engines.py BEFORE_BENCH AFTER_BENCH [--runs 5] [--core 7]

Alternating the two binaries spreads the machine's other load evenly over both.
"""

import argparse
import re
import statistics
import subprocess

# One run of a table takes a few minutes at most; a bench that hangs is killed (and reaped)
# after this instead of holding the comparison for ever.
RUN_TIMEOUT_S = 1800

ROW = re.compile(
    r"^(?P<engine>.+?)\s{2,}(?P<level>AVX-512|AVX2|portable)\s+"
    r"(?P<mb>[\d.]+)\s+(?P<mm>[\d.]+)\s+\(\s*[\d.]+x\)\s+"
    r"(?P<sb>[\d.]+)\s+(?P<sm>[\d.]+)\s+\(\s*[\d.]+x\)\s+(?P<ratio>[\d.]+)\s*$"
)


def run_table(binary, core):
    out = subprocess.run(["taskset", "-c", str(core), binary, "engineTable"], check=True,
                         capture_output=True, text=True, timeout=RUN_TIMEOUT_S).stdout
    rows = {}
    for line in out.splitlines():
        m = ROW.match(line)
        if m:
            rows[(m["engine"].strip(), m["level"])] = {k: float(m[k]) for k in ("mb", "mm", "sb", "sm")}
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--core", type=int, default=7)
    args = ap.parse_args()

    runs = {"before": [], "after": []}
    for i in range(args.runs):
        for name in ("before", "after"):
            runs[name].append(run_table(getattr(args, name), args.core))
            print(f"run {i + 1}/{args.runs} {name} done", flush=True)

    def figures(name, key):
        rows = [r[key] for r in runs[name] if key in r]
        best = lambda f: min(r[f] for r in rows)
        med = lambda f: statistics.median(r[f] for r in rows)
        return {"mono": (best("mb"), med("mm")), "stereo": (best("sb"), med("sm")),
                "ratio": best("sb") * 2 / best("mb")}

    keys = list(runs["after"][0].keys())
    print()
    print("| engine | level | mono before best / median | mono after best / median | mono speed-up "
          "| stereo before best / median | stereo after best / median | stereo/mono frame before -> after |")
    print("|---|---|---|---|---|---|---|---|")
    for key in keys:
        b, a = figures("before", key), figures("after", key)
        print(f"| {key[0]} | {key[1]} "
              f"| {b['mono'][0]:.1f} / {b['mono'][1]:.1f} | {a['mono'][0]:.1f} / {a['mono'][1]:.1f} "
              f"| {b['mono'][0] / a['mono'][0]:.2f}x "
              f"| {b['stereo'][0]:.1f} / {b['stereo'][1]:.1f} | {a['stereo'][0]:.1f} / {a['stereo'][1]:.1f} "
              f"| {b['ratio']:.2f} -> {a['ratio']:.2f} |")


if __name__ == "__main__":
    main()
