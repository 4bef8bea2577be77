#!/usr/bin/env python3
"""Builds the analog-stage resources of the plug-in: saturation tables, clipper
description, the 16 neural models and the test fixtures.

Run from anywhere with Debian's python3 (python3-numpy, python3-torch):
    /usr/bin/python3 tools/train_models/train_models.py all
See README.md.
"""
import argparse
import pathlib
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import tables  # noqa: E402

ROOT = HERE.parent.parent


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", nargs="+",
                    help="tables, models, fixtures, all, report (figures section of README.md), levels, "
                         "levels-<dir> (level tables of the weights kept in start/ or round<N>/); or single model keys "
                         "(small, small_boost, big, big_boost, h48, h48_boost, small_v10, small_boost_v10)")
    ap.add_argument("--root", type=pathlib.Path, default=ROOT, help="repository root to write into")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--quick", action="store_true", help="few steps only (smoke run, not for shipping)")
    args = ap.parse_args()

    what = set(args.what)
    t0 = time.time()
    if what & {"tables", "all"}:
        for name, size in tables.write_tables(args.root).items():
            print("wrote %s (%d bytes)" % (name, size))
    sources = [w[len("levels-"):] for w in args.what if w.startswith("levels-")]
    if "levels" in what or sources:
        import training
        unknown = [s for s in sources if s not in training.PARENT_DIRS]
        if unknown:
            sys.exit("no kept weights for levels-%s (there are: %s)" % (unknown[0], ", ".join(training.PARENT_DIRS)))
        keys = [w for w in args.what if w in training.MODELS] or None
        training.level_figures(args.root, keys, source=sources[0] if sources else "shipped")
        return
    if "report" in what:
        import training
        training.write_readme_figures(args.root)
        print(training.figures_table(args.root))
        return
    model_keys = [w for w in args.what if w not in ("tables", "fixtures", "all", "models")]
    if what & {"models", "all"} or model_keys or "fixtures" in what:
        import training  # needs torch
        data = training.run(args.root, model_keys if model_keys else (None if what & {"models", "all"} else []),
                            threads=args.threads, quick=args.quick)
        if what & {"fixtures", "all"}:
            import fixtures
            fixtures.write_fixtures(args.root, data)
    print("done in %.1f s" % (time.time() - t0))


if __name__ == "__main__":
    main()
