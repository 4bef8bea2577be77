"""Closed-form steps for the LSTM's linear head.

The head is linear in the hidden state, so for fixed recurrent weights the best head on a
set of crops is a weighted least-squares problem: each crop weighted by 1 / (its correction
power x the goal at its peak level), the same balance as the training loss.  Gradient
descent reaches the head sizes the hot corrections need (30 to 100 times those of
programme level) only very slowly; the least-squares head gets there at once.

The rail units give the LSTM features for the output swing limit: memoryless hidden units
(forget gate shut, input and output gates open, no recurrence) that switch on only when
the input passes a threshold, one per threshold and polarity.  They replace the units the
head uses least, and training refines them with everything else."""
import numpy as np
import torch

import levels
import nets

# Thresholds in units of the stage's input (x, before the drive), as a multiple of the
# rail over the drive: the swing limit bends in from about half of the rail.
RAIL_THRESHOLDS = (0.5, 0.7, 0.9, 1.15)
# Sixteen units (h48): steps from a fifth of the rail up, so that the bend in front of the
# rail has steps of its own.
WIDE_RAIL_THRESHOLDS = (0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.9, 1.15)
RAIL_SLOPE = 2.5  # steepness of each step, per unit of x / rail-over-drive
GATE_OPEN = 12.0


def _features(model, u, state):
    """Hidden states over u [B, T] from state (h, c) each [1, B, H]."""
    out, state = model.lstm((u / nets.NORM)[:, :, None], state)
    return out, state


def silence_state(model, seconds=1.0):
    with torch.no_grad():
        out, state = model.lstm(torch.zeros(1, int(48000 * seconds), 1))
    return out[0, -1].double().numpy(), state


def head_usage(model, data, rows, length):
    """|head weight| x std of each hidden unit over some rows: how much the head uses it."""
    _, st = silence_state(model)
    u = torch.tensor(data.x[rows, :length], dtype=torch.float32)
    with torch.no_grad():
        out, _ = _features(model, u, (st[0].repeat(1, len(rows), 1), st[1].repeat(1, len(rows), 1)))
    std = out.reshape(-1, model.H).std(0).double().numpy()
    return np.abs(model.linear.weight.detach().double().numpy()[0]) * std


def unit_activity(model, data, rows, length):
    """Mean and spread of each hidden unit over some rows, and how much the head and the
    other units read it (|head weight| + the sum of |recurrent weights| from it, times
    its spread): the units read least can be replaced with the least change."""
    _, st = silence_state(model)
    u = torch.tensor(data.x[rows, :length], dtype=torch.float32)
    with torch.no_grad():
        out, _ = _features(model, u, (st[0].repeat(1, len(rows), 1), st[1].repeat(1, len(rows), 1)))
    flat = out.reshape(-1, model.H).double().numpy()
    std = flat.std(0)
    reads = (np.abs(model.linear.weight.detach().double().numpy()[0]) * model.out_scale * 100.0
             + np.abs(model.lstm.weight_hh_l0.detach().double().numpy()).sum(0))
    return flat.mean(0), std * reads


def add_rail_units(model, units, drive, rail, means=None, thresholds=RAIL_THRESHOLDS):
    """Turns the given hidden units into memoryless threshold steps of the input.  With
    `means` (each unit's mean output), the others' biases take over what they read from
    the replaced units on average."""
    H = model.H
    steps = [(s, t) for t in thresholds for s in (1.0, -1.0)]
    scale = rail / drive / nets.NORM  # rail over drive, in units of the network's input
    with torch.no_grad():
        for m, (sign, th) in zip(units, steps):
            for gate in range(4):
                r = gate * H + m
                model.lstm.weight_hh_l0[r].zero_()
                model.lstm.bias_hh_l0[r] = 0.0
                model.lstm.weight_ih_l0[r, 0] = 0.0
            if means is not None:
                model.lstm.bias_hh_l0 += model.lstm.weight_hh_l0[:, m] * float(means[m])
            model.lstm.weight_hh_l0[:, m].zero_()  # the others do not read it at first
            model.lstm.bias_ih_l0[m] = GATE_OPEN            # input gate open
            model.lstm.bias_ih_l0[H + m] = -GATE_OPEN       # no memory
            model.lstm.bias_ih_l0[3 * H + m] = GATE_OPEN    # output gate open
            a = RAIL_SLOPE / scale
            model.lstm.weight_ih_l0[2 * H + m, 0] = sign * a
            model.lstm.bias_ih_l0[2 * H + m] = -a * th * scale
    return units[:len(steps)]


