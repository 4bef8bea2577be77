#!/usr/bin/env python3
"""Mock-up of the whole faceplate from the rendered images, laid out like the editor
(expanded layout: curve view and EQ knobs shown), at 1140 and 2280 pixels wide.

It follows the editor's drawing rules closely enough to judge the art together: the
texture tiled at 55 % over the dark ground with the faceplate shading, the rails and wood
stretched over the gaps, the knobs drawn at their drawn size about their pivots, the
scale labels round them, the switches and the LED meters. Bars and text buttons are
plain stand-ins. Writes build-art/mockup_1140.png and build-art/mockup_2280.png."""

import argparse
import math
import sys
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import knobs  # noqa: E402

REPO = HERE.parent.parent
IMAGES = REPO / "resources" / "images"
PLAY = "/usr/share/fonts/truetype/play/Play-Regular.ttf"
PLAY_BOLD = "/usr/share/fonts/truetype/play/Play-Bold.ttf"

LF_HZ = [30, 40, 50, 100, 200, 300, 400]
LMF_HZ = [75, 150, 180, 240, 500, 700, 1000]
HMF_HZ = [800, 1500, 3000, 5000, 8000, 10000, 12500]
HF_HZ = [2500, 5000, 7000, 10000, 12500, 15000, 20000]
DETENTS = [-12, -9, -6, -4, -2, 0, 2, 4, 6, 9, 12]


def rnd(v):
    return int(math.floor(v + 0.5))


