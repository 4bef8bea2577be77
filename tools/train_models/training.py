"""Training, export, evaluation and fixtures for the 16 model resources."""
import json
import math
import pathlib
import time

import numpy as np
import torch

import engine_sim
import headfit
import jsonio
import levels
import nets
import reference
import signals

TRAIN_SEED, HELDOUT_SEED = 1001, 2002
TRAIN_COUNT, TRAIN_SECONDS = 64, 3.0
LEVEL_SEED, LEVEL_COUNT = 1003, 64  # level material: programme and tones from -36 to +15 dBFS peaks
GRID_SEED, GRID_COUNT = 1004, 32  # tones on the power-of-two frequency grid, -36 to +18 dBFS
FOCUS_SEED, FOCUS_COUNT = 1005, 32  # bass and top-octave tones, mostly from -12 to +14 dBFS
VALIDATION_SEED = 3003  # programme that picks the refinement's checkpoint (neither trained nor in the table)
HELDOUT_COUNT, HELDOUT_SECONDS = 8, 2.0
PAD = 8192  # silence in front of every training signal
LSTM_LR = 4e-3
LSTM_FINE_LR = 2e-3  # refining trained weights
LSTM_RAIL_LR = 2e-4  # refining the rail units alone: at 2e-3 they drifted off within 250 steps
BLOCKS = (32, 64, 128, 256, 512, 1024, 2048)  # engine block sizes the conditioning is trained for

SMALL = dict(kind="wavenet", channels=8, dilations=[2 ** k for k in range(1, 11)], use_skip=False)
BIG = dict(kind="wavenet", channels=16, dilations=[2 ** k for k in range(1, 13)], use_skip=True,
           out_scale=0.05)
LSTM = dict(kind="lstm", hidden=48, chunk=1024, chunks=8, out_scale=0.05,  # back-propagation length, chunks per stream
            # Hidden units turned into rail steps before refining (headfit.py), one per
            # threshold and polarity.
            rail_thresholds=headfit.RAIL_THRESHOLDS,
            # Only the rail units, their head weights and the head's bias train, so that the
            # units that model programme keep what they learned.
            freeze_original=True)
LSTM_WIDE = dict(LSTM, rail_thresholds=headfit.WIDE_RAIL_THRESHOLDS)  # h48: sixteen rail units
# Batch shares in eighths (programme, level material, grid tones, focus tones).
MIX_THIRD = (4, 1, 1, 2)
MIX_LEVEL = (3, 2, 1, 2)  # big: more level material, for the hot sines
BIG_MIX = dict(BIG, mix=MIX_LEVEL)
# Later stages go on from the one before at lower rates.
SMALL_ON = dict(SMALL, lr=3e-4)
BIG_ON = dict(BIG, lr=3e-4)
SMALL_SLOW = dict(SMALL, lr=1.5e-4)  # the later stages of small and small_v10
BIG_MID = dict(BIG_ON, mix=MIX_LEVEL, focus_bands=signals.MID_FOCUS_BANDS)  # the last two stages of big, big_boost's fifth

