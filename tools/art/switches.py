"""EQ panel switches: the band-shape toggle switches (bell above, shelf below, printed on
the faceplate round a chrome bat-handle toggle) and the red illuminated EQ-in button.

The panel draws the shelf switches into 40 x 49 and the EQ-in button into 78 x 26 design
pixels, keeping the aspect ratio; the images are four times that, so they stay sharp at
twice the design size on a high-density screen."""

import math

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import artlib as A

F32 = np.float32
SS = 3

TOGGLE_W, TOGGLE_H = 160, 196
EQIN_W, EQIN_H = 312, 104

PLAY_BOLD = "/usr/share/fonts/truetype/play/Play-Bold.ttf"
PRINT = A.srgb_to_linear((236, 234, 226))


def _grid(w, h, ss):
    xs = (np.arange(w * ss, dtype=F32) + 0.5) / ss
    ys = (np.arange(h * ss, dtype=F32) + 0.5) / ss
    return np.meshgrid(xs, ys)


def _curve_mask(w, h, points, width, scale=4):
    """Anti-aliased printed line through points (pixel coordinates)."""
    im = Image.new("L", (w * scale, h * scale), 0)
    d = ImageDraw.Draw(im)
    pts = [(x * scale, y * scale) for x, y in points]
    d.line(pts, fill=255, width=int(round(width * scale)), joint="curve")
    rad = width * scale / 2
    for x, y in (pts[0], pts[-1]):
        d.ellipse([x - rad, y - rad, x + rad, y + rad], fill=255)
    im = im.resize((w, h), Image.LANCZOS)
    return np.asarray(im, dtype=F32) / 255.0


def _bell_points(cx, cy, w, hgt):
    xs = np.linspace(-1, 1, 60)
    ys = np.exp(-(xs / 0.32) ** 2)
    return [(cx + x * w / 2, cy + hgt / 2 - y * hgt) for x, y in zip(xs, ys)]


def _shelf_points(cx, cy, w, hgt, low):
    xs = np.linspace(-1, 1, 60)
    s = 1.0 / (1.0 + np.exp(-xs / 0.16))
    ys = (1.0 - s) if low else s
    return [(cx + x * w / 2, cy + hgt / 2 - y * hgt) for x, y in zip(xs, ys)]


