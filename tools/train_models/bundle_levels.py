"""Level table of the analog stage as the built plug-in plays it, against the reference stage.

Reads the renders that the host harness's measurement (HostMeasure.
DISABLED_AnalogStageRendersThroughTheBundle) wrote into a directory: per case the input, the
output at drive 100 % and the output of the same chain at drive 0 % (left channel, float32),
and the latency the plug-in reported.  The correction the plug-in makes is
c_ours = out(drive 100) - out(drive 0); the reference's is c_ref = reference(x) - x, delayed by
the latency.  Prints the ESR of the correction, sum (c_ours - c_ref)^2 / sum c_ref^2, over the
settled second half of each render, as markdown tables (one per signal).

    /usr/bin/python3 tools/train_models/bundle_levels.py <directory>
"""
import argparse
import json
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import reference  # noqa: E402

VOICINGS = {"Hybrid": "normal", "Boost Hybrid": "boost"}
MODELS = ("Base", "Hi", "Ex")
SIGNALS = {"sine220": "220 Hz sine, peak", "twotone": "60 + 1300 Hz two-tone, peak"}
LAG_SEARCH = 64  # lags tried around the reported latency when checking the alignment


def read(directory, name):
    return np.fromfile(directory / name, dtype="<f4").astype(np.float64)


def delayed(x, n):
    return np.concatenate([np.zeros(n), x[:len(x) - n]]) if n > 0 else x.copy()


def ratio(error, signal):
    return float(np.sum(error ** 2) / np.sum(signal ** 2))


def measure(directory, case):
    """ESR of the correction, and how far out(drive 0) is from the input delayed by the
    reported latency (and the lag that fits it best) over the settled half."""
    x = read(directory, case["input"])
    wet = read(directory, case["drive100"])
    dry = read(directory, case["drive0"])
    latency = int(case["latency"])
    settled = slice(len(x) // 2, None)

    residual = {lag: ratio((dry - delayed(x, lag))[settled], delayed(x, lag)[settled])
                for lag in range(max(0, latency - LAG_SEARCH), latency + LAG_SEARCH + 1)}
    c_ours = wet - dry
    ref = reference.process(x, reference.VOICINGS[VOICINGS[case["hybrid"]]])
    c_ref = delayed(ref - x, latency)
    return {"esr": ratio((c_ours - c_ref)[settled], c_ref[settled]),
            "residual": residual[latency], "best_lag": min(residual, key=residual.get)}


def percent(v):
    p = 100.0 * v
    return "%.0f" % p if p >= 10.0 else "%#.2g" % p


def level_label(db, first):
    sign = "\u2212" if db < 0 else ("+" if db > 0 else "")
    return "%s%g%s" % (sign, abs(db), " dBFS" if first else "")


def table(results, signal, levels):
    lines = ["| %s | %s |" % (SIGNALS[signal], " | ".join(level_label(db, k == 0) for k, db in enumerate(levels))),
             "|---|" + "---|" * len(levels)]
    for hybrid in VOICINGS:
        cells = []
        for db in levels:
            figures = [results.get((hybrid, model, signal, db)) for model in MODELS]
            cells.append(" / ".join("n/a" if f is None else percent(f["esr"]) for f in figures) + " %")
        lines.append("| %s, %s | %s |" % (hybrid, " / ".join(MODELS), " | ".join(cells)))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("directory", type=pathlib.Path, help="KORVID_MEASURE_DIR of the harness run")
    args = parser.parse_args()
    index = json.loads((args.directory / "index.json").read_text())
    if int(index["sample_rate"]) != reference.FS:
        sys.exit("the renders are at %s Hz; the reference stage runs at %d Hz" % (index["sample_rate"], reference.FS))

    results = {}
    for case in index["cases"]:
        key = (case["hybrid"], case["model"], case["signal"], float(case["peak_db"]))
        results[key] = measure(args.directory, case)
        r = results[key]
        note = "" if r["best_lag"] == int(case["latency"]) else "  <- fits best at lag %d" % r["best_lag"]
        print("%-12s %-4s %-8s %+5g dBFS  latency %d  drive-0 residual %.2e  ESR %s %%%s"
              % (key[0], key[1], key[2], key[3], case["latency"], r["residual"], percent(r["esr"]), note))

    worst = max(results.values(), key=lambda r: r["residual"])
    misaligned = sum(r["best_lag"] != int(c["latency"]) for r, c in zip(results.values(), index["cases"]))
    print("\nout(drive 0) against the input delayed by the reported latency, settled half: "
          "largest residual %.2e (energy ratio), %d of %d cases fit best at another lag\n"
          % (worst["residual"], misaligned, len(results)))

    levels = sorted({k[3] for k in results})
    for signal in SIGNALS:
        if any(k[2] == signal for k in results):
            print(table(results, signal, levels) + "\n")


if __name__ == "__main__":
    main()