# key: (architecture, voicing, seed, steps, start from, resource prefix).  The last
# refinement of each model, from the weights of the one before (round<N>/<key>.json): the
# third for h48, h48_boost and small_boost_v10, the fourth for small_boost, the fifth
# for big and big_boost, and the seventh for small and small_v10; all train on programme,
# level, grid-tone and focus material together.
MODELS = {
    "small": (SMALL_SLOW, "normal", 22, 4000, "round6", "wavenet_line_small"),
    "small_boost": (SMALL_ON, "boost", 16, 8000, "round3", "wavenet_line_small_boost"),
    "big": (BIG_MID, "normal", 38, 2000, "round4", "wavenet_line_big"),
    "big_boost": (BIG_MID, "boost", 37, 2000, "round4", "wavenet_line_big_boost"),
    "h48": (LSTM_WIDE, "normal", 33, 2000, "round2", "lstm_line_h48"),
    "h48_boost": (LSTM, "boost", 34, 2000, "round2", "lstm_line_h48_boost"),
    "small_v10": (SMALL_SLOW, "v10", 48, 4000, "round6", "wavenet_line_small_v10"),
    "small_boost_v10": (SMALL, "v10_boost", 46, 4000, "round2", "wavenet_line_small_boost_v10"),
}
FINE_LR = 5e-4  # peak rate of the third refinement (WaveNets)
CHECKPOINT_EVERY = 250  # the refinement ships its best checkpoint on the validation table
LSTM_CHECKPOINT_EVERY = 1000
# Weights the refinements start from: start/ holds the programme-level set (shipped before
# the level material was added), roundN/ the N-th refinement of the models refined
# further (the first on programme and level material, the second adding the grid tones
# and the goal-relative loss, the later ones as README.md tells).
HERE_DIR = pathlib.Path(__file__).resolve().parent
REFINEMENTS = ("round1", "round2", "round3", "round4", "round5", "round6")
PARENT_DIRS = {"start": HERE_DIR / "start", **{r: HERE_DIR / r for r in REFINEMENTS}}
ORDER = ["small", "small_boost", "big", "big_boost", "h48", "h48_boost", "small_v10", "small_boost_v10"]