def render_toggle(band, shelf_on):
    """band 'LF' or 'HF'; shelf_on: the lever is down at the shelf symbol."""
    W, H = TOGGLE_W, TOGGLE_H
    cx, cy = W / 2, H / 2
    X, Y = _grid(W, H, SS)
    dx, dy = X - cx, Y - cy
    r = np.hypot(dx, dy)

    # Nut: a chrome hexagon on a dark washer round a threaded bushing.
    ang = np.arctan2(dy, dx)
    sector = np.mod(ang + math.pi / 6, math.pi / 3) - math.pi / 6
    hex_d = r * np.cos(sector)              # distance to the hexagon's flats
    washer_r, nut_r, bush_r = 40.0, 33.0, 17.0
    h = np.zeros_like(r)
    washer = A.smoothstep(washer_r + 0.5, washer_r - 0.5, r)
    h += washer * (4.0 * np.sqrt(np.clip((washer_r - r) / 3.0, 0, 1)))
    nut = A.smoothstep(nut_r + 0.5, nut_r - 0.5, hex_d)
    h += nut * (10.0 * np.clip((nut_r - hex_d) / 4.0, 0, 1) ** 0.5)
    bush = A.smoothstep(bush_r + 0.5, bush_r - 0.5, r)
    thread = 0.6 * np.sin(r * 2.2)
    h += bush * (8.0 + thread * A.smoothstep(8, 12, r))

    # Lever: a bat handle leaning towards the chosen symbol, seen from the front.
    sgn = 1.0 if shelf_on else -1.0
    L = 50.0
    tipx, tipy = cx, cy + sgn * L
    t = np.clip(((X - cx) * 0 + (Y - cy) * sgn) / L, 0.0, 1.0)
    px_ = cx + (tipx - cx) * t
    py_ = cy + (tipy - cy) * t
    d = np.hypot(X - px_, Y - py_)
    rad = 7.0 + 5.0 * t ** 1.5
    lever_in = d < rad
    zc = 22.0 + 70.0 * t
    lever_h = zc + np.sqrt(np.clip(rad * rad - d * d, 0, None))
    tip_d = np.hypot(X - tipx, Y - tipy)
    ball = tip_d < 12.0
    ball_h = 22.0 + 70.0 + np.sqrt(np.clip(144.0 - tip_d ** 2, 0, None))
    lever_h = np.where(ball, np.maximum(lever_h * lever_in, ball_h), lever_h)
    lever = lever_in | ball
    h = np.where(lever, np.maximum(h, lever_h), h)

    hardware = (washer > 0.5) | lever
    nrm = A.normals_from_height(h, 1.0 / SS)
    chrome = A.srgb_to_linear((210, 212, 216))
    washer_col = A.srgb_to_linear((40, 41, 44))
    albedo = np.where((nut > 0.5)[..., None] | lever[..., None] | (bush > 0.5)[..., None], chrome, washer_col)
    metal = np.where((nut > 0.5) | lever | (bush > 0.5), 1.0, 0.0).astype(F32)
    rough = np.where(lever, 0.14, np.where(nut > 0.5, 0.22, 0.45)).astype(F32)
    cav = A.gaussian_blur(h, 4.0 * SS) - h
    ao = np.clip(1.0 - 0.04 * np.maximum(cav, 0.0), 0.5, 1.0)
    col = A.tonemap(A.shade(nrm, albedo, rough, metal, 0.04, ao=ao, env_gain=2.4), 1.0)
    cover = hardware.astype(F32)
    premul = A.downsample(col * cover[..., None], SS)
    alpha = A.downsample(cover, SS)

    # The lever's shadow falls down and to the right on the washer and the faceplate.
    lever_f = A.downsample(lever.astype(F32), SS)
    hw = A.downsample(cover, SS)
    sh = np.roll(np.roll(lever_f, 7, axis=0), 4, axis=1)
    base_sh = np.roll(np.roll(hw, 3, axis=0), 2, axis=1)
    shadow = 1.0 - (1.0 - 0.5 * A.gaussian_blur(sh, 4.0)) * (1.0 - 0.45 * A.gaussian_blur(base_sh, 2.5))
    shadow = np.minimum(shadow, 0.66)
    # The shadow darkens the hardware below it too (not the lever itself).
    lever_final = A.downsample(lever.astype(F32), SS)
    premul *= (1.0 - 0.6 * A.gaussian_blur(sh, 4.0) * (1.0 - lever_final))[..., None]

    # Printed symbols: the selected one bright, the other dimmer.
    bell = _curve_mask(W, H, _bell_points(cx, 22, 92, 26), 5.0)
    shelf = _curve_mask(W, H, _shelf_points(cx, H - 24, 92, 26, band == "LF"), 5.0)
    ink = bell * (0.55 if shelf_on else 1.0) + shelf * (1.0 if shelf_on else 0.55)
    ink_a = np.maximum(bell, shelf) * np.where(bell > shelf, 0.55 if shelf_on else 1.0, 1.0 if shelf_on else 0.55)
    del ink
    out_a = alpha + (1 - alpha) * np.maximum(ink_a, shadow)
    ink_col = PRINT * ink_a[..., None]
    # Shadow over ink: the ink is only visible where the shadow is not.
    out_premul = premul + (1 - alpha)[..., None] * ink_col * (1 - shadow)[..., None]
    return A.premul_to_rgba8(out_premul, out_a)


def _rounded_rect_sd(X, Y, cx, cy, hw, hh, rad):
    qx = np.abs(X - cx) - (hw - rad)
    qy = np.abs(Y - cy) - (hh - rad)
    return (np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) + np.minimum(np.maximum(qx, qy), 0) - rad).astype(F32)


def _legend_mask(W, H, text, size, scale=4):
    font = ImageFont.truetype(PLAY_BOLD, size * scale)
    im = Image.new("L", (W * scale, H * scale), 0)
    d = ImageDraw.Draw(im)
    box = d.textbbox((0, 0), text, font=font)
    tw, th = box[2] - box[0], box[3] - box[1]
    d.text(((W * scale - tw) / 2 - box[0], (H * scale - th) / 2 - box[1]), text, fill=255, font=font)
    im = im.resize((W, H), Image.LANCZOS)
    return np.asarray(im, dtype=F32) / 255.0


