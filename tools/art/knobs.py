"""Film strips of the console knobs.

Each frame is the knob turned to the angle that the editor's scale puts beside the value
the frame stands for; the studio light stays where it is while the knob turns, so the
highlights stay put and the pointer and flutes move under them.

Angles are radians clockwise from 12 o'clock. The editor picks a frame with
round(position * span + offset) for a knob position 0..1, so frame n shows the position
(n - offset) / span:
- the gain knob's scale runs from -150 degrees (-12 dB) over the top to +150 degrees;
- the frequency cap's seven steps run from 4.198 rad (lower left) down through the bottom
  to 1.091 rad (upper right);
- the small knobs' scales run from -150 to +150 degrees.
"""

import math
from dataclasses import dataclass
from typing import Callable

import numpy as np

import artlib as A

F32 = np.float32


@dataclass(frozen=True)
class Strip:
    name: str
    file: str
    frames: int
    width: int
    height: int
    pivot: tuple
    offset: float
    span: float
    angle_of: Callable
    design: str
    colour: tuple = (0, 0, 0)

    def position(self, n):
        return (n - self.offset) / self.span

    def angle(self, n):
        return self.angle_of(self.position(n))


def _sweep150(pos):
    return math.radians(-150.0 + 300.0 * pos)


def _freq_steps(pos):
    return 4.198 - 3.1070001 * pos


STRIPS = {
    "base": Strip("base", "knob_big_base_526x548_141f.png", 141, 526, 548, (0.50178, 0.48571),
                  -0.177, 140.1, _sweep150, "base"),
    "top": Strip("top", "knob_big_top_freq_384x434_72f.png", 72, 384, 434, (0.49674, 0.45234),
                 0.779, 69.166, _freq_steps, "top"),
    "blue": Strip("blue", "knob_small_blue_208x220_121f.png", 121, 208, 220, (0.4959, 0.46719),
                  -0.778, 120.47, _sweep150, "small", (0x1d, 0x5f, 0xc8)),
    "red": Strip("red", "knob_small_red_208x220_121f.png", 121, 208, 220, (0.49278, 0.46617),
                 -0.65, 120.483, _sweep150, "small", (0xc8, 0x1e, 0x1e)),
    "yellow": Strip("yellow", "knob_small_yellow_208x220_121f.png", 121, 208, 220, (0.49656, 0.46633),
                    -0.489, 120.384, _sweep150, "small", (0xe8, 0xb4, 0x12)),
}

SS = 3  # supersampling per axis


# ---------------------------------------------------------------------------------------
# Radial profiles (radius in frame pixels -> height in pixels), with rounded joints.

class Profile:
    def __init__(self, points, sigma):
        rs, hs = zip(*points)
        self.step = 0.05
        grid = np.arange(0.0, rs[-1] + 20.0, self.step)
        h = np.interp(grid, rs, hs, right=0.0)
        k = int(3 * sigma / self.step)
        if k > 0:
            x = np.arange(-k, k + 1) * self.step
            g = np.exp(-0.5 * (x / sigma) ** 2)
            g /= g.sum()
            h = np.convolve(np.pad(h, k, mode="edge"), g, mode="valid")
        self.grid = grid
        self.h = h
        self.rmax = rs[-1]

    def __call__(self, r):
        return np.interp(r, self.grid, self.h).astype(F32)


def window(r, r0, r1, soft):
    return A.smoothstep(r0 - soft, r0 + soft, r) * (1.0 - A.smoothstep(r1 - soft, r1 + soft, r))


def scallops(a, count):
    """Concave flutes: 0 on the ridges, 1 in the middle of each flute."""
    t = np.mod(a * count / (2.0 * np.pi), 1.0)
    return (1.0 - (2.0 * t - 1.0) ** 2).astype(F32)


def line_mask(a, r, half_width, r0, r1, px):
    """Painted line along local angle 0 from r0 to r1, anti-aliased over px pixels."""
    across = np.abs(a) * r
    m = 1.0 - A.smoothstep(half_width - 0.5 * px, half_width + 0.5 * px, across)
    m *= A.smoothstep(r0 - px, r0 + px, r) * (1.0 - A.smoothstep(r1 - px, r1 + px, r))
    m = np.where(np.abs(a) < 1.2, m, 0.0)
    return m.astype(F32)


