"""Test fixtures for the C++ engines (tests/fixtures/models/)."""
import json

import numpy as np

import engine_sim
import jsonio
import levels
import reference
import signals
import training

ENGINE_FIXTURES = {
    # fixture file: (resource, engine size)
    "engine_small.json": ("wavenet_line_small_l.json", "small"),
    "engine_big.json": ("wavenet_line_big_l.json", "big"),
    "engine_lstm.json": ("lstm_line_h48_l.json", "lstm"),
}
ENGINE_MAX_BLOCK = 256
HELDOUT_MAX_BLOCK = 512
LEVEL_CASES_DB = (-30, -12, 0, 6, 12)
LEVEL_CASE_LENGTH = 3072


def _f32(x):
    return np.asarray(x, dtype=np.float32).astype(np.float64)


def write_fixtures(root, data):
    out = root / "tests" / "fixtures" / "models"
    models = root / "resources" / "models"
    left = _f32(signals.fixture_signal(2048, seed=7))
    right = _f32(-0.7 * signals.fixture_signal(2048, seed=8)[::-1])
    for fname, (res, size) in ENGINE_FIXTURES.items():
        text = (models / res).read_text()
        sim = engine_sim.load(text)
        y = engine_sim.run(sim, np.stack([left, right]), max_block=ENGINE_MAX_BLOCK).astype(np.float64)
        corr = y - np.stack([left, right])
        fx = {
            "resource": res,
            "engine_size": size,
            "sample_rate": 48000,
            "max_block": ENGINE_MAX_BLOCK,
            "dilation_scale": 1,
            "dc_offset": float(sim.dc),
            "correction_rms": float(np.sqrt(np.mean(corr ** 2))),
            "tolerance": 1e-6,
            "input_left": left,
            "input_right": right,
            "output_left": y[0],
            "output_right": y[1],
        }
        size_b = jsonio.write(out / fname, fx, digits=9)
        print("wrote %s (%d bytes)" % (fname, size_b))

    x = _f32(signals.heldout_excerpt(data.heldout))
    refs = {name: reference.process(x, v) for name, v in reference.VOICINGS.items()}
    entries = {}
    for key in training.ORDER:
        arch, voicing, _, _, _, prefix = training.MODELS[key]
        for res in training.resource_names(prefix):
            text = (models / res).read_text()
            y = engine_sim.run(engine_sim.load(text), x[None, :], max_block=HELDOUT_MAX_BLOCK)[0]
            e = training.esr(y, x, refs[voicing])
            entries[res] = {"engine_size": arch.get("size", "lstm" if arch["kind"] == "lstm" else
                                                   ("small" if arch["channels"] == 8 else "big")),
                            "reference": voicing, "esr": round(e, 6),
                            "esr_limit": float("%.2g" % max(1.25 * e, e + 0.002))}
    fx = {
        "sample_rate": 48000,
        "max_block": HELDOUT_MAX_BLOCK,
        "dilation_scale": 1,
        "input": x,
        "references": {k: v for k, v in refs.items()},
        "models": entries,
    }
    size_b = jsonio.write(out / "heldout_reference.json", fx, digits=9)
    print("wrote heldout_reference.json (%d bytes)" % size_b)
    print(json.dumps(entries, indent=1))
    write_level_fixture(root, data)


def _level_cases(heldout):
    """Stereo cases, one per peak level: the two-tone on the left, a held-out programme
    excerpt on the right, both starting from silence."""
    t = np.arange(LEVEL_CASE_LENGTH) / levels.FS
    two = sum(np.sin(2 * np.pi * f * t) for f in levels.TWO_TONE_HZ)
    prog = signals.heldout_excerpt(heldout[3:4], length=LEVEL_CASE_LENGTH, offset=levels.FS // 2)
    return [(lv, _f32(signals.at_peak(two, lv)), _f32(signals.at_peak(prog, lv))) for lv in LEVEL_CASES_DB]


def run_stereo(text, left, right, host_block, max_block):
    """The engine as the plug-in runs it: one engine, both channels through processStereo,
    in host blocks."""
    sim = engine_sim.load(text)
    x = np.stack([left, right]).astype(np.float32)
    if isinstance(sim, engine_sim.LstmSim):
        sim.prepare(2)
    else:
        sim.prepare(2, max_block)
    out = np.empty_like(x)
    for s in range(0, x.shape[1], host_block):
        out[:, s:s + host_block] = sim.process(x[:, s:s + host_block])
    return out.astype(np.float64)


def write_level_fixture(root, data):
    """levels_reference.json: per peak level, the error limit each shipped model has to keep
    on short held-out stereo cases (the goal where the tool's level table meets it,
    otherwise a margin over what the model reaches)."""
    out_dir = root / "tests" / "fixtures" / "models"
    models = root / "resources" / "models"
    cases = _level_cases(data.heldout)
    corrections = {name: [(reference.process(l, v) - l, reference.process(r, v) - r) for _, l, r in cases]
                   for name, v in reference.VOICINGS.items()}
    entries = {}
    for key in training.ORDER:
        arch, voicing, _, _, _, prefix = training.MODELS[key]
        for res in training.resource_names(prefix):
            text = (models / res).read_text()
            esr, limit = {}, {}
            for k, (lv, l, r) in enumerate(cases):
                y = run_stereo(text, l, r, levels.HOST_BLOCK, levels.MAX_BLOCK)
                cl, cr = corrections[voicing][k]
                e = max(float(np.sum((y[0] - l - cl) ** 2) / np.sum(cl ** 2)),
                        float(np.sum((y[1] - r - cr) ** 2) / np.sum(cr ** 2)))
                g = levels.goal(arch["kind"], lv)
                esr[str(lv)] = round(e, 6)
                limit[str(lv)] = g if e <= 0.8 * g else float("%.2g" % (1.25 * e))
            entries[res] = {"engine_size": "lstm" if arch["kind"] == "lstm" else
                            ("small" if arch["channels"] == 8 else "big"),
                            "reference": voicing, "esr": esr, "esr_limit": limit}
    fx = {
        "sample_rate": 48000,
        "max_block": levels.MAX_BLOCK,
        "host_block": levels.HOST_BLOCK,
        "dilation_scale": 1,
        "cases": [{"peak_db": lv, "input_left": l, "input_right": r,
                   "corrections": {name: {"left": jsonio.Rounded(corrections[name][k][0], 6),
                                          "right": jsonio.Rounded(corrections[name][k][1], 6)}
                                   for name in reference.VOICINGS}}
                  for k, (lv, l, r) in enumerate(cases)],
        "models": entries,
    }
    size_b = jsonio.write(out_dir / "levels_reference.json", fx, digits=9)
    print("wrote levels_reference.json (%d bytes)" % size_b)
    print(json.dumps(entries, indent=1))
