"""Float32 re-implementation of the plug-in's inference engines, read from the exported
JSON resources.  It follows the engines step by step (block-wise conditioning, priming
on silence, DC removal), so it produces the fixture outputs and the figures reported in
README.md.  Channels are independent rows, so a batch of signals runs as a batch of
channels."""
import json

import numpy as np

f32 = np.float32
FILM_FLOOR = f32(0.04462)


def flatten(v):
    return np.asarray(v, dtype=np.float64).astype(f32).reshape(-1)


def tanh_pade(x):
    x = np.asarray(x, dtype=f32)
    x2 = x * x
    y = x * (x2 + f32(27)) / (f32(9) * x2 + f32(27))
    y = np.where(x > f32(4), f32(1), y)
    y = np.where(x < f32(-4), f32(-1), y)
    return y.astype(f32)


class WaveNetSim:
    def __init__(self, resource):
        d = json.loads(resource) if isinstance(resource, str) else resource
        md, w = d["__metadata__"], d["weights"]
        assert md["model_type"] == "WaveNetFiLM"
        self.C = C = int(md["channels"])
        self.dil = [int(v) for v in md["dilations"]]
        self.L = L = len(self.dil)
        self.use_skip = bool(md.get("use_skip", False))
        self.norm = f32(md.get("norm_factor", 1.0))
        self.inv_norm = f32(1.0) / self.norm if self.norm > 1e-12 else f32(1.0)
        self.gain = f32(md.get("output_gain", 1.0))
        self.w_in = flatten(w["input_proj.weight"])
        self.b_in = flatten(w["input_proj.bias"])
        self.film_w = flatten(w["film.weight"])
        self.film_b = flatten(w["film.bias"])
        assert self.film_w.size == 2 * L * C
        self.W, self.B = [], []
        for i in range(L):
            cw = flatten(w["convs.%d.conv.weight" % i]).reshape(C, C, 2)  # [out][in][tap]
            # rows k*C + i (tap 0 = d samples back), columns = outputs
            self.W.append(np.ascontiguousarray(cw.transpose(2, 1, 0).reshape(2 * C, C)))
            self.B.append(flatten(w["convs.%d.conv.bias" % i]))
        self.w_out = flatten(w["out_proj.weight"])
        self.b_out = flatten(w["out_proj.bias"])[0]

    def prepare(self, channels, max_block, rate=48000.0):
        self.max_block = max(64, int(max_block))
        self.film_a = f32(np.exp(-11.71875 / max(rate, 1.0)))
        self.channels = channels
        self.reset()

    def reset(self):
        ch = self.channels
        self.dc = f32(0)
        self.ms = np.zeros(ch, dtype=f32)
        self.hist = [np.zeros((ch, d, self.C), dtype=f32) for d in self.dil]
        self.priming = True
        y = self._block(np.zeros((ch, 1), dtype=f32))
        self.priming = False
        self.dc = y[0, 0]
        self.ms = np.full(ch, -1.0, dtype=f32)

    def _cond(self, x):
        """Per-channel conditioning, vectorised over the channels (same float32 steps as
        the engine's per-channel loop)."""
        fresh = self.ms < 0
        if fresh.any():
            self.ms[fresh] = np.mean(x[fresh].astype(np.float64) ** 2, axis=1).astype(f32)
        cond = np.maximum(FILM_FLOOR, np.sqrt(self.ms).astype(f32) * self.inv_norm).astype(f32)
        run = ~fresh
        if run.any():
            m = self.ms[run].copy()
            a = self.film_a
            sq = (x[run] * x[run]).astype(f32)
            for t in range(sq.shape[1]):
                v = sq[:, t]
                m = ((m - v) * a + v).astype(f32)
            self.ms[run] = m
        return cond

    def _block(self, x):
        ch, n = x.shape
        C, L = self.C, self.L
        h = self.w_in[None, None, :] * (self.inv_norm * x)[:, :, None] + self.b_in[None, None, :]
        h = h.astype(f32)
        cond = self._cond(x)
        skip = np.zeros_like(h)
        for l, d in enumerate(self.dil):
            hist = self.hist[l]
            if self.priming:
                hist = np.repeat(h[:, :1, :], d, axis=1)
            buf = np.concatenate([hist, h], axis=1)  # [ch, d + n, C]
            im2col = np.concatenate([buf[:, :n, :], buf[:, d:d + n, :]], axis=2)
            gam = (self.film_w[l * C:(l + 1) * C][None, :] * cond[:, None] + self.film_b[l * C:(l + 1) * C][None, :]).astype(f32)
            bet = (self.film_w[(L + l) * C:(L + l + 1) * C][None, :] * cond[:, None]
                   + self.film_b[(L + l) * C:(L + l + 1) * C][None, :]).astype(f32)
            z = (self.B[l][None, None, :] + im2col @ self.W[l]).astype(f32)
            a = tanh_pade(z * gam[:, None, :] + bet[:, None, :])
            self.hist[l] = buf[:, -d:, :].copy()
            h = (h + a).astype(f32)
            if self.use_skip:
                skip = (skip + a).astype(f32)
        src = skip if self.use_skip else h
        head = (src @ self.w_out + self.b_out).astype(f32)
        return ((self.norm * head + x) * self.gain - self.dc).astype(f32)

    def process(self, x):
        """x: [channels, n]; runs chunks of at most max_block samples."""
        x = np.asarray(x, dtype=f32)
        out = np.empty_like(x)
        for s in range(0, x.shape[1], self.max_block):
            out[:, s:s + self.max_block] = self._block(x[:, s:s + self.max_block])
        return out