_NOISE = {}


def grain(seed, size=512, sigma=1.2):
    key = (seed, size, sigma)
    if key not in _NOISE:
        _NOISE[key] = A.periodic_noise((size, size), seed, sigma)
    return _NOISE[key]


def ring_noise(r, seed, scale):
    """Concentric machining: a 1-D noise in radius only (does not move when turning)."""
    rng = np.random.default_rng(seed)
    table = np.cumsum(rng.standard_normal(4096)) * 0.1
    table = table - np.convolve(table, np.ones(41) / 41, mode="same")
    table /= table.std()
    return np.interp(r * scale, np.arange(4096), table).astype(F32)


def brushed_streak(phi, rough_w):
    """Anisotropic highlight of concentric brushing: a bright radial streak towards the key
    light and a weaker one opposite it. phi is the image-space angle (clockwise from 12)."""
    psi = math.atan2(A.LIGHT[0], -A.LIGHT[1])
    d = np.sin(phi - psi)
    towards = np.cos(phi - psi) > 0
    s = np.exp(-(d * d) / (rough_w * rough_w))
    return np.where(towards, 1.0, 0.55) * s


# ---------------------------------------------------------------------------------------
# Knob designs. Each returns height, albedo, roughness, metalness, F0, an anisotropic
# weight, and the body radius (silhouette).

BLACK = A.srgb_to_linear((22, 22, 24))
WHITE_PAINT = A.srgb_to_linear((236, 232, 220))
ALU = A.srgb_to_linear((196, 199, 204))
ALU_DARK = A.srgb_to_linear((150, 154, 160))


def _plastic_grain(lx, ly, seed, amp):
    return amp * A.sample_wrap(grain(seed, 512, 2.0), lx * 1.3 + 97.0, ly * 1.3 + 31.0)


BASE_R = 228.0
BASE_PROFILE = Profile([(0, 86), (148, 82), (157, 80), (161, 74), (191, 31), (194, 28),
                        (219, 15), (222, 13.5), (225, 10), (227, 5.5), (228, 0.0)], 1.1)


def design_base(r, a, phi, lx, ly, px):
    """Black fluted body on a black skirt with a polished edge; a white line across both."""
    h = BASE_PROFILE(r)
    cone = window(r, 161.0, 191.0, 2.0)
    land = 1.0 - A.smoothstep(6.5, 9.0, np.abs(a) * r)
    land = np.where(np.abs(a) < 1.0, land, 0.0)
    h = h - 4.5 * scallops(a, 36) * cone * (1.0 - land)
    paint = line_mask(a, r, 5.0, 163.0, 219.0, px)
    h = h - 0.7 * paint
    h = h + _plastic_grain(lx, ly, 11, 0.004)

    edge = A.smoothstep(220.5, 222.0, r)
    body = BLACK * (1.0 + 0.08 * _plastic_grain(lx, ly, 12, 1.0)[..., None])
    rings = ring_noise(r, 5, 6.0)
    metal_col = ALU * (1.0 + 0.05 * rings[..., None])
    albedo = body * (1 - edge[..., None]) + metal_col * edge[..., None]
    albedo = albedo * (1 - paint[..., None]) + WHITE_PAINT * paint[..., None]
    skirt = A.smoothstep(192.0, 195.0, r)
    rough = (0.22 * (1 - skirt) + 0.30 * skirt) * (1 - edge) + 0.18 * edge
    rough = rough * (1 - paint) + 0.5 * paint
    metal = edge * (1 - paint)
    return h, albedo, rough, metal, 0.045, None


TOP_R = 148.0
TOP_PROFILE = Profile([(0, 61), (108, 58), (112, 57), (116, 54), (120, 50),
                       (145, 12), (146.8, 7), (148, 0.0)], 0.8)