class Data:
    def __init__(self, focus_bands=signals.FOCUS_BANDS):
        x = signals.make_set(TRAIN_SEED, TRAIN_COUNT, TRAIN_SECONDS)
        lv = signals.make_level_set(LEVEL_SEED, LEVEL_COUNT, TRAIN_SECONDS)
        grid = signals.make_grid_set(GRID_SEED, GRID_COUNT, TRAIN_SECONDS)
        focus = signals.make_focus_set(FOCUS_SEED, FOCUS_COUNT, TRAIN_SECONDS, focus_bands)
        # Rows [0, n_programme) are programme levels, then the level material, the grid
        # tones and the focus tones.
        self.n_programme = x.shape[0]
        self.n_level = lv.shape[0]
        self.n_grid = grid.shape[0]
        x = np.concatenate([x, lv, grid, focus], axis=0)
        self.x = np.concatenate([np.zeros((x.shape[0], PAD)), x], axis=1)
        self.heldout = signals.make_set(HELDOUT_SEED, HELDOUT_COUNT, HELDOUT_SECONDS)
        # Mean square the engine's conditioning follows (per-sample, from the signal start).
        a = reference.LEVEL_POLE
        self.ms = reference.one_pole((1 - a) * self.x ** 2, a)
        self._ref = {}

    def ref(self, voicing):
        if voicing not in self._ref:
            v = reference.VOICINGS[voicing]
            self._ref[voicing] = (reference.process(self.x, v), reference.process(self.heldout, v))
        return self._ref[voicing]

    def pick(self, k, batch, rng, mix=MIX_THIRD):
        """Row of crop k of a batch, drawn from programme levels, level material, grid tones
        and focus tones in the shares `mix` gives in eighths (default: half programme, an
        eighth each of level material and grid tones, a quarter of focus tones)."""
        a = self.n_programme
        b = a + self.n_level
        c = b + self.n_grid
        ends = (0, a, b, c, self.x.shape[0])
        share = np.cumsum(mix)
        j = 0
        while j < 3 and k >= share[j] * batch // 8:
            j += 1
        return int(rng.integers(ends[j], ends[j + 1]))

    def cond(self, idx, start, length, rng):
        """Conditioning as the engine computes it: constant per block, taken from the
        smoothed mean square at the end of the previous block."""
        blk = int(rng.choice(BLOCKS))
        phase = int(rng.integers(0, blk))
        t = np.arange(start, start + length)
        src = np.maximum(((t + phase) // blk) * blk - phase - 1, 0)
        ms = self.ms[idx, src]
        return np.maximum(nets.FILM_FLOOR, np.sqrt(ms) / nets.NORM)


# Correction power per sample below which a crop counts as quiet (-90 dB): a crop that is
# silent but for the tail of what went before carries no weight of its own.
ESR_FLOOR = 1e-9
GOAL_TOP = {"wavenet": 0.20, "lstm": 0.25}  # goal beyond +12 dBFS: only sane there


def crop_goals(kind, crops):
    """The level table's goal for each crop from its peak level (the +12 dBFS goal above)."""
    peaks = np.max(np.abs(crops), axis=1)
    top = GOAL_TOP[kind]
    out = []
    for p in peaks:
        db = 20 * np.log10(max(p, 1e-9))
        g = levels.goal(kind, db)
        out.append(top if g is None else g)
    return torch.tensor(out, dtype=torch.float32)


def level_loss(pred, target, prog, prog_scale, goals):
    """Each crop's own error-to-signal ratio of the correction against the goal at its
    peak level, so that every level counts alike (the correction grows from 0.2 % of the
    signal to over 50 % across the range), compressed by log(1 + ESR / goal) so that a crop
    far off does not drown the batch; plus the plain ESR over the programme crops, which
    keeps the loud parts of programme material as accurate as before.  Returns the loss and
    its two parts as numbers."""
    err = torch.sum((pred - target) ** 2, dim=1)
    sig = torch.sum(target ** 2, dim=1) + ESR_FLOOR * target.shape[1]
    per_crop = torch.mean(torch.log1p(err / sig / goals))
    programme = torch.mean(err[:prog]) / (target.shape[1] * prog_scale)
    return per_crop + programme, per_crop.item(), programme.item()


def _lr(step, steps, peak, floor=0.02):
    warm = 100
    if step < warm:
        return peak * (step + 1) / warm
    p = (step - warm) / max(1, steps - warm)
    return peak * (floor + (1 - floor) * 0.5 * (1 + math.cos(math.pi * p)))


def train_wavenet(arch, voicing, seed, steps, data, init=None, log=print, checkpoint=None):
    rng = np.random.default_rng(seed)
    model = nets.FilmWaveNet(arch["channels"], arch["dilations"], arch["use_skip"], seed,
                             out_scale=arch.get("out_scale", 1.0))
    if init is not None:
        load_wavenet(model, init)
    ref_train, _ = data.ref(voicing)
    corr = ref_train - data.x
    scale = float(np.mean(corr[:data.n_programme] ** 2))
    rf = model.receptive_field
    t_out = 4096
    batch = 16 if arch["channels"] <= 8 else 8
    span = rf - 1 + t_out
    opt = torch.optim.Adam(model.parameters(), lr=3e-3)
    peak = 3e-3 if init is None else arch.get("lr", FINE_LR)
    mix = arch.get("mix", MIX_THIRD)
    t0 = time.time()
    for step in range(steps):
        for gp in opt.param_groups:
            gp["lr"] = _lr(step, steps, peak)
        us, cs, ts = [], [], []
        for k in range(batch):
            i = data.pick(k, batch, rng, mix)
            s = int(rng.integers(0, data.x.shape[1] - span))
            us.append(data.x[i, s:s + span])
            cs.append(data.cond(i, s, span, rng))
            ts.append(corr[i, s + span - t_out:s + span])
        u = torch.tensor(np.stack(us), dtype=torch.float32)
        cond = torch.tensor(np.stack(cs), dtype=torch.float32)
        target = torch.tensor(np.stack(ts), dtype=torch.float32)
        pred = model(u, cond)
        goals = crop_goals("wavenet", np.stack(us)[:, -t_out:])
        loss, lc, lp = level_loss(pred, target, mix[0] * batch // 8, scale, goals)
        avg = lc if step == 0 else 0.98 * avg + 0.02 * lc
        avgp = lp if step == 0 else 0.98 * avgp + 0.02 * lp
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        if step % 250 == 0 or step == steps - 1:
            log("  step %5d  loss %.5f  per-crop %.5f  programme %.5f  (%.0f s)"
                    % (step, loss.item(), avg, avgp, time.time() - t0))
        if checkpoint is not None and step % CHECKPOINT_EVERY == CHECKPOINT_EVERY - 1:
            checkpoint(model, step + 1)
    return model


def load_wavenet(model, resource):
    w = resource["weights"]
    C, L = model.C, model.L
    f = lambda k: torch.tensor(np.asarray(w[k], dtype=np.float64).reshape(-1), dtype=torch.float32)  # noqa: E731
    with torch.no_grad():
        model.in_w.copy_(f("input_proj.weight"))
        model.in_b.copy_(f("input_proj.bias"))
        model.film_w.copy_(f("film.weight"))
        model.film_b.copy_(f("film.bias"))
        for i in range(L):
            model.conv_w[i].copy_(f("convs.%d.conv.weight" % i).reshape(C, C, 2))
            model.conv_b[i].copy_(f("convs.%d.conv.bias" % i))
        model.out_w.copy_(f("out_proj.weight") / model.out_scale)
        model.out_b.copy_(f("out_proj.bias")[:1] / model.out_scale)


def load_lstm(model, resource):
    w = resource["weights"]
    f = lambda k: torch.tensor(np.asarray(w[k], dtype=np.float64), dtype=torch.float32)  # noqa: E731
    with torch.no_grad():
        for k in ("weight_ih_l0", "weight_hh_l0", "bias_ih_l0", "bias_hh_l0"):
            getattr(model.lstm, k).copy_(f("lstm." + k).reshape(getattr(model.lstm, k).shape))
        model.linear.weight.copy_(f("linear.weight").reshape(1, -1) / model.out_scale)
        model.linear.bias.copy_(f("linear.bias").reshape(1) / model.out_scale)


def train_lstm(arch, voicing, seed, steps, data, init=None, log=print, checkpoint=None):
    rng = np.random.default_rng(seed)
    model = nets.LstmModel(arch["hidden"], seed, out_scale=arch.get("out_scale", 0.01))
    if init is not None:
        load_lstm(model, init)
    ref_train, _ = data.ref(voicing)
    corr = ref_train - data.x
    scale = float(np.mean(corr[:data.n_programme] ** 2))
    if init is not None and arch.get("rail_thresholds"):
        units = rail_start(model, arch["rail_thresholds"], voicing, data, corr, log,
                           keep_head=arch.get("freeze_original", False))
        if arch.get("freeze_original"):
            freeze_except(model, units)
        if checkpoint is not None:
            checkpoint(model, 0)  # the rail start itself
    chunk, chunks, batch = arch["chunk"], arch["chunks"], 16
    opt = torch.optim.Adam(model.parameters(), lr=LSTM_LR)
    t0 = time.time()
    step = 0
    while step < steps:
        idx = [data.pick(k, batch, rng) for k in range(batch)]
        starts = rng.integers(0, data.x.shape[1] - chunk * chunks, batch)
        state = None
        for k in range(chunks):
            u = np.stack([data.x[i, s + k * chunk:s + (k + 1) * chunk] for i, s in zip(idx, starts)])
            c = np.stack([corr[i, s + k * chunk:s + (k + 1) * chunk] for i, s in zip(idx, starts)])
            pred, state = model(torch.tensor(u, dtype=torch.float32), state)
            state = tuple(s.detach() for s in state)
            if k == 0:
                continue  # warm-up from the zero state
            for gp in opt.param_groups:
                gp["lr"] = _lr(step, steps, LSTM_LR if init is None else
                               LSTM_RAIL_LR if arch.get("freeze_original") else LSTM_FINE_LR)
            loss, lc, lp = level_loss(pred, torch.tensor(c, dtype=torch.float32), batch // 2, scale,
                                      crop_goals("lstm", u))
            avg = lc if step == 0 else 0.98 * avg + 0.02 * lc
            avgp = lp if step == 0 else 0.98 * avgp + 0.02 * lp
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            opt.step()
            if step % 250 == 0 or step == steps - 1:
                log("  step %5d  loss %.5f  per-crop %.5f  programme %.5f  (%.0f s)"
                    % (step, loss.item(), avg, avgp, time.time() - t0))
            if checkpoint is not None and step % LSTM_CHECKPOINT_EVERY == LSTM_CHECKPOINT_EVERY - 1:
                checkpoint(model, step + 1)
            step += 1
            if step >= steps:
                break
    return model


def freeze_except(model, units):
    """Masks the gradients of every hidden unit but `units`: their gate rows and their
    head weights (a zero gradient leaves Adam's step at zero)."""
    H = model.H
    rows = torch.zeros(4 * H, dtype=torch.float32)
    for m in units:
        rows[[g * H + m for g in range(4)]] = 1.0
    head = torch.zeros(1, H)
    head[0, units] = 1.0
    for name in ("weight_ih_l0", "weight_hh_l0"):
        getattr(model.lstm, name).register_hook(lambda g, r=rows: g * r[:, None])
    for name in ("bias_ih_l0", "bias_hh_l0"):
        getattr(model.lstm, name).register_hook(lambda g, r=rows: g * r)
    model.linear.weight.register_hook(lambda g, h=head: g * h)


def rail_start(model, thresholds, voicing, data, corr, log=print, keep_head=False):
    """Gives the LSTM rail units in place of the hidden units its head uses least, then
    the least-squares head on a seeded subset of the material (1.5 s of 80 rows); with
    keep_head only the rail units' head weights are solved.  Returns the rail units."""
    count = 2 * len(thresholds)  # one unit per threshold and polarity
    rng = np.random.default_rng(3)
    n_grid = data.x.shape[0] - data.n_programme - data.n_level
    rows = sorted({int(r) for r in rng.choice(data.n_programme, 24, replace=False)}
                  | {data.n_programme + int(r) for r in rng.choice(data.n_level, 40, replace=False)}
                  | {data.n_programme + data.n_level + int(r) for r in rng.choice(n_grid, 16, replace=False)})
    length = PAD + int(1.5 * reference.FS)
    v = reference.VOICINGS[voicing]
    if keep_head:
        means, use = headfit.unit_activity(model, data, rows[:16], length)
        units = [int(m) for m in np.argsort(use)[:count]]
        headfit.add_rail_units(model, units, v.drive, v.rail, means, thresholds)
    else:
        use = headfit.head_usage(model, data, rows[:16], length)
        units = [int(m) for m in np.argsort(use)[:count]]
        headfit.add_rail_units(model, units, v.drive, v.rail, thresholds=thresholds)
    w = headfit.fit_head(model, data, corr, rows, length, "lstm", only=units if keep_head else None)
    log("  rail units %s, least-squares head: sum |w| %.4g" % (units, np.sum(np.abs(w)) * model.out_scale))
    return units


def esr(out, x, ref):
    """Error-to-signal ratio of the correction (what the stage adds to its input)."""
    c_model = np.asarray(out, dtype=np.float64) - x
    c_ref = ref - x
    return float(np.sum((c_model - c_ref) ** 2) / np.sum(c_ref ** 2))


def evaluate(text, data, voicing):
    _, ref_held = data.ref(voicing)
    sim = engine_sim.load(text)
    out = engine_sim.run(sim, data.heldout.astype(np.float32), max_block=512)
    x = data.heldout.astype(np.float32).astype(np.float64)
    silence = engine_sim.run(engine_sim.load(text), np.zeros((1, 4096), np.float32))
    return {"esr": esr(out, x, ref_held),
            "esr_per_signal": [round(esr(out[k], x[k], ref_held[k]), 5) for k in range(x.shape[0])],
            "silence_peak": float(np.max(np.abs(silence)))}


def resource_names(prefix):
    return [prefix + "_l.json", prefix + "_r.json"]


def run(root, keys, threads=4, quick=False):
    """Trains and exports the given models; returns the material, which the fixtures are cut from."""
    torch.set_num_threads(threads)
    torch.manual_seed(0)
    out_dir = root / "resources" / "models"
    figures_dir = root / "tools" / "train_models" / "figures"
    if keys is None:
        keys = ORDER
    data = Data()
    other_focus = {}  # material with the focus bands a recipe names, built when first asked for
    for key in keys:
        arch, voicing, seed, steps, parent, prefix = MODELS[key]
        material = data
        if "focus_bands" in arch:
            bands = arch["focus_bands"]
            if bands not in other_focus:
                other_focus[bands] = Data(bands)
            material = other_focus[bands]
        if quick:
            steps = 20
        print("training %s (%s, voicing %s, %d steps)" % (key, arch["kind"], voicing, steps), flush=True)
        t0 = time.time()
        init = init_text = None
        if parent in PARENT_DIRS:
            init_text = (PARENT_DIRS[parent] / (key + ".json")).read_text()
            init = json.loads(init_text)
        elif parent is not None:
            init = json.loads((out_dir / (MODELS[parent][5] + "_l.json")).read_text())
        sample_rate = None if voicing.startswith("v10") else 48000
        candidates = []

        def checkpoint(model, step, key=key):
            text = jsonio.dumps(model.export(sample_rate))
            candidates.append((step, text))
            path = root / "checkpoints" / ("%s_%d.json" % (key, step))
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text + "\n")

        picked = None
        if steps == 0 and not quick:
            # Shipped as the earlier refinement left it.
            text = init_text.rstrip("\n")
            secs = 0.0
        else:
            train = train_lstm if arch["kind"] == "lstm" else train_wavenet
            model = train(arch, voicing, seed, steps, material, init=init, checkpoint=checkpoint)
            secs = time.time() - t0
            text = jsonio.dumps(model.export(sample_rate))
            if not candidates or candidates[-1][0] != steps:
                candidates.append((steps, text))
            if init_text is not None:
                candidates.insert(0, ("start", init_text.rstrip("\n")))
            picked, text = pick_checkpoint(candidates, arch["kind"], voicing, material)
        for name in resource_names(prefix):
            (out_dir).mkdir(parents=True, exist_ok=True)
            (out_dir / name).write_text(text + "\n")
        ev = evaluate(text, material, voicing)
        ev.update({"voicing": voicing, "steps": steps, "train_seconds": round(secs, 1),
                   "bytes": len(text) + 1})
        if picked is not None:
            ev["picked_step"] = picked
        print("  %s: held-out ESR %.5f, silence peak %.3g, %.0f s, %d bytes"
              % (key, ev["esr"], ev["silence_peak"], secs, len(text) + 1), flush=True)
        if not quick:
            figures_dir.mkdir(parents=True, exist_ok=True)
            (figures_dir / (key + ".json")).write_text(json.dumps(ev, indent=1) + "\n")
            level_figures(root, [key])
    return data


def pick_checkpoint(candidates, kind, voicing, data, log=print):
    """The checkpoint ("start": the weights refined from) that misses the goal least on the
    validation table, among those whose validation programme is at most 5 % worse than
    the start's; returns (step, text)."""
    programme = signals.make_set(VALIDATION_SEED, 4, 1.0)
    figs = []
    for step, text in candidates:
        fig = levels.validation_table(text, kind, voicing, programme)
        score = levels.validation_score(fig, kind)
        figs.append((step, text, fig, score))
        log("  checkpoint %5s: validation score %.3f, programme %.4f %%, worst %s" % (
            step, score, 100 * fig["programme"], " ".join("%s:%.3g%%" % (lv, 100 * v) for lv, v in fig["worst"].items())))
    guard = figs[0][2]["programme"] * 1.05 if figs[0][0] == "start" else float("inf")
    ok = [f for f in figs if f[2]["programme"] <= guard] or figs[:1]
    best = min(ok, key=lambda f: f[3])
    log("  picked step %s" % best[0])
    return best[0], best[1]


def level_figures(root, keys=None, source="shipped", log=print):
    """Writes figures/levels_<key>.json (levels_start_<key>.json for the programme-level
    set, levels_round<n>_<key>.json for the n-th refinement): the level table of each model
    on held-out material."""
    heldout = signals.make_set(HELDOUT_SEED, HELDOUT_COUNT, HELDOUT_SECONDS)
    figures_dir = root / "tools" / "train_models" / "figures"
    figures_dir.mkdir(parents=True, exist_ok=True)
    for key in keys or ORDER:
        arch, voicing, _, _, _, prefix = MODELS[key]
        path = PARENT_DIRS[source] / (key + ".json") if source in PARENT_DIRS else \
            root / "resources" / "models" / (prefix + "_l.json")
        fig = levels.level_table(path.read_text(), arch["kind"], voicing, heldout)
        name = ("levels_" if source == "shipped" else "levels_%s_" % source) + key + ".json"
        (figures_dir / name).write_text(json.dumps(fig, indent=1) + "\n")
        log("%s%s: worst ESR per level %s, goal met: %s" % (key, "" if source == "shipped" else " (%s)" % source, " ".join(
            "%s:%.3g%%" % (lv, 100 * v) for lv, v in fig["worst"].items()), fig["meets_goal"]))


def figures_table(root):
    """The "Figures reached" section of README.md, from figures/ and the fixtures."""
    figures_dir = root / "tools" / "train_models" / "figures"
    after = {k: v for k, v in levels.load_all(figures_dir, "levels_").items()
             if not k.startswith(tuple(r + "_" for r in ("start",) + REFINEMENTS))}
    start = levels.load_all(figures_dir, "levels_start_")
    rounds = [levels.load_all(figures_dir, "levels_%s_" % r) for r in REFINEMENTS]
    pct = lambda v: "%.2f %%" % (100 * v)  # noqa: E731
    rows = ["Held-out ESR of the correction over the 8 held-out programme signals (16 s) at their own "
            "levels, computed by `engine_sim.py` on the shipped (rounded) weights with blocks of 512 "
            "samples: the programme-level set (`start/`), the refinements kept in `round1/` … `round%d/` "
            "(a model keeps a refinement from the third on only where it was refined once more) and "
            "the shipped models; \"worst signal\" is the largest of the 8 "
            "per-signal figures of the shipped model; steps, the checkpoint shipped and training time are "
            "those of the refinement that made the shipped weights (`figures/<model>.json`: the one after "
            "the last round figure that stands):" % len(REFINEMENTS), "",
            "| model | files | voicing | steps | checkpoint | training time | held-out ESR start | %s | shipped | worst signal | bytes |"
            % " | ".join("round %d" % (k + 1) for k in range(len(REFINEMENTS))),
            "|---|---|---|---|---|---|---|%s---|---|---|" % ("---|" * len(REFINEMENTS))]
    total = 0.0
    for key in ORDER:
        path = figures_dir / (key + ".json")
        if not path.exists():
            continue
        f = json.loads(path.read_text())
        total += f["train_seconds"]
        rows.append("| %s | %s_{l,r}.json | %s | %d | %s | %.0f s | %s | %s | %s | %s | %d |" % (
            key, MODELS[key][5], f["voicing"], f["steps"], f.get("picked_step", ""), f["train_seconds"],
            pct(start[key]["heldout_esr"]) if key in start else "",
            " | ".join(pct(r[key]["heldout_esr"]) if key in r else "" for r in rounds), pct(f["esr"]),
            pct(max(f["esr_per_signal"])), f["bytes"]))
    rows += ["", "Training time, all models: %.0f s of wall-clock time per model added up." % total]
    keys = [k for k in ORDER if k in after]
    rows += ["", "Level table (`levels.py`, `figures/levels_<model>.json`): ESR of the correction of the "
             "worst held-out signal per peak level, programme-level set (`start/`, shipped before the level work) → shipped. The signals: the 8 held-out "
             "programme signals brought to the peak level (pooled), sines at %s Hz and the two-tone "
             "%g + %g Hz (%.1f s from silence each), run as the plug-in runs the engines (host blocks of "
             "%d samples, engine blocks of at most %d). Goal: at most %s up to 0 dBFS, %s at +6 and %s at "
             "+12 dBFS for the WaveNets, %s, %s and %s for the LSTM." % (
                 ", ".join("%g" % f for f in levels.SINES_HZ), levels.TWO_TONE_HZ[0], levels.TWO_TONE_HZ[1],
                 levels.TONE_SECONDS, levels.HOST_BLOCK, levels.MAX_BLOCK,
                 *("%g %%" % (100 * g) for _, g in levels.GOALS["wavenet"]),
                 *("%g %%" % (100 * g) for _, g in levels.GOALS["lstm"])), ""]
    rows.append(levels.markdown(after, keys, (start,)))
    rows += ["", "Per signal, after (ESR of the correction in %, −30 … +12 dBFS):", ""]
    for key in keys:
        rows.append("- %s: " % key + "; ".join(
            "%s %s" % (name, " / ".join("%.2g" % (100 * v) for v in r.values()))
            for name, r in after[key]["esr"].items()))
    rows += ["", "Beyond the range (+18 and +24 dBFS, after): largest output peak over input peak, and the "
             "correction's DC over the settled half against the input peak; silence from reset:", "",
             "| model | peak ratio +18 / +24 | DC +18 / +24 | silence |", "|---|---|---|---|"]
    for key in keys:
        o = after[key]["over_range"]
        rows.append("| %s | %.3f / %.3f | %.2f %% / %.2f %% | %s |" % (
            key, o["18"]["peak_ratio"], o["24"]["peak_ratio"], 100 * o["18"]["dc"], 100 * o["24"]["dc"],
            "exact" if after[key]["silence_peak"] == 0 else "%.1g" % after[key]["silence_peak"]))
    fx_dir = root / "tests" / "fixtures" / "models"
    held = json.loads((fx_dir / "heldout_reference.json").read_text())["models"]
    rows += ["", "On the held-out fixture (`tests/fixtures/models/heldout_reference.json`, 16384 samples of "
             "programme) the C++ engines reach the same figures as the tool "
             "(ShippedModels.HeldOutErrorWithinLimits):", "",
             "| model file pair | voicing | fixture ESR | limit asserted by the C++ test |", "|---|---|---|---|"]
    for key in ORDER:
        e = held[MODELS[key][5] + "_l.json"]
        rows.append("| %s_{l,r}.json | %s | %s | %s |" % (MODELS[key][5], e["reference"], pct(e["esr"]),
                                                           pct(e["esr_limit"])))
    lv = json.loads((fx_dir / "levels_reference.json").read_text())["models"]
    names = list(lv[MODELS[ORDER[0]][5] + "_l.json"]["esr"].keys())
    rows += ["", "On the level fixture (`levels_reference.json`: two-tone left, programme right, 3072 "
             "samples per level) ShippedModels.FollowTheReferenceAtEveryLevel asserts per level (tool "
             "figure / limit):", "",
             "| model file pair | " + " | ".join("%+d dBFS" % int(n) for n in names) + " |",
             "|---|" + "---|" * len(names)]
    for key in ORDER:
        e = lv[MODELS[key][5] + "_l.json"]
        rows.append("| %s_{l,r}.json | " % MODELS[key][5] + " | ".join(
            "%s / %s" % (pct(e["esr"][n]), pct(e["esr_limit"][n])) for n in names) + " |")
    rows += ["", "The C++ engines reproduce the tool's fixture outputs within the fixtures' tolerance of "
             "1e-6 (about 2e-7 seen).", ""]
    return "\n".join(rows)


def write_readme_figures(root):
    path = root / "tools" / "train_models" / "README.md"
    text = path.read_text()
    a = text.index("## Figures reached\n") + len("## Figures reached\n")
    # The figures run up to the notes on the shortfalls (written by hand) or the fixture format.
    ends = [text.find(m, a) for m in ("### Where the models fall short", "## Fixture format")]
    b = min(e for e in ends if e >= 0)
    path.write_text(text[:a] + "\n" + figures_table(root) + "\n" + text[b:])
