"""LED meter segments: a domed, square coloured lens in a black housing, lit and unlit.

The meter draws each image into a square cell a little larger than its LED pitch, so the
lens fills most of the image and the rest is a transparent margin that carries the glow
of a lit LED."""

import numpy as np

import artlib as A

F32 = np.float32
SIZE = 128
SS = 4

# Lens colours (sRGB) lit; the unlit lens is the same tinted plastic without light behind it.
COLOURS = {
    "cyan": (0x10, 0xd8, 0xe0),
    "green": (0x3c, 0xe0, 0x3c),
    "yellow": (0xf4, 0xcc, 0x1c),
    "red": (0xf4, 0x28, 0x20),
}

HOUSING = 52.0   # half size of the black housing
LENS = 46.0      # half size of the lens
CORNER = 12.0


def rounded_square_sd(x, y, half, corner):
    qx = np.abs(x) - (half - corner)
    qy = np.abs(y) - (half - corner)
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return (outside + inside - corner).astype(F32)


def render(colour, lit):
    n = SIZE * SS
    c = (np.arange(n, dtype=F32) + 0.5) / SS - SIZE / 2
    X, Y = np.meshgrid(c, c)
    sd_house = rounded_square_sd(X, Y, HOUSING, CORNER + 4)
    sd_lens = rounded_square_sd(X, Y, LENS, CORNER)
    house = (sd_house < 0).astype(F32)
    lens_w = A.smoothstep(0.5, -0.5, sd_lens)

    # Heights: the housing is a flat frame with a rounded outer edge; the lens a low dome.
    edge = np.clip(-sd_house / 3.0, 0, 1)
    h = 3.0 * np.sqrt(1.0 - (1.0 - edge) ** 2)
    ux = np.clip(np.abs(X) / LENS, 0, 1)
    uy = np.clip(np.abs(Y) / LENS, 0, 1)
    dome = (1.0 - ux ** 3) * (1.0 - uy ** 3)
    h = h + lens_w * (1.0 + 4.0 * dome)
    nrm = A.normals_from_height(h, 1.0 / SS)

    col = A.srgb_to_linear(colour)
    grain = A.sample_wrap(A.periodic_noise((256, 256), 41, 1.5), X * 2 + 50, Y * 2 + 50)
    housing_alb = A.srgb_to_linear((9, 9, 10)) * (1 + 0.1 * grain[..., None])
    # Inside the lens: a diffuser with a faint pattern of the die and its reflector cup.
    r = np.hypot(X, Y)
    cup = A.smoothstep(22.0, 8.0, r)
    if lit:
        lens_alb = col * 0.35
    else:
        lens_alb = col * (0.045 + 0.03 * cup[..., None]) + 0.002
    albedo = housing_alb * (1 - lens_w[..., None]) + lens_alb * lens_w[..., None]
    rough = 0.45 * (1 - lens_w) + 0.12 * lens_w
    shade = A.shade(nrm, albedo, rough, 0.0, 0.04 + 0.01 * lens_w, spec_scale=0.55)

    if lit:
        # Light from behind: saturated towards the edges, nearly white in the middle.
        glow_in = np.exp(-(r / 30.0) ** 2)
        emit = col * (0.9 + 0.9 * A.smoothstep(LENS, 10.0, np.maximum(np.abs(X), np.abs(Y)))[..., None])
        emit = emit + (1.1 * glow_in)[..., None] * (0.75 * col + 0.25)
        shade = shade + emit * lens_w[..., None]
    colour_lin = A.tonemap(shade, 1.0)

    premul = A.downsample(colour_lin * house[..., None], SS)
    alpha = A.downsample(house, SS)
    if lit:
        # Halo of light round the housing, spilling into the transparent margin.
        m = SIZE
        cc = (np.arange(m, dtype=F32) + 0.5) - m / 2
        xx, yy = np.meshgrid(cc, cc)
        d = np.maximum(rounded_square_sd(xx, yy, HOUSING, CORNER + 4), 0.0)
        halo = 0.55 * np.exp(-d / 5.0) * (d > 0)
        halo_col = A.tonemap(col * 1.4, 1.0)
        out_a = alpha + (1 - alpha) * halo
        premul = premul + (1 - alpha)[..., None] * halo[..., None] * halo_col
        alpha = out_a
    return A.premul_to_rgba8(premul, alpha)


def make_all(out_dir):
    files = []
    for name, colour in COLOURS.items():
        for lit in (False, True):
            fn = f"led_meter_{name}_{'on' if lit else 'off'}.png"
            A.save_png(out_dir / fn, render(colour, lit))
            files.append(fn)
    return files