def design_top(r, a, phi, lx, ly, px):
    """Machined aluminium cap: brushed top, knurled side, an engraved black line."""
    h = TOP_PROFILE(r)
    side = window(r, 120.0, 145.0, 1.2)
    land = 1.0 - A.smoothstep(4.5, 6.5, np.abs(a) * r)
    land = np.where(np.abs(a) < 1.0, land, 0.0)
    knurl = 1.0 - np.abs(2.0 * np.mod(a * 60 / (2.0 * np.pi), 1.0) - 1.0)   # V-shaped teeth
    h = h - 1.8 * knurl * side * (1.0 - land)
    engraved = line_mask(a, r, 4.5, 22.0, 112.0, px)
    engraved_side = line_mask(a, r, 3.6, 121.0, 144.0, px)
    e = np.maximum(engraved, engraved_side)
    h = h - 2.0 * e

    rings = ring_noise(r, 7, 7.0)
    top = 1.0 - A.smoothstep(113.0, 117.0, r)
    alu = ALU * (1.0 + 0.06 * rings[..., None] * top[..., None])
    albedo = alu * (1 - e[..., None]) + BLACK * e[..., None]
    rough = (0.22 * top + 0.30 * (1 - top)) * (1 - e) + 0.5 * e
    metal = 1.0 - e
    aniso = 0.6 * top * (1 - e) * brushed_streak(phi, 0.14) * A.smoothstep(8, 30, r)
    return h, albedo, rough, metal, 0.045, aniso


SMALL_R = 86.0
SMALL_PROFILE = Profile([(0, 42), (50, 38.5), (57, 36), (61, 32), (63.5, 29), (66, 28),
                         (83, 8), (85, 4.5), (86, 0.0)], 0.8)


def design_small(colour):
    cap_col = A.srgb_to_linear(colour)

    def design(r, a, phi, lx, ly, px):
        h = SMALL_PROFILE(r)
        cone = window(r, 66.0, 83.0, 1.2)
        land = 1.0 - A.smoothstep(4.0, 6.0, np.abs(a) * r)
        land = np.where(np.abs(a) < 1.0, land, 0.0)
        h = h - 2.6 * scallops(a, 18) * cone * (1.0 - land)
        paint = line_mask(a, r, 3.6, 14.0, 56.0, px)
        paint_cone = line_mask(a, r, 3.2, 67.0, 82.0, px)
        h = h - 0.5 * paint - 0.5 * paint_cone
        h = h + _plastic_grain(lx, ly, 31, 0.005)

        cap = 1.0 - A.smoothstep(62.0, 64.0, r)
        body = BLACK * (1.0 + 0.08 * _plastic_grain(lx, ly, 32, 1.0)[..., None])
        capc = cap_col * (1.0 + 0.04 * _plastic_grain(lx, ly, 33, 1.0)[..., None])
        albedo = body * (1 - cap[..., None]) + capc * cap[..., None]
        p = np.maximum(paint, paint_cone)
        albedo = albedo * (1 - p[..., None]) + WHITE_PAINT * p[..., None]
        rough = (0.24 * (1 - cap) + 0.16 * cap) * (1 - p) + 0.45 * p
        return h, albedo, rough, 0.0, 0.05, None

    return design


def design_for(strip):
    if strip.design == "base":
        return design_base, BASE_R
    if strip.design == "top":
        return design_top, TOP_R
    return design_small(strip.colour), SMALL_R


# Drop shadow per design: (offset x, offset y, blur sigma, opacity) for the soft cast
# shadow, then the same for the tight contact shadow.
SHADOWS = {
    "base": ((4.0, 11.0, 10.0, 0.55), (1.0, 3.0, 3.0, 0.55)),
    "top": ((5.0, 15.0, 11.0, 0.55), (1.5, 4.0, 3.5, 0.5)),
    "small": ((2.0, 6.0, 4.5, 0.55), (0.6, 1.6, 1.5, 0.5)),
}
SHADOW_MAX = 170.0 / 255.0  # stays below the cap-only cut of the glow (alpha 179)


def _disc(w, h, cx, cy, radius):
    ss = 4
    ys = (np.arange(h * ss) + 0.5) / ss
    xs = (np.arange(w * ss) + 0.5) / ss
    d = np.hypot(xs[None, :] - cx, ys[:, None] - cy)
    return A.downsample((d < radius).astype(F32), ss)


