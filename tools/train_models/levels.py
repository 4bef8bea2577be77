"""Level table: how closely each model follows its reference stage across the peak levels
a user can drive the stage with, on held-out material (signals x levels x models), run
through engine_sim as the plug-in runs the engines."""
import json

import numpy as np

import engine_sim
import reference
import signals

FS = reference.FS
LEVELS_DB = (-30, -24, -18, -12, -6, 0, 6, 12)
OVER_DB = (18, 24)  # beyond the range: only bounded, finite and free of DC
TONE_SECONDS = 0.5
SINES_HZ = (40.0, 220.0, 1000.0, 6000.0)
TWO_TONE_HZ = (60.0, 1300.0)
HOST_BLOCK = 480  # a host block that is not a power of two; the engine chunks it by MAX_BLOCK
MAX_BLOCK = 512

# Highest ESR of the correction allowed up to each peak level.
GOALS = {"wavenet": ((0, 0.03), (6, 0.10), (12, 0.20)),
         "lstm": ((0, 0.05), (6, 0.15), (12, 0.25))}


def goal(kind, level_db):
    for top, limit in GOALS[kind]:
        if level_db <= top:
            return limit
    return None


def tones():
    """Named held-out tone signals of TONE_SECONDS at unit peak, starting at rest."""
    t = np.arange(int(TONE_SECONDS * FS)) / FS
    out = {"sine %g Hz" % f: np.sin(2 * np.pi * f * t) for f in SINES_HZ}
    two = sum(np.sin(2 * np.pi * f * t) for f in TWO_TONE_HZ)
    out["two-tone %g + %g Hz" % TWO_TONE_HZ] = two / np.max(np.abs(two))
    return out


def run_engine(text, x):
    """Runs the engine over the rows of x in host blocks of HOST_BLOCK samples."""
    sim = engine_sim.load(text)
    x = np.atleast_2d(np.asarray(x, dtype=np.float32))
    if isinstance(sim, engine_sim.LstmSim):
        sim.prepare(x.shape[0])
    else:
        sim.prepare(x.shape[0], MAX_BLOCK)
    out = np.empty_like(x)
    for s in range(0, x.shape[1], HOST_BLOCK):
        out[:, s:s + HOST_BLOCK] = sim.process(x[:, s:s + HOST_BLOCK])
    return out.astype(np.float64)


def _esr(out, x, ref):
    c_model, c_ref = out - x, ref - x
    return float(np.sum((c_model - c_ref) ** 2) / np.sum(c_ref ** 2))


def level_table(text, kind, voicing, heldout):
    """ESR of the correction per signal and peak level, plus the checks beyond the range."""
    v = reference.VOICINGS[voicing]
    groups = {"programme": [sig for sig in heldout]}
    groups.update({name: [sig] for name, sig in tones().items()})
    table = {name: {} for name in groups}
    over = {}
    levels = LEVELS_DB + OVER_DB
    for name, sigs in groups.items():
        rows = np.stack([signals.at_peak(sig, lv) for lv in levels for sig in sigs])
        x = rows.astype(np.float32).astype(np.float64)
        out = run_engine(text, x)
        ref = reference.process(x, v)
        n = len(sigs)
        for k, lv in enumerate(levels):
            sl = slice(k * n, (k + 1) * n)
            if lv in LEVELS_DB:
                table[name][str(lv)] = round(_esr(out[sl], x[sl], ref[sl]), 6)
            else:
                corr = out[sl] - x[sl]
                half = x.shape[1] // 2
                entry = over.setdefault(str(lv), {"finite": True, "peak_ratio": 0.0, "dc": 0.0})
                entry["finite"] = entry["finite"] and bool(np.all(np.isfinite(out[sl])))
                entry["peak_ratio"] = round(max(entry["peak_ratio"], float(
                    np.max(np.abs(out[sl])) / np.max(np.abs(x[sl])))), 4)
                # DC that the correction leaves over the settled second half, against the peak
                dc = float(np.max(np.abs(np.mean(corr[:, half:], axis=1))) / np.max(np.abs(x[sl])))
                entry["dc"] = round(max(entry["dc"], dc), 6)
    silence = run_engine(text, np.zeros((1, 8192)))
    # The programme-level figure: held-out signals at their own levels, one call in blocks of 512.
    x = heldout.astype(np.float32).astype(np.float64)
    native = engine_sim.run(engine_sim.load(text), x, max_block=512).astype(np.float64)
    worst = {str(lv): max(table[name][str(lv)] for name in table) for lv in LEVELS_DB}
    return {"voicing": voicing, "kind": kind, "heldout_esr": round(_esr(native, x, reference.process(x, v)), 6),
            "esr": table, "worst": worst, "over_range": over,
            "silence_peak": float(np.max(np.abs(silence))),
            "goal": {str(lv): goal(kind, lv) for lv in LEVELS_DB},
            "meets_goal": all(worst[str(lv)] <= goal(kind, lv) for lv in LEVELS_DB)}


