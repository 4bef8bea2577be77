"""Window chrome: the painted blue faceplate tile, the rack rails and the wooden trims.

The editor tiles the faceplate texture at 55 % opacity over a near-black ground at one
image pixel per window pixel, and stretches each rail and wood image over the full window
width: rails are 8 and the wood strips 24 design pixels high on a 1140-pixel design width.
Rails and wood are made at twice that (2280 wide), so they stay sharp at 200 %."""

import math

import numpy as np

import artlib as A

F32 = np.float32

TEXTURE = 1024
RAIL_W, RAIL_H = 2280, 16
WOOD_W, WOOD_H = 2280, 48
SS = 3

# Faceplate paint, chosen so that 55 % of it over the 0x0c0c0c ground reads as a deep,
# slightly greyed vintage blue.
PAINT = (58, 104, 158)


def faceplate_texture(seed=101):
    n = TEXTURE
    base = np.array(PAINT, F32)
    mottling = A.periodic_noise((n, n), seed, 48.0)
    cloud = A.periodic_noise((n, n), seed + 1, 12.0)
    brush = A.periodic_noise((n, n), seed + 2, 90.0, 0.6)   # fine horizontal brushing
    grain = A.periodic_noise((n, n), seed + 3, 0.7)
    flecks = A.periodic_noise((n, n), seed + 4, 1.2)
    peel = A.periodic_noise((n, n), seed + 6, 2.2)        # orange peel of sprayed paint
    v = 1.0 + 0.04 * mottling + 0.022 * cloud + 0.016 * brush + 0.018 * grain + 0.014 * peel
    img = base[None, None, :] * v[..., None]
    # Tiny darker paint flecks and a few lighter specks of wear.
    dark = np.clip((flecks - 3.0) * 0.5, 0, 1)
    light = np.clip((-flecks - 3.3) * 0.6, 0, 1)
    img = img * (1 - 0.35 * dark[..., None]) + np.array([150, 170, 190], F32) * 0.25 * light[..., None]
    # A slight colour drift across the tile, as old paint has.
    hue = A.periodic_noise((n, n), seed + 5, 70.0)
    img[..., 0] *= 1 + 0.02 * hue
    img[..., 2] *= 1 - 0.015 * hue
    return np.clip(np.round(img), 0, 255).astype(np.uint8)


def _screw_field(X, Y, cx, cy, radius, slot_angle, phillips=True):
    """Height and mask of a pan-head screw centred at (cx, cy)."""
    dx, dy = X - cx, Y - cy
    r = np.hypot(dx, dy)
    inside = r < radius
    u = np.clip(r / radius, 0, 1)
    h = 2.2 * np.sqrt(np.clip(1 - u ** 2.2, 0, 1)) + 0.6
    ca, sa = math.cos(slot_angle), math.sin(slot_angle)
    along = dx * ca + dy * sa
    across = -dx * sa + dy * ca
    w = radius * 0.16
    slot = (np.abs(across) < w) & (np.abs(along) < radius * 0.62)
    if phillips:
        slot |= (np.abs(along) < w) & (np.abs(across) < radius * 0.62)
    h = np.where(slot, h - 1.2 * (1 - np.clip(np.maximum(np.abs(along), np.abs(across)) / (radius * 0.62), 0, 1)) - 0.4, h)
    return h * inside, inside


