#!/usr/bin/env python3
"""Renders every embedded image of the editor into resources/images.

Usage: tools/art/make_art.py [--only knobs|leds|switches|chrome] [--jobs N] [--out DIR]
Deterministic: fixed seeds, no clock or host dependence."""

import argparse
import os
import sys
import time
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import artlib  # noqa: E402
import chrome  # noqa: E402
import knobs  # noqa: E402
import leds  # noqa: E402
import segmented_png  # noqa: E402
import switches  # noqa: E402

REPO = HERE.parent.parent
DEFAULT_OUT = REPO / "resources" / "images"

_shadows = {}


def _frame(job):
    name, n = job
    strip = knobs.STRIPS[name]
    if name not in _shadows:
        _, radius = knobs.design_for(strip)
        _shadows[name] = knobs.drop_shadow(strip, radius)
    return name, n, knobs.render_frame(strip, n, _shadows[name])


def make_knobs(out_dir, jobs, names=None):
    names = names or list(knobs.STRIPS)
    work = [(name, n) for name in names for n in range(knobs.STRIPS[name].frames)]
    frames = {name: [None] * knobs.STRIPS[name].frames for name in names}
    # A worker that dies (out of memory, a signal) fails the run with BrokenProcessPool
    # instead of leaving the pool waiting for its frames for ever.
    with ProcessPoolExecutor(jobs) as pool:
        for name, n, img in pool.map(_frame, work, chunksize=2):
            frames[name][n] = img
    files = []
    for name in names:
        strip = knobs.STRIPS[name]
        img = np.concatenate(frames[name], axis=1)
        assert img.shape == (strip.height, strip.width * strip.frames, 4)
        segmented_png.save(out_dir / strip.file, img)
        files.append(strip.file)
    return files


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--only", choices=["knobs", "leds", "switches", "chrome"], action="append")
    ap.add_argument("--knob", choices=list(knobs.STRIPS), action="append",
                    help="with --only knobs: render just these strips")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--out", type=Path, default=DEFAULT_OUT)
    args = ap.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    parts = args.only or ["leds", "switches", "chrome", "knobs"]
    for part in parts:
        t = time.time()
        if part == "knobs":
            files = make_knobs(args.out, args.jobs, args.knob)
        else:
            files = {"leds": leds, "switches": switches, "chrome": chrome}[part].make_all(args.out)
        size = sum(os.path.getsize(args.out / f) for f in files)
        print(f"{part}: {len(files)} files, {size / 1e6:.1f} MB, {time.time() - t:.0f} s", flush=True)


if __name__ == "__main__":
    main()
