"""Reference model of the analog line stage that the neural models are trained on.

Everything runs in float64 at 48 kHz, one channel at a time (arrays may carry a
leading batch axis: shape [..., T]).  See README.md for the circuit and the
equations.
"""
from dataclasses import dataclass, replace

import numpy as np

FS = 48000

# Level detector of the bias network: one-pole mean square with a time constant of
# 4096 samples at 48 kHz (85 ms), the same smoothing the engines apply to their level.
LEVEL_POLE = float(np.exp(-11.71875 / FS))

# Figures the static curve has to pass through (the residual r(x) = F(x) - x).
TABLE_POINTS = ((-1.0, -0.003387), (-0.5, 0.0003116), (0.5, -0.0008056), (1.0, 0.001522))


@dataclass(frozen=True)
class Voicing:
    name: str
    drive: float = 1.0        # input gain into the stage, undone at its output
    rail: float = 3.0         # output swing limit R of the gain stage
    rail_order: float = 6.0   # sharpness n of the rail knee
    bias_depth: float = 0.2   # operating-point shift per unit of programme RMS
    core_amount: float = 0.008  # transformer core non-linearity kappa
    core_hz: float = 25.0     # corner of the flux integrator (winding resistance)
    coupling_hz: float = 10.0  # coupling high-pass seen by the distortion products


NORMAL = Voicing("normal")
BOOST = replace(NORMAL, name="boost", drive=2.0)
# The earlier voicing: a little less bias drift, more core, a stiffer coupling.
V10 = replace(NORMAL, name="v10", bias_depth=0.15, core_amount=0.012, core_hz=30.0, coupling_hz=16.0)
V10_BOOST = replace(V10, name="v10_boost", drive=2.0)

VOICINGS = {v.name: v for v in (NORMAL, BOOST, V10, V10_BOOST)}


def rail(w, voicing=NORMAL):
    """Soft output-swing limit S(w) = w (1 + |w/R|^n)^(-1/n)."""
    R, n = voicing.rail, voicing.rail_order
    return w * (1.0 + np.abs(w / R) ** n) ** (-1.0 / n)


def _solve_curve_coefficients(voicing=NORMAL):
    """Power-series coefficients a1..a4 of the valve curve so that F(x) - x passes
    exactly through TABLE_POINTS (Newton iteration on the 4 x 4 system)."""
    xs = np.array([p[0] for p in TABLE_POINTS])
    target = np.array([p[1] for p in TABLE_POINTS])
    a = np.zeros(4)

    def resid(coef):
        v = xs + sum(coef[k] * xs ** (k + 1) for k in range(4))
        return rail(v, voicing) - xs - target

    for _ in range(50):
        r = resid(a)
        if np.max(np.abs(r)) < 1e-16:
            break
        jac = np.empty((4, 4))
        for k in range(4):
            step = np.zeros(4)
            step[k] = 1e-7
            jac[:, k] = (resid(a + step) - resid(a - step)) / 2e-7
        a = a - np.linalg.solve(jac, r)
    return a


CURVE = _solve_curve_coefficients()


def static_curve(v, voicing=NORMAL):
    """F(v) = S(v + a1 v + a2 v^2 + a3 v^3 + a4 v^4): the stage's transfer curve with
    its bias at rest.  The saturation tables hold F(x) - x."""
    p = v * (1.0 + CURVE[0] + v * (CURVE[1] + v * (CURVE[2] + v * CURVE[3])))
    return rail(p, voicing)


def static_residual(x):
    return static_curve(np.asarray(x, dtype=np.float64)) - x


def one_pole(v, a, y0=0.0, chunk=128):
    """y[t] = v[t] + a y[t-1] along the last axis (vectorised in chunks, float64)."""
    v = np.asarray(v, dtype=np.float64)
    shape = v.shape
    v2 = v.reshape(-1, shape[-1])
    T = shape[-1]
    k = np.arange(chunk)
    mat = np.tril(a ** (k[:, None] - k[None, :]).clip(min=0)) * (k[:, None] >= k[None, :])
    powers = a ** (k + 1)
    out = np.empty_like(v2)
    prev = np.full(v2.shape[0], float(y0))
    for s in range(0, T, chunk):
        blk = v2[:, s:s + chunk]
        m = blk.shape[1]
        y = blk @ mat[:m, :m].T + prev[:, None] * powers[None, :m]
        out[:, s:s + m] = y
        prev = y[:, -1]
    return out.reshape(shape)


def high_pass(x, hz):
    """First-order high-pass (bilinear transform, prewarped corner)."""
    k = np.tan(np.pi * hz / FS)
    a = (1.0 - k) / (1.0 + k)
    g = 1.0 / (1.0 + k)
    d = np.diff(x, axis=-1, prepend=0.0)
    return one_pole(g * d, a)


def low_pass(x, hz):
    """First-order low-pass with unity gain at DC (bilinear, prewarped)."""
    k = np.tan(np.pi * hz / FS)
    a = (1.0 - k) / (1.0 + k)
    g = k / (1.0 + k)
    s = x + np.concatenate([np.zeros_like(x[..., :1]), x[..., :-1]], axis=-1)
    return one_pole(g * s, a)


def level_envelope(u):
    """Programme RMS seen by the bias network (mean square through the level pole)."""
    ms = one_pole((1.0 - LEVEL_POLE) * u * u, LEVEL_POLE)
    return np.sqrt(np.maximum(ms, 0.0))


def process(x, voicing=NORMAL):
    """Runs the line stage on x (float64 array [..., T], silence before t = 0)."""
    x = np.asarray(x, dtype=np.float64)
    g = voicing.drive
    u = g * x
    # Grid-leak bias: the operating point drifts with the programme level.
    b = -voicing.bias_depth * level_envelope(u)
    sat = static_curve(u + b, voicing) - static_curve(b, voicing) - u
    # Output transformer: flux integrates the voltage below the core corner.
    phi = low_pass(u, voicing.core_hz)
    core = -voicing.core_amount * phi ** 3
    # The coupling capacitor blocks the DC and subsonic part of what the stage adds.
    d = high_pass(sat + core, voicing.coupling_hz)
    return (u + d) / g