def rail(variant, seed):
    """A steel rail with tapped holes at an even pitch and screws holding the panels.

    variant: 't' for a rail above a panel (its lower edge meets the panel), 'b' below."""
    W, H = RAIL_W, RAIL_H
    xs = (np.arange(W * SS, dtype=F32) + 0.5) / SS
    ys = (np.arange(H * SS, dtype=F32) + 0.5) / SS
    X, Y = np.meshgrid(xs, ys)
    rng = np.random.default_rng(seed)

    # Cross-section: a flat face with rounded long edges.
    e = np.minimum(Y, H - Y)
    h = 2.0 * np.sqrt(np.clip(e / 2.5, 0, 1))
    # Holes of the rail every 38 px (19 design px), offset per rail.
    pitch = 38.0
    phase = rng.uniform(0, pitch)
    hx = np.mod(X - phase, pitch) - pitch / 2
    hy = Y - H / 2
    hole_r = 3.4
    hole = np.hypot(hx, hy) < hole_r
    h = np.where(hole, -1.5 + 0.5 * np.hypot(hx, hy) / hole_r, h)
    screw_mask = np.zeros_like(X, dtype=bool)
    # Screws at the two ends and where the panel's columns meet, in holes of the rail.
    centres = [26.0, W - 26.0] + list(rng.choice(np.arange(200.0, W - 200.0, 1.0), 3, replace=False))
    for c in centres:
        c = phase + pitch * round((c - phase) / pitch)
        sh, m = _screw_field(X, Y, c, H / 2, 6.2, rng.uniform(0, math.pi))
        h = np.where(m, 1.0 + sh, h)
        screw_mask |= m

    grain = A.sample_wrap(A.periodic_noise((64, 1024), seed + 9, 40.0, 0.5), X * 0.5, Y * 0.5)
    nrm = A.normals_from_height(h, 1.0 / SS)
    steel = A.srgb_to_linear((150, 152, 156)) * (1 + 0.04 * grain[..., None])
    dark = A.srgb_to_linear((20, 20, 22))
    screw_col = A.srgb_to_linear((176, 178, 182))
    albedo = np.where(hole[..., None], dark, steel)
    albedo = np.where(screw_mask[..., None], screw_col, albedo)
    rough = np.where(screw_mask, 0.25, 0.42).astype(F32)
    metal = np.where(hole & ~screw_mask, 0.0, 1.0).astype(F32)
    cav = A.gaussian_blur(h, 2.0 * SS) - h
    ao = np.clip(1.0 - 0.15 * np.maximum(cav, 0.0), 0.4, 1.0)
    col = A.shade(nrm, albedo, rough, metal, 0.04, ao=ao)
    # Edge towards the panel sits in the panel's shadow.
    edge_y = H - Y if variant == "t" else Y
    col *= (0.55 + 0.45 * A.smoothstep(0.0, 3.0, edge_y))[..., None]
    col = A.tonemap(col, 1.0)
    rgb = A.linear_to_srgb8(A.downsample(col, SS))
    return rgb


def wood(seed, flip=False):
    """A varnished walnut strip with the grain running along it and rounded long edges."""
    W, H = WOOD_W, WOOD_H
    xs = (np.arange(W * SS, dtype=F32) + 0.5) / SS
    ys = (np.arange(H * SS, dtype=F32) + 0.5) / SS
    X, Y = np.meshgrid(xs, ys)
    warp = A.sample_wrap(A.periodic_noise((128, 2048), seed, 60.0, 6.0), X * 0.9, Y * 0.9)
    fine = A.sample_wrap(A.periodic_noise((128, 2048), seed + 1, 10.0, 0.8), X, Y)
    pores = A.sample_wrap(A.periodic_noise((128, 2048), seed + 2, 3.0, 0.35), X, Y)
    fibre = A.sample_wrap(A.periodic_noise((256, 4096), seed + 3, 220.0, 0.45), X * 1.0, Y * 1.0)
    rings = np.sin((Y + 7.0 * warp + 0.002 * X) * 0.85 + 0.6 * fine)
    broad = np.sin((Y + 11.0 * warp) * 0.21 + 1.3)
    band = (0.5 + 0.5 * rings) ** 1.8 * 0.65 + (0.5 + 0.5 * broad) * 0.35
    light = np.array([0.15, 0.076, 0.038], F32)
    darkc = np.array([0.052, 0.026, 0.013], F32)
    albedo = light * (1 - band[..., None]) + darkc * band[..., None]
    albedo *= (1 + 0.10 * fine[..., None] + 0.10 * fibre[..., None]
               - 0.15 * np.clip(pores - 1.2, 0, None)[..., None])
    e = np.minimum(Y, H - Y)
    h = 5.0 * np.sqrt(np.clip(e / 6.0, 0, 1)) - 0.08 * np.clip(pores - 1.2, 0, None)
    nrm = A.normals_from_height(h, 1.0 / SS)
    col = A.shade(nrm, albedo, 0.22, 0.0, 0.05, spec_scale=0.9)
    col = A.tonemap(col, 1.0)
    rgb = A.linear_to_srgb8(A.downsample(col, SS))
    if flip:
        rgb = rgb[:, ::-1]
    return rgb


def make_all(out_dir):
    files = {"vintage_blue_panel_texture_v2.png": faceplate_texture()}
    for i in (1, 2, 3):
        files[f"racking_t{i}.png"] = rail("t", 200 + i)
        files[f"racking_b{i}.png"] = rail("b", 300 + i)
    files["racking_top_wood.png"] = wood(401)
    files["racking_bottom_wood.png"] = wood(402, flip=True)
    for fn, img in files.items():
        A.save_png(out_dir / fn, img)
    return list(files)