def drop_shadow(strip, radius):
    cx = strip.pivot[0] * strip.width
    cy = strip.pivot[1] * strip.height
    total = np.zeros((strip.height, strip.width), F32)
    keep = np.ones_like(total)
    for dx, dy, sigma, opacity in SHADOWS[strip.design]:
        disc = _disc(strip.width, strip.height, cx + dx, cy + dy, radius - 1.0)
        s = A.gaussian_blur(disc, sigma) * opacity
        keep *= 1.0 - s
    total = 1.0 - keep
    return np.minimum(total, SHADOW_MAX)


# ---------------------------------------------------------------------------------------

def self_shadow(h, ss, reach, penumbra=0.12):
    """Soft shadow of the height field onto itself from the key light."""
    lxy = math.hypot(A.LIGHT[0], A.LIGHT[1])
    dx, dy = A.LIGHT[0] / lxy, A.LIGHT[1] / lxy
    rise = A.LIGHT[2] / lxy
    res = np.ones_like(h)
    H, W = h.shape
    t = 1.0
    while t < reach:
        sx = int(round(t * dx * ss))
        sy = int(round(t * dy * ss))
        q = np.full_like(h, -1e3)
        ys0, ys1 = max(0, -sy), min(H, H - sy)
        xs0, xs1 = max(0, -sx), min(W, W - sx)
        q[ys0:ys1, xs0:xs1] = h[ys0 + sy:ys1 + sy, xs0 + sx:xs1 + sx]
        lit = np.clip(0.5 + (h + t * rise - q) / (penumbra * t * 2.0 + 0.5), 0.0, 1.0)
        res = np.minimum(res, lit)
        t *= 1.25
    return res


def render_frame(strip, n, shadow=None):
    design, radius = design_for(strip)
    theta = strip.angle(n)
    W, H = strip.width, strip.height
    cx = strip.pivot[0] * W
    cy = strip.pivot[1] * H
    px = 1.0  # one final pixel, in frame units

    # Only the square round the knob is shaded; the rest is shadow alone.
    x0 = max(0, int(math.floor(cx - radius - 3)))
    x1 = min(W, int(math.ceil(cx + radius + 3)))
    y0 = max(0, int(math.floor(cy - radius - 3)))
    y1 = min(H, int(math.ceil(cy + radius + 3)))
    xs = x0 + (np.arange((x1 - x0) * SS, dtype=F32) + 0.5) / SS - cx
    ys = y0 + (np.arange((y1 - y0) * SS, dtype=F32) + 0.5) / SS - cy
    X, Y = np.meshgrid(xs, ys)
    r = np.hypot(X, Y)
    phi = np.arctan2(X, -Y)                      # clockwise from 12 o'clock
    a = np.angle(np.exp(1j * (phi - theta))).astype(F32)   # knob-local angle
    ct, st = math.cos(-theta), math.sin(-theta)
    lx = X * ct - Y * st
    ly = X * st + Y * ct

    h, albedo, rough, metal, f0, aniso = design(r, a, phi, lx, ly, px)
    n_ = A.normals_from_height(h, 1.0 / SS)
    # Cavities (between flutes, under the body) see less of the room.
    cav = A.gaussian_blur(h, 5.0 * SS) - h
    ao = np.clip(1.0 - 0.035 * np.maximum(cav, 0.0), 0.45, 1.0)
    sh = self_shadow(h, SS, 90.0)
    colour = A.shade(n_, albedo, rough, metal, f0, ao=ao * (0.6 + 0.4 * sh), shadow=sh, aniso=aniso)
    colour = A.tonemap(colour, 1.0)
    cover = (r < radius).astype(F32)
    premul = A.downsample(colour * cover[..., None], SS)
    alpha_body = A.downsample(cover, SS)

    if shadow is None:
        shadow = drop_shadow(strip, radius)
    out_premul = np.zeros((H, W, 3), F32)
    alpha = shadow.copy()  # black shadow: premultiplied colour 0
    sub = alpha[y0:y1, x0:x1]
    out_premul[y0:y1, x0:x1] = premul
    alpha[y0:y1, x0:x1] = alpha_body + (1.0 - alpha_body) * sub
    # The body is solid: its inside is fully opaque.
    return A.premul_to_rgba8(out_premul, alpha)