def sigmoid(x):
    return (f32(1) / (f32(1) + np.exp(-x))).astype(f32)


class LstmSim:
    def __init__(self, resource):
        d = json.loads(resource) if isinstance(resource, str) else resource
        md, w = d["__metadata__"], d["weights"]
        assert md["model_type"] == "LSTM"
        self.H = H = int(md["hidden_size"])
        self.norm = f32(md.get("norm_factor", 1.0))
        self.inv_norm = f32(1.0) / self.norm if self.norm > 1e-12 else f32(1.0)
        self.gain = f32(md.get("output_gain", 1.0))
        self.Wih = flatten(w["lstm.weight_ih_l0"])
        self.WhhT = np.ascontiguousarray(flatten(w["lstm.weight_hh_l0"]).reshape(4 * H, H).T)
        self.bias = (flatten(w["lstm.bias_ih_l0"]) + flatten(w["lstm.bias_hh_l0"])).astype(f32)
        self.head_w = flatten(w["linear.weight"])
        self.head_b = flatten(w["linear.bias"])[0]
        self.dc = f32(0)

    def _run(self, x, h, c):
        H = self.H
        out = np.empty_like(x)
        for t in range(x.shape[1]):
            u = x[:, t]
            xin = (u * self.inv_norm).astype(f32)
            a = (self.Wih[None, :] * xin[:, None] + self.bias[None, :] + h @ self.WhhT).astype(f32)
            i = sigmoid(a[:, :H])
            f = sigmoid(a[:, H:2 * H])
            g = np.tanh(a[:, 2 * H:3 * H]).astype(f32)
            o = sigmoid(a[:, 3 * H:])
            c = (g * i + f * c).astype(f32)
            h = (np.tanh(c) * o).astype(f32)
            head = f32(self.head_b + h @ self.head_w)
            out[:, t] = (self.norm * head + u) * self.gain - self.dc
        return out, h, c

    def prepare(self, channels):
        self.channels = channels
        h = np.zeros((1, self.H), dtype=f32)
        c = np.zeros((1, self.H), dtype=f32)
        self.dc = f32(0)
        prev = None
        for k in range(200):
            y, h, c = self._run(np.zeros((1, 256), dtype=f32), h, c)
            last = y[0, -1]
            if k >= 1 and abs(float(last) - float(prev)) < 1e-9:
                break
            prev = last
        self.dc = last
        self.saved = (h.copy(), c.copy())
        self.reset()

    def reset(self):
        self.h = np.repeat(self.saved[0], self.channels, axis=0)
        self.c = np.repeat(self.saved[1], self.channels, axis=0)

    def process(self, x):
        out, self.h, self.c = self._run(np.asarray(x, dtype=f32), self.h, self.c)
        return out


def load(path_or_text):
    text = path_or_text if isinstance(path_or_text, str) and path_or_text.lstrip().startswith("{") \
        else open(path_or_text).read()
    d = json.loads(text)
    if d["__metadata__"]["model_type"] == "LSTM":
        return LstmSim(d)
    return WaveNetSim(d)


def run(sim, x, max_block=512):
    """The engine protocol used for fixtures and figures: load, prepare at 48 kHz with
    the given maximum block, dilation scale 1, one call over the whole signal."""
    x = np.atleast_2d(np.asarray(x, dtype=f32))
    if isinstance(sim, LstmSim):
        sim.prepare(x.shape[0])
    else:
        sim.prepare(x.shape[0], max_block)
    return sim.process(x)