def markdown(figures, models, befores=()):
    """Worst-signal ESR per model and level; with earlier stages' figures in befores,
    each cell reads earliest → … → now."""
    head = "| model | " + " | ".join("%+d dBFS" % lv for lv in LEVELS_DB) + " | goal met |"
    rows = [head, "|---|" + "---|" * (len(LEVELS_DB) + 1)]
    for key in models:
        f = figures[key]
        cells = []
        for lv in LEVELS_DB:
            steps = [b[key]["worst"][str(lv)] for b in befores if key in b] + [f["worst"][str(lv)]]
            cells.append(" → ".join(_pct(100 * v) for v in steps))
        rows.append("| %s | %s | %s |" % (key, " | ".join(cells), "yes" if f["meets_goal"] else "no"))
    return "\n".join(rows)


def _pct(v):
    return ("%.2g %%" % v) if v < 10 else ("%.0f %%" % v)


def load_all(figures_dir, prefix):
    out = {}
    for path in sorted(figures_dir.glob(prefix + "*.json")):
        out[path.stem[len(prefix):]] = json.loads(path.read_text())
    return out


# Validation table that picks a refinement's checkpoint: other tones and other programme
# than the level table's, so that the table stays held out.
VALIDATION_DB = (-30, -12, -6, 0, 6, 12)
VALIDATION_SINES_HZ = (35.0, 50.0, 500.0, 3000.0, 6006.0, 18000.0)
VALIDATION_TWO_TONE_HZ = (45.0, 2500.0)


def validation_table(text, kind, voicing, programme):
    """Worst ESR of the correction per level over the validation tones and programme (at
    each level, pooled), and the programme's ESR at its own levels."""
    v = reference.VOICINGS[voicing]
    t = np.arange(int(TONE_SECONDS * FS)) / FS
    sigs = [np.sin(2 * np.pi * f * t) for f in VALIDATION_SINES_HZ]
    two = sum(np.sin(2 * np.pi * f * t) for f in VALIDATION_TWO_TONE_HZ)
    sigs.append(two / np.max(np.abs(two)))
    n_prog = programme.shape[0]
    length = min(programme.shape[1], len(t))
    sigs += [p[:length] for p in programme]
    rows = np.stack([signals.at_peak(s[:length], lv) for lv in VALIDATION_DB for s in sigs])
    x = rows.astype(np.float32).astype(np.float64)
    out = run_engine(text, x)
    ref = reference.process(x, v)
    worst = {}
    n = len(sigs)
    for k, lv in enumerate(VALIDATION_DB):
        sl = slice(k * n, (k + 1) * n)
        tones_esr = [_esr(out[i:i + 1], x[i:i + 1], ref[i:i + 1]) for i in range(sl.start, sl.stop - n_prog)]
        prog_esr = _esr(out[sl.stop - n_prog:sl.stop], x[sl.stop - n_prog:sl.stop], ref[sl.stop - n_prog:sl.stop])
        worst[str(lv)] = max(tones_esr + [prog_esr])
    xp = programme.astype(np.float32).astype(np.float64)
    native = engine_sim.run(engine_sim.load(text), xp, max_block=512).astype(np.float64)
    return {"worst": worst, "programme": _esr(native, xp, reference.process(xp, v))}


def validation_score(fig, kind):
    """Lower is better: how far each level misses its goal (log ratio, levels within
    the goal count a tenth of their margin, so that they are not traded away)."""
    score = 0.0
    for lv, w in fig["worst"].items():
        r = max(w, 1e-9) / goal(kind, int(lv))
        score += np.log(max(r, 1.0)) + 0.1 * np.log(r)
    return float(score)