def render_eqin(lit):
    W, H = EQIN_W, EQIN_H
    cx, cy = W / 2, H / 2
    X, Y = _grid(W, H, SS)
    sd_house = _rounded_rect_sd(X, Y, cx, cy, W / 2 - 3, H / 2 - 3, 16)
    sd_lens = _rounded_rect_sd(X, Y, cx, cy, W / 2 - 15, H / 2 - 15, 9)
    house = (sd_house < 0).astype(F32)
    lens = A.smoothstep(0.5, -0.5, sd_lens)
    edge = np.clip(-sd_house / 5.0, 0, 1)
    h = 5.0 * np.sqrt(1 - (1 - edge) ** 2)
    # Inner wall of the bezel slopes down to the lens, the lens is a low cushion.
    wall = np.clip(-sd_lens / 1.0, 0, 1)
    u = np.clip(np.abs(X - cx) / (W / 2 - 15), 0, 1)
    v = np.clip(np.abs(Y - cy) / (H / 2 - 15), 0, 1)
    cushion = (1 - u ** 6) * (1 - v ** 3)
    h = np.where(sd_lens < 0, 3.0 + 5.0 * cushion * wall, h + A.smoothstep(-1, 6, sd_lens) * 2.0)
    nrm = A.normals_from_height(h, 1.0 / SS)

    red = A.srgb_to_linear((226, 30, 26))
    bezel = A.srgb_to_linear((14, 14, 15))
    lens_alb = red * (0.30 if lit else 0.10)
    albedo = bezel * (1 - lens[..., None]) + lens_alb * lens[..., None]
    rough = (0.35 * (1 - lens) + 0.10 * lens).astype(F32)
    col = A.shade(nrm, albedo, rough, 0.0, 0.045, spec_scale=0.7)
    legend = A.downsample(_legend_mask(W * SS, H * SS, "EQ IN", 40 * SS // 1, scale=1), 1)
    if lit:
        rr = np.hypot((X - cx) / (W * 0.5), (Y - cy) / (H * 0.5))
        emit = red * (1.1 + 0.8 * np.exp(-(rr / 0.55) ** 2))[..., None]
        emit = emit + np.array([0.25, 0.05, 0.03], F32) * np.exp(-(rr / 0.35) ** 2)[..., None]
        col = col + emit * lens[..., None]
    # The legend is printed white on the diffuser: seen through the lens.
    legend_col = A.srgb_to_linear((250, 238, 232)) * (1.05 if lit else 0.32)
    col = col * (1 - legend[..., None] * lens[..., None]) + legend_col * (legend * lens)[..., None]
    col = A.tonemap(col, 1.0)
    premul = A.downsample(col * house[..., None], SS)
    alpha = A.downsample(house, SS)
    if lit:
        hx = (np.arange(W, dtype=F32) + 0.5)
        hy = (np.arange(H, dtype=F32) + 0.5)
        xx, yy = np.meshgrid(hx, hy)
        d = np.maximum(_rounded_rect_sd(xx, yy, cx, cy, W / 2 - 3, H / 2 - 3, 16), 0)
        halo = 0.45 * np.exp(-d / 1.6) * (d > 0)
        hc = A.tonemap(red * 1.2, 1.0)
        premul = premul + ((1 - alpha) * halo)[..., None] * hc
        alpha = alpha + (1 - alpha) * halo
    return A.premul_to_rgba8(premul, alpha)


def make_all(out_dir):
    files = {
        "LF_Bell_ON.png": render_toggle("LF", False),
        "LF_Shelf_ON.png": render_toggle("LF", True),
        "HF_Bell_ON.png": render_toggle("HF", False),
        "HF_Shelf_ON.png": render_toggle("HF", True),
        "EQIN_red_off.png": render_eqin(False),
        "EQIN_red_on.png": render_eqin(True),
    }
    for fn, img in files.items():
        A.save_png(out_dir / fn, img)
    return list(files)
