"""Torch versions of the two model types, computing exactly the engines' forward pass
(valid convolutions over a crop, so history comes from real signal), plus export."""
import numpy as np
import torch
from torch import nn

NORM = float(np.float32(0.7943))  # 0.7943000197410583
FILM_FLOOR = float(np.float32(0.04462))


class _TanhPade(torch.autograd.Function):
    """x (x^2 + 27) / (9 x^2 + 27) on [-4, 4], +-1 outside (flat, zero gradient)."""

    @staticmethod
    def forward(ctx, x):
        xc = x.clamp(-4.0, 4.0)
        x2 = xc * xc
        y = xc * (x2 + 27.0) / (9.0 * x2 + 27.0)
        outside = x.abs() > 4.0
        y = torch.where(outside, torch.sign(x), y)
        ctx.save_for_backward(x2, outside)
        return y

    @staticmethod
    def backward(ctx, g):
        x2, outside = ctx.saved_tensors
        d = (x2 - 9.0) / (3.0 * (x2 + 3.0))
        return g * (d * d).masked_fill_(outside, 0.0)


def tanh_pade(x):
    return _TanhPade.apply(x)


class FilmWaveNet(nn.Module):
    def __init__(self, channels, dilations, use_skip, seed, out_scale=1.0):
        super().__init__()
        # The head may train in units of out_scale (folded into the exported weights).
        self.out_scale = out_scale
        g = torch.Generator().manual_seed(seed)
        C, L = channels, len(dilations)
        self.C, self.L, self.dil, self.use_skip = C, L, list(dilations), use_skip
        rnd = lambda *s, std: nn.Parameter(torch.randn(*s, generator=g) * std)  # noqa: E731
        self.in_w = rnd(C, std=1.0)
        self.in_b = rnd(C, std=0.1)
        film_b = torch.cat([torch.ones(L * C), torch.zeros(L * C)])
        self.film_w = rnd(2 * L * C, std=0.1)
        self.film_b = nn.Parameter(film_b)
        self.conv_w = nn.ParameterList([rnd(C, C, 2, std=0.5 / np.sqrt(2 * C)) for _ in range(L)])
        self.conv_b = nn.ParameterList([rnd(C, std=0.01) for _ in range(L)])
        self.out_w = rnd(C, std=1e-3)
        self.out_b = nn.Parameter(torch.zeros(1))

    @property
    def receptive_field(self):
        return 1 + sum(self.dil)

    def film(self, l, cond):
        C, L = self.C, self.L
        gam = self.film_w[l * C:(l + 1) * C, None] * cond[:, None, :] + self.film_b[l * C:(l + 1) * C, None]
        bet = self.film_w[(L + l) * C:(L + l + 1) * C, None] * cond[:, None, :] + self.film_b[(L + l) * C:(L + l + 1) * C, None]
        return gam, bet

    def head_on_silence(self):
        """Head output for silence forever (what the engine's priming measures)."""
        h = self.features_on_silence()
        return ((self.out_w * h).sum() + self.out_b) * self.out_scale

    def features(self, u, cond):
        """What the head reads (last layer or skip sum), [B, C, T - RF + 1]."""
        x = self.in_w[None, :, None] * (u / NORM)[:, None, :] + self.in_b[None, :, None]
        T_out = u.shape[1] - self.receptive_field + 1
        skip = 0.0
        for l, d in enumerate(self.dil):
            z = nn.functional.conv1d(x, self.conv_w[l], self.conv_b[l], dilation=d)
            x = x[:, :, d:]
            gam, bet = self.film(l, cond[:, -x.shape[2]:])
            a = tanh_pade(torch.addcmul(bet, z, gam))
            x = x + a
            if self.use_skip:
                skip = skip + a[:, :, -T_out:]
        return skip if self.use_skip else x

    def features_on_silence(self):
        """What the head reads on endless silence at the floor conditioning, [C]."""
        cond = torch.full((1, 1), FILM_FLOOR)
        x = self.in_b[None, :, None]
        skip = torch.zeros_like(x)
        for l in range(self.L):
            w = self.conv_w[l][:, :, 0] + self.conv_w[l][:, :, 1]
            z = torch.einsum("oi,bit->bot", w, x) + self.conv_b[l][None, :, None]
            gam, bet = self.film(l, cond)
            a = tanh_pade(z * gam + bet)
            x = x + a
            skip = skip + a
        return (skip if self.use_skip else x)[0, :, 0]

    def forward(self, u, cond):
        """u, cond: [B, T].  Returns the correction y - u for the last T - RF + 1 samples."""
        h = self.features(u, cond)
        head = ((self.out_w[None, :, None] * h).sum(1) + self.out_b) * self.out_scale
        return NORM * (head - self.head_on_silence())

    def export(self, sample_rate=48000):
        C, L = self.C, self.L
        t = lambda p: p.detach().double().numpy()  # noqa: E731
        md = {"model_type": "WaveNetFiLM"}
        if sample_rate is not None:
            md["sample_rate"] = sample_rate
        md.update({
            "channels": C, "num_layers": L, "kernel_size": 2, "dilations": self.dil,
            "receptive_field": self.receptive_field, "condition_dim": 1, "use_skip": self.use_skip,
            "output_residual": True, "activation": "tanh_pade",
            "film": "smoothed_rms", "output_head": "skip_sum" if self.use_skip else "last_layer",
            "norm_factor": NORM, "output_gain": 1.0,
        })
        w = {"input_proj.weight": t(self.in_w).reshape(C, 1, 1), "input_proj.bias": t(self.in_b),
             "film.weight": t(self.film_w).reshape(2 * L * C, 1), "film.bias": t(self.film_b)}
        for i in range(L):
            w["convs.%d.conv.weight" % i] = t(self.conv_w[i])
            w["convs.%d.conv.bias" % i] = t(self.conv_b[i])
        w["out_proj.weight"] = t(self.out_w).reshape(1, C, 1) * self.out_scale
        w["out_proj.bias"] = t(self.out_b) * self.out_scale
        return {"__metadata__": md, "weights": w}