def fit_head(model, data, corr, rows, length, kind, crop=4096, ridge=1e-9, batch=16, only=None):
    """Least-squares head over crops of the given rows (from the silence state), weighted
    by 1 / (correction power x goal).  With `only`, the weights of those units are solved
    for what the others leave and the others keep theirs.  Sets model.linear.weight;
    returns the fitted weights."""
    H = model.H
    w_now = model.linear.weight.detach().double().numpy()[0] * model.out_scale
    free = np.arange(H) if only is None else np.asarray(sorted(only))
    fixed = np.setdiff1d(np.arange(H), free)
    hs, st = silence_state(model)
    A = np.zeros((H, H))
    b = np.zeros(H)
    for k in range(0, len(rows), batch):
        rr = rows[k:k + batch]
        u = torch.tensor(data.x[rr, :length], dtype=torch.float32)
        with torch.no_grad():
            out, _ = _features(model, u, (st[0].repeat(1, len(rr), 1), st[1].repeat(1, len(rr), 1)))
        out = out.double().numpy()
        for j, i in enumerate(rr):
            for s in range(0, length - crop + 1, crop):
                x = data.x[i, s:s + crop]
                peak = float(np.max(np.abs(x)))
                if peak < 1e-4:
                    continue
                g = levels.goal(kind, 20 * np.log10(peak))
                g = 0.25 if g is None else g
                c = corr[i, s:s + crop]
                w = 1.0 / ((np.sum(c * c) + 1e-9 * crop) * g)
                F = nets.NORM * model.out_scale * (out[j, s:s + crop] - hs)
                c = c - F[:, fixed] @ (w_now[fixed] / model.out_scale)
                F = F[:, free]
                A[np.ix_(free, free)] += w * F.T @ F
                b[free] += w * F.T @ c
    sol = w_now / model.out_scale
    n = len(free)
    Af = A[np.ix_(free, free)]
    sol[free] = np.linalg.solve(Af + ridge * np.trace(Af) / n * np.eye(n), b[free])
    with torch.no_grad():
        model.linear.weight.copy_(torch.tensor(sol[None, :], dtype=torch.float32))
        # Silence in, no correction out (training runs without the engine's DC removal).
        model.linear.bias.fill_(float(-sol @ hs))
    return sol


def fit_wavenet_head(model, data, corr, rows, kind, rng, crop=4096, ridge=1e-9):
    """The same least-squares head for a WaveNet (what the head reads: the last layer or the
    skip sum), on the engine's block-wise conditioning.  Sets model.out_w."""
    C = model.C
    rf = model.receptive_field
    hs = model.features_on_silence().detach().double().numpy()
    A = np.zeros((C, C))
    b = np.zeros(C)
    for i in rows:
        u = torch.tensor(data.x[i][None], dtype=torch.float32)
        cond = torch.tensor(data.cond(i, 0, data.x.shape[1], rng)[None], dtype=torch.float32)
        with torch.no_grad():
            h = model.features(u, cond)[0].double().numpy().T - hs  # [T - rf + 1, C]
        c_all = corr[i, rf - 1:]
        x_all = data.x[i, rf - 1:]
        for s in range(0, len(c_all) - crop + 1, crop):
            peak = float(np.max(np.abs(x_all[s:s + crop])))
            if peak < 1e-4:
                continue
            g = levels.goal(kind, 20 * np.log10(peak))
            g = 0.20 if g is None else g
            c = c_all[s:s + crop]
            w = 1.0 / ((np.sum(c * c) + 1e-9 * crop) * g)
            F = nets.NORM * model.out_scale * h[s:s + crop]
            A += w * F.T @ F
            b += w * F.T @ c
    sol = np.linalg.solve(A + ridge * np.trace(A) / C * np.eye(C), b)
    with torch.no_grad():
        model.out_w.copy_(torch.tensor(sol, dtype=torch.float32))
    return sol