class Canvas:
    def __init__(self, width, design_height):
        self.W = width
        self.s = width / 1140.0
        self.H = rnd(width / 1140.0 * design_height)
        self.img = Image.new("RGBA", (self.W, self.H), (12, 12, 12, 255))
        self.strips = {}

    def d(self, v):
        return rnd(self.W * v / 1140.0)

    def y(self, v):
        return rnd(v * self.s)

    def font(self, height, bold=False):
        # JUCE font heights are ascent + descent; Play's em is about 0.82 of that.
        return ImageFont.truetype(PLAY_BOLD if bold else PLAY, max(1, rnd(height * 0.82)))

    def text_centre(self, cx, cy, text, height, colour, bold=False):
        f = self.font(height, bold)
        draw = ImageDraw.Draw(self.img)
        box = draw.textbbox((0, 0), text, font=f)
        draw.text((cx - (box[0] + box[2]) / 2, cy - (box[1] + box[3]) / 2), text, font=f, fill=colour)

    def paste_scaled(self, im, x, y, w, h):
        w = max(1, rnd(w))
        h = max(1, rnd(h))
        small = im.convert("RGBa").resize((w, h), Image.LANCZOS).convert("RGBA")
        layer = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
        layer.paste(small, (rnd(x), rnd(y)))
        self.img = Image.alpha_composite(self.img, layer)

    def fill(self, x, y, w, h, colour):
        ImageDraw.Draw(self.img).rectangle([x, y, x + w - 1, y + h - 1], fill=colour)

    def button(self, x, y, w, h, text, on=False, on_colour=(0x2f, 0x9f, 0xe0)):
        draw = ImageDraw.Draw(self.img)
        fill = on_colour if on else (0x1e, 0x1e, 0x1e)
        draw.rounded_rectangle([x, y, x + w - 1, y + h - 1], radius=max(2, rnd(4 * self.s)),
                               fill=fill, outline=(0x5c, 0x5f, 0x6d), width=max(1, rnd(self.s)))
        self.text_centre(x + w / 2, y + h / 2, text, max(9, 12 * self.s),
                         (0x0f, 0x0f, 0x0f) if on else (0xf0, 0xf0, 0xf0))

    # -- chrome --------------------------------------------------------------------------

    def ground(self):
        tex = np.asarray(Image.open(IMAGES / "vintage_blue_panel_texture_v2.png").convert("RGB"), np.float32)
        reps = (self.H // tex.shape[0] + 1, self.W // tex.shape[1] + 1, 1)
        tiled = np.tile(tex, reps)[: self.H, : self.W]
        base = 0.55 * tiled + 0.45 * 12.0
        t = rnd(self.W * 40 / 1140)
        x = np.linspace(0, 1, self.W)
        dark = np.interp(x, [0, 0.32, 0.68, 1], [0.08, 0, 0, 0.08])
        light = np.interp(x, [0, 0.5, 1], [0, 0.08, 0])
        band = base[t: self.H - t]
        band = band * (1 - dark[None, :, None])
        band = band * (1 - light[None, :, None]) + 255 * light[None, :, None]
        base[t: self.H - t] = band
        self.img = Image.fromarray(np.clip(base, 0, 255).astype(np.uint8)).convert("RGBA")

    def stretch(self, name, y, h):
        im = Image.open(IMAGES / name).convert("RGBA").resize((self.W, h), Image.LANCZOS)
        self.img.paste(im, (0, y))

    # -- knobs ---------------------------------------------------------------------------

    def strip(self, key):
        if key not in self.strips:
            self.strips[key] = Image.open(IMAGES / knobs.STRIPS[key].file)
        return self.strips[key]

    def knob(self, key, bx, by, bw, bh, pos):
        st = knobs.STRIPS[key]
        sk = min(max(self.W / 1140.0, 0.75), 2.0)
        aw, ah = bw - 4 * sk, bh - 4 * sk
        cx, cy = bx + 2 * sk + aw / 2, by + 2 * sk + ah / 2
        r = 0.48 * min(aw, ah)
        cap = {"base": 0.781, "top": 0.5901}.get(key, 0.8335)
        D = cap * 2 * r
        dw = rnd(D)
        dh = rnd(D * st.height / st.width)
        frame = min(max(rnd(pos * st.span + st.offset), 0), st.frames - 1)
        im = self.strip(key).crop((frame * st.width, 0, (frame + 1) * st.width, st.height))
        self.paste_scaled(im, cx - st.pivot[0] * dw, cy - st.pivot[1] * dh, dw, dh)
        return cx, cy


def eq_panel(c, top, gains, freqs):
    W = c.W
    pad, colW = c.d(24), c.d(225)
    inner = colW - 2 * pad
    knobTop = c.d(48)
    tables = [LF_HZ, LMF_HZ, HMF_HZ, HF_HZ]
    # Buttons row
    h = c.d(26)
    colX = [c.d(30 + 285 * i) for i in range(4)]
    eq = Image.open(IMAGES / "EQIN_red_on.png")
    x = colX[0] + pad + inner // 2 - (3 * h) // 2
    c.paste_scaled(eq, x, top + c.d(8), 3 * h, h)
    f = c.font(c.d(14))
    for i, text in zip((1, 2, 3), ("Continuous Gain", "Continuous Frequency", "Continuous Q Control")):
        w = math.ceil(ImageDraw.Draw(c.img).textlength(text, font=f)) + 2 * c.d(16)
        c.button(colX[i] + pad + inner // 2 - w // 2, top + c.d(8), w, h, text, on=(i == 3))
    # Knobs
    gainSize = rnd(0.98 * inner)
    if (colW - gainSize) % 2:
        gainSize -= 1
    freqSize = rnd(0.96 * inner)
    if (colW - freqSize) % 2:
        freqSize -= 1
    for i in range(4):
        cx = colX[i] + pad + 0.5 * inner
        cy = top + knobTop + 0.5 * inner
        # Frequency labels
        fsel = freqs[i]
        for j, v in enumerate(tables[i]):
            th = 4.198 - 0.51783335 * j
            lx = cx + math.sin(th) * 0.62 * inner
            ly = cy - math.cos(th) * 0.62 * inner
            if v >= 1000:
                k = v / 1000
                t = f"{k:.1f} kHz" if abs(k - round(k)) >= 0.005 else f"{int(round(k))} kHz"
            else:
                t = f"{v} Hz"
            col = (0x2e, 0x86, 0xff, 255) if j == fsel else (0x4f, 0xa0, 0xe6, 217)
            c.text_centre(lx, ly, t, W * 14 / 1140, col, bold=True)
        # Gain labels
        g = gains[i]
        nearest = min(range(11), key=lambda j: (abs(DETENTS[j] - g), j))
        for j, dv in enumerate(DETENTS):
            th = math.radians((j - 5) * 30)
            lx = cx + math.sin(th) * 0.42 * inner
            ly = cy - math.cos(th) * 0.42 * inner
            t = "0" if dv == 0 else (f"+{dv}" if dv > 0 else f"{dv}")
            col = (0x2f, 0x9f, 0xe0, 255) if j == nearest else (255, 255, 255, 255)
            c.text_centre(lx, ly, t, W * 20 / 1140, col, bold=True)
        gx = colX[i] + pad + (inner - gainSize) // 2
        gy = top + knobTop + (inner - gainSize) // 2
        c.knob("base", gx, gy, gainSize, gainSize, DETENTS.index(g) / 10.0)
        fx = colX[i] + pad + (inner - freqSize) // 2
        fy = top + knobTop + (inner - freqSize) // 2
        c.knob("top", fx, fy, freqSize, freqSize, fsel / 6.0)
    # Shelf switches
    sw, sh = c.d(40), c.d(49)
    y = top + c.d(237) - sh // 2
    lfx = (colX[0] + colX[1]) // 2 + pad + inner // 2 - sw // 2
    hfx = (colX[2] + colX[3]) // 2 + pad + inner // 2 - sw // 2
    c.paste_scaled(Image.open(IMAGES / "LF_Shelf_ON.png"), lfx, y, sw, sh)
    c.paste_scaled(Image.open(IMAGES / "HF_Bell_ON.png"), hfx, y, sw, sh)


def trim_row(c, top, H):
    W = c.W
    ks, mx, pad = c.d(66), c.d(40), c.d(24)
    x1 = mx + ks + pad
    lw, rh, lh, k8, k4 = c.d(36), c.d(16), c.d(18), c.d(8), c.d(4)
    ox = W - x1 - lw
    for kx, val in ((mx, -3.5), (W - ks - mx, 2.0)):
        cx, cy = kx + ks / 2, top + (H - ks) // 2 + ks / 2
        steps = [-24, -18, -12, -6, 0, 6, 12, 18, 24]
        nearest = min(range(9), key=lambda j: (abs(steps[j] - val), j))
        for j, v in enumerate(steps):
            th = math.radians(v * 150 / 24)
            t = "0" if v == 0 else (f"+{v}" if v > 0 else f"{v}")
            c.text_centre(cx + math.sin(th) * W * 0.027405262, cy - math.cos(th) * W * 0.027405262, t,
                          max(W * 9 / 1140, 8), (0x2f, 0x9f, 0xe0, 255) if j == nearest else (255, 255, 255, 255))
        c.knob("blue", kx, top + (H - ks) // 2, ks, ks, (val + 24) / 48)
    c.text_centre(x1 + lw / 2, top + c.d(20) + lh / 2, "IN", min(max(W * 12 / 1140, 9), 24), (0xf0, 0xf0, 0xf0, 255))
    c.text_centre(ox + lw / 2, top + c.d(20) + lh / 2, "OUT", min(max(W * 12 / 1140, 9), 24), (0xf0, 0xf0, 0xf0, 255))
    c.text_centre(x1 - k8 + (lw + rh) / 2, top + c.d(40) + rh / 2, "-14.2", min(max(W * 10 / 1140, 8), 14), (0xf0, 0xf0, 0xf0, 224))
    c.text_centre(ox - k8 + (lw + rh) / 2, top + c.d(40) + rh / 2, "-9.8", min(max(W * 10 / 1140, 8), 14), (0xf0, 0xf0, 0xf0, 224))
    f = c.font(min(max(W * 12 / 1140, 9), 24))
    uw = math.ceil(ImageDraw.Draw(c.img).textlength("Ref Cal (-24.0)", font=f)) + pad
    bh, g = c.d(26), c.d(6)
    ux, uy = (W - uw) // 2, (H - (2 * bh + g)) // 2
    c.button(ux, top + uy, uw, bh, "Unity", on=True)
    c.button(ux, top + uy + bh + g, uw, bh, "Unity > Clip")
    for mxx, mw, levels in ((x1 + lw + k4, None, (-14, -17)), (ux + uw + rh + k4, None, (-8, -5))):
        mwid = (ux - rh - mxx) if mw is None and mxx < ux else (ox - mxx)
        led_meter(c, mxx, top + k8, mwid, H - rh, levels)


LED_IMAGES = {}


def led(name):
    if name not in LED_IMAGES:
        LED_IMAGES[name] = Image.open(IMAGES / name)
    return LED_IMAGES[name]


def led_meter(c, x, y, w, h, levels):
    s = min(max(c.W / 1140, 0.72), 2.0)
    margin = max(3, 5 * s)
    lh = min(max(12 * s, 9), 24)
    W = max(0, w - 2 * margin)
    H = max(0, h - 2 * margin)
    draw = ImageDraw.Draw(c.img)
    draw.rounded_rectangle([x, y, x + w - 1, y + h - 1], radius=2 * s, fill=(6, 6, 6), outline=(0, 0, 0))
    gx = max(1, 0.0014 * W)
    gy = max(3, 0.055 * H)
    lw = (W - 35 * gx) / 36
    pitch = lw + gx
    R = H - 2 * lh - gy
    rh = R / 2
    m = min(rh, lw)
    zones = ["cyan"] * 18 + ["green"] * 6 + ["yellow"] * 6 + ["red"] * 6
    for row, level in enumerate(levels):
        ry = y + margin + lh + row * (rh + gy)
        p = int(round(level + 36)) + 1
        for i in range(36):
            lit = i < p
            name = f"led_meter_{zones[i]}_{'on' if lit else 'off'}.png"
            cx = x + margin + i * pitch + lw / 2
            cy = ry + rh / 2
            side = 1.22 * m
            c.paste_scaled(led(name), cx - side / 2, cy - side / 2, side, side)
    for db, t in ((-36, "-36"), (-30, "-30"), (-24, "-24"), (-18, "-18"), (-12, "-12"), (-6, "-6"), (0, "0")):
        i = db + 36
        lx = x + margin + (min(i, 35) * pitch + lw / 2 if 0 < i < 36 else (12 if i == 0 else W - 6))
        for by in (y + margin + lh / 2, y + margin + lh + R + gy + lh / 2):
            c.text_centre(lx, by, t, lh - 1, (255, 255, 255, 153))


def micline(c, top):
    W = c.W
    cx0 = W // 2
    m = c.d(124)
    K = c.d(66)
    labels = {-3: "Auto Gain", -2: "Voicing", -1: "Drive", 0: "Analog Expansion", 1: "Clip Gain", 2: "Clip Mode", 3: "Stereo"}
    for k, t in labels.items():
        c.text_centre(cx0 + k * m, top + c.d(8) + c.d(16) / 2, t, min(max(W * 12 / 1140, 9), 24), (0x5b, 0xbe, 0xf2, 255))
    y1 = c.d(16) + c.d(8) + c.d(6)
    y2 = y1 + c.d(26) + c.d(6)
    bw = c.d(104)
    for k, (a, b) in {-3: ("Auto Input", "Auto Output"), -2: ("Style B", "FLTR")}.items():
        c.button(cx0 + k * m - bw // 2, top + y1, bw, c.d(26), a)
        c.button(cx0 + k * m - bw // 2, top + y2, bw, c.d(26), b)
    cw = c.d(116)
    c.button(cx0 + 2 * m - cw // 2, top + y1, cw, c.d(26), "Practical (0dBFS)", on=True, on_colour=(0xda, 0x2c, 0x35))
    c.button(cx0 + 2 * m - cw // 2, top + y2, cw, c.d(26), "Accurate (+33dBu)")
    c.button(cx0 + 3 * m - cw // 2, top + y1, cw, c.d(26), "Stereo Link", on=True)
    half = (cw - c.d(4)) // 2
    c.button(cx0 + 3 * m - cw // 2, top + y2, half, c.d(26), "L")
    c.button(cx0 + 3 * m - cw // 2 + half + c.d(4), top + y2, half, c.d(26), "R")
    for k, key, vals, v, rng in ((-1, "red", [0, 25, 50, 75, 100], 40, (0, 100)),
                                 (0, "yellow", [0, 25, 50, 75, 100], 65, (0, 100)),
                                 (1, "red", [0, 6, 12, 18, 24], 6, (0, 24))):
        kx = cx0 + k * m - K // 2
        ky = top + (c.d(112) - K) // 2 + c.d(4)
        cx, cy = kx + K / 2, ky + K / 2
        nearest = min(range(5), key=lambda j: (abs(vals[j] - v), j))
        for j, val in enumerate(vals):
            th = (val - (rng[0] + rng[1]) / 2) * 2 * math.radians(150) / (rng[1] - rng[0])
            c.text_centre(cx + math.sin(th) * W * 0.027405262, cy - math.cos(th) * W * 0.027405262, str(val),
                          max(8, 9 * W / 1140), (0x2f, 0x9f, 0xe0, 255) if j == nearest else (255, 255, 255, 255))
        c.knob(key, kx, ky, K, K, (v - rng[0]) / (rng[1] - rng[0]))


def compose(width):
    c = Canvas(width, 1044)
    c.ground()
    y = c.y
    # Bars and bar buttons: plain stand-ins for the parts drawn by their own code.
    c.fill(0, 0, c.W, y(40), (0x14, 0x14, 0x14))
    c.text_centre(c.W / 2, y(20), "Korvid Thalren Analog", 14 * c.s, (0xf0, 0xf0, 0xf0, 255), bold=True)
    c.fill(0, c.H - y(40), c.W, y(40), (0x14, 0x14, 0x14))
    r = c.d(8)
    c.stretch("racking_top_wood.png", y(40), y(72) - r - y(40))
    c.stretch("racking_t1.png", y(72) - r, r)
    c.stretch("racking_b1.png", y(72) + y(80), r)
    c.fill(0, y(72) + y(80) + r, c.W, y(168) - r - (y(72) + y(80) + r), (0, 0, 0))
    c.stretch("racking_t2.png", y(168) - r, r)
    c.stretch("racking_b3.png", y(168) + y(112), r)
    f = y(168) + y(112) + r
    c.fill(0, f, c.W, y(292) - f, (0, 0, 0))
    c.fill(0, y(292), c.W, y(24), (0x1e, 0x1e, 0x1e))
    c.text_centre(c.W / 2, y(304), "\u25b2  EQ Knobs", 12 * c.s, (0xf0, 0xf0, 0xf0, 255))
    c.fill(0, y(316), c.W, y(328) - r - y(316), (0, 0, 0))
    c.stretch("racking_t3.png", y(328) - r, r)
    c.stretch("racking_b2.png", y(328) + y(294), r)
    f = y(328) + y(294) + r
    c.stretch("racking_bottom_wood.png", f, y(654) - f)
    c.fill(0, y(654), c.W, y(24), (0x1e, 0x1e, 0x1e))
    c.text_centre(c.W / 2, y(666), "\u25b2  EQ Curve", 12 * c.s, (0xf0, 0xf0, 0xf0, 255))
    c.fill(0, y(678), c.W, c.H - y(40) - y(678), (0x0a, 0x0a, 0x0c))
    trim_row(c, y(72), y(80))
    micline(c, y(168))
    eq_panel(c, y(328), gains=[4, -2, 0, 9], freqs=[2, 4, 3, 5])
    return c.img


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", type=Path, default=REPO / "build-art")
    args = ap.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    for w in (1140, 2280):
        img = compose(w)
        p = args.out / f"mockup_{w}.png"
        img.convert("RGB").save(p)
        print(p)


if __name__ == "__main__":
    main()