class LstmModel(nn.Module):
    # The head trains in units of out_scale (the correction is small next to the signal),
    # so that Adam's step size suits it; the export folds the scale into the weights.

    def __init__(self, hidden, seed, out_scale=0.01):
        super().__init__()
        self.out_scale = out_scale
        torch.manual_seed(seed)
        self.H = hidden
        self.lstm = nn.LSTM(1, hidden, batch_first=True)
        self.linear = nn.Linear(hidden, 1)
        with torch.no_grad():
            self.linear.weight.mul_(0.1)
            self.linear.bias.zero_()
            # Start with long memories: forget-gate bias up.
            self.lstm.bias_ih_l0[hidden:2 * hidden].fill_(2.0)

    def forward(self, u, state=None):
        """u: [B, T]; returns the correction and the new state."""
        out, state = self.lstm((u / NORM)[:, :, None], state)
        return NORM * self.out_scale * self.linear(out)[:, :, 0], state

    def export(self, sample_rate=48000):
        H = self.H
        t = lambda p: p.detach().double().numpy()  # noqa: E731
        md = {"model_type": "LSTM", "input_size": 1, "hidden_size": H, "num_layers": 1,
              "sample_rate": sample_rate, "gate_order": "i,f,g,o", "output_residual": True,
              "output_head": "linear", "norm_factor": NORM, "output_gain": 1.0}
        w = {"lstm.weight_ih_l0": t(self.lstm.weight_ih_l0), "lstm.weight_hh_l0": t(self.lstm.weight_hh_l0),
             "lstm.bias_ih_l0": t(self.lstm.bias_ih_l0), "lstm.bias_hh_l0": t(self.lstm.bias_hh_l0),
             "linear.weight": t(self.linear.weight) * self.out_scale,
             "linear.bias": t(self.linear.bias) * self.out_scale}
        return {"__metadata__": md, "weights": w}
