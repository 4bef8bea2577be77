"""Test fixtures for the C++ engines (tests/fixtures/models/)."""
import json

import numpy as np

import engine_sim
import jsonio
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
