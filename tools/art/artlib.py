"""Shared pieces of the art renderer: lighting, shading, noise, filtering and PNG output.

Coordinates are image coordinates: x to the right, y down, z towards the viewer. Every
image is lit by the same studio: a large soft box high on the upper left, a dim fill on
the right and a dark floor, so the pieces look photographed together.
"""

import numpy as np
from PIL import Image

F32 = np.float32


def normalize(v):
    v = np.asarray(v, dtype=np.float64)
    return v / np.linalg.norm(v)


LIGHT = normalize([-0.40, -0.62, 0.68])   # key light (the soft box's centre)
VIEW = np.array([0.0, 0.0, 1.0])
HALF = normalize(LIGHT + VIEW)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def linear_to_srgb8(c):
    c = np.clip(c, 0.0, 1.0)
    s = np.where(c <= 0.0031308, 12.92 * c, 1.055 * np.power(c, 1.0 / 2.4) - 0.055)
    return np.clip(np.round(s * 255.0), 0, 255).astype(np.uint8)


def srgb_to_linear(hex_or_tuple):
    if isinstance(hex_or_tuple, int):
        t = ((hex_or_tuple >> 16) & 255, (hex_or_tuple >> 8) & 255, hex_or_tuple & 255)
    else:
        t = hex_or_tuple
    s = np.array(t, dtype=np.float64) / 255.0
    return np.where(s <= 0.04045, s / 12.92, np.power((s + 0.055) / 1.055, 2.4)).astype(F32)


def tonemap(c, exposure=1.0):
    """Soft shoulder: linear up to 0.7, then rolls off towards 1 like film."""
    x = c * exposure
    knee = 0.7
    over = np.maximum(x - knee, 0.0)
    return np.where(x < knee, x, knee + (1.0 - knee) * (1.0 - np.exp(-over / (1.0 - knee))))


# ---------------------------------------------------------------------------------------
# Noise

def periodic_noise(shape, seed, sigma_x, sigma_y=None):
    """Gaussian noise low-passed in the frequency domain: it tiles seamlessly.

    sigma_x/sigma_y are the correlation lengths in pixels; result has zero mean, unit std."""
    if sigma_y is None:
        sigma_y = sigma_x
    rng = np.random.default_rng(seed)
    h, w = shape
    white = rng.standard_normal((h, w))
    fy = np.fft.fftfreq(h)[:, None]
    fx = np.fft.rfftfreq(w)[None, :]
    filt = np.exp(-2.0 * (np.pi ** 2) * ((fx * sigma_x) ** 2 + (fy * sigma_y) ** 2))
    out = np.fft.irfft2(np.fft.rfft2(white) * filt, s=(h, w))
    out -= out.mean()
    sd = out.std()
    return (out / sd if sd > 0 else out).astype(F32)


def sample_wrap(tex, x, y):
    """Bilinear sample of a periodic texture at float coordinates."""
    h, w = tex.shape[:2]
    x0 = np.floor(x)
    y0 = np.floor(y)
    fx = (x - x0).astype(F32)
    fy = (y - y0).astype(F32)
    x0 = x0.astype(np.int64) % w
    y0 = y0.astype(np.int64) % h
    x1 = (x0 + 1) % w
    y1 = (y0 + 1) % h
    a = tex[y0, x0] * (1 - fx) + tex[y0, x1] * fx
    b = tex[y1, x0] * (1 - fx) + tex[y1, x1] * fx
    return a * (1 - fy) + b * fy


# ---------------------------------------------------------------------------------------
# Filtering

def gaussian_blur(img, sigma, wrap=False):
    """Gaussian blur through the FFT; without wrap the image is zero-padded."""
    if sigma <= 0:
        return img.astype(F32)
    h, w = img.shape
    pad = 0 if wrap else int(np.ceil(3.5 * sigma))
    a = np.pad(img, pad) if pad else img
    hh, ww = a.shape
    fy = np.fft.fftfreq(hh)[:, None]
    fx = np.fft.rfftfreq(ww)[None, :]
    filt = np.exp(-2.0 * (np.pi ** 2) * (sigma ** 2) * (fx ** 2 + fy ** 2))
    out = np.fft.irfft2(np.fft.rfft2(a) * filt, s=(hh, ww))
    if pad:
        out = out[pad:pad + h, pad:pad + w]
    return out.astype(F32)


def downsample(a, ss):
    """Box filter of ss x ss blocks (supersampled image to final pixels)."""
    if ss == 1:
        return a
    h, w = a.shape[0] // ss, a.shape[1] // ss
    if a.ndim == 2:
        return a.reshape(h, ss, w, ss).mean(axis=(1, 3)).astype(F32)
    return a.reshape(h, ss, w, ss, a.shape[2]).mean(axis=(1, 3)).astype(F32)


def normals_from_height(hf, step):
    """Unit normals of a height field sampled every `step` pixels (heights in pixels)."""
    gy, gx = np.gradient(hf, step)
    n = np.stack([-gx, -gy, np.ones_like(hf)], axis=-1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    return n.astype(F32)


# ---------------------------------------------------------------------------------------
# Lighting

def _softbox(rx, ry, rz, softness):
    """Radiance of the rectangular soft box seen along reflection vectors."""
    lx, ly, lz = LIGHT
    c = rx * lx + ry * ly + rz * lz
    # Axes across the box: one horizontal, one up the box.
    ux = normalize(np.cross([0.0, 0.0, 1.0], LIGHT))
    vx = normalize(np.cross(LIGHT, ux))
    a = rx * ux[0] + ry * ux[1] + rz * ux[2]
    b = rx * vx[0] + ry * vx[1] + rz * vx[2]
    cc = np.maximum(c, 1e-3)
    ta = np.abs(a / cc)
    tb = np.abs(b / cc)
    s = 0.04 + softness
    inside = (1.0 - smoothstep(0.42 - s, 0.42 + s, ta)) * (1.0 - smoothstep(0.30 - s, 0.30 + s, tb))
    inside *= smoothstep(0.05, 0.25, c)
    return inside


def environment(r, rough):
    """Radiance reflected along unit vectors r (..., 3); rough widens the sources."""
    rx, ry, rz = r[..., 0], r[..., 1], r[..., 2]
    box = _softbox(rx, ry, rz, 0.15 * rough) * (5.5 / (1.0 + 6.0 * rough))
    # Broad glow around the box so rough surfaces still see it.
    lx, ly, lz = LIGHT
    c = rx * lx + ry * ly + rz * lz
    glow = 0.9 * np.exp((c - 1.0) / (0.10 + 0.5 * rough))
    # Dim fill from the right and a little from below the lens.
    fill = 0.35 * np.exp((rx * 0.85 + ry * -0.1 + rz * 0.5 - 1.0) / 0.18)
    # Room: brighter above, dark floor below.
    room = 0.08 + 0.16 * np.clip(-ry, 0, 1) + 0.06 * np.clip(rz, 0, 1) - 0.04 * np.clip(ry, 0, 1)
    return (box + glow + fill + room).astype(F32)


def shade(n, albedo, rough, metal, f0, ao=None, shadow=None, spec_scale=1.0, aniso=None, env_gain=1.0):
    """Linear RGB radiance of opaque surfaces.

    n: normals (...,3); albedo (...,3) linear; rough, metal, f0 scalar or (...) arrays;
    ao, shadow: (...) multipliers for ambient and key light; aniso: optional (...) extra
    specular streak (brushed metal) added on top of the reflection."""
    nx, ny, nz = n[..., 0], n[..., 1], n[..., 2]
    ndl = np.clip(nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2], 0.0, 1.0)
    ndv = np.clip(nz, 1e-3, 1.0)
    rough = np.asarray(rough, dtype=F32)
    metal = np.asarray(metal, dtype=F32)
    if ao is None:
        ao = 1.0
    if shadow is None:
        shadow = 1.0
    # Diffuse: key light plus hemisphere ambient.
    hemi = 0.22 + 0.10 * np.clip(-ny, -1, 1) + 0.06 * nz
    diff_light = (1.6 * ndl * shadow + hemi * ao)
    # Reflection of the environment with Schlick's Fresnel.
    rvec = np.stack([2 * nz * nx, 2 * nz * ny, 2 * nz * nz - 1.0], axis=-1)
    env = environment(rvec, rough) * env_gain
    fres = np.power(1.0 - ndv, 5.0)
    f0a = np.asarray(f0, dtype=F32)
    if f0a.ndim == 0 or f0a.shape[-1:] != (3,):
        f0a = f0a[..., None] if f0a.ndim else f0a
    spec_col = f0a + (1.0 - f0a) * fres[..., None]
    metal3 = metal[..., None] if metal.ndim else metal
    spec_col = spec_col * (1.0 - metal3) + albedo * metal3 * (1.0 - fres[..., None]) + fres[..., None] * metal3
    # Blinn-Phong key highlight, exponent from roughness.
    ndh = np.clip(nx * HALF[0] + ny * HALF[1] + nz * HALF[2], 0.0, 1.0)
    expo = 2.0 / np.maximum(rough * rough, 1e-3) - 2.0
    blinn = (expo + 8.0) / (8.0 * np.pi) * np.power(ndh, expo) * ndl * shadow
    spec = spec_col * ((env * ao) + 0.9 * blinn)[..., None] * spec_scale
    if aniso is not None:
        spec = spec + spec_col * aniso[..., None]
    kd = (1.0 - metal3) * (1.0 - spec_col)
    col = albedo * kd * diff_light[..., None] + spec
    return col.astype(F32)


# ---------------------------------------------------------------------------------------
# Output

def save_png(path, rgba_or_rgb):
    img = Image.fromarray(rgba_or_rgb)
    img.save(path, format="PNG", optimize=True, compress_level=9)


def premul_to_rgba8(premul_rgb_linear, alpha):
    """Premultiplied linear colour plus alpha to straight sRGB RGBA bytes."""
    a = np.clip(alpha, 0.0, 1.0)
    safe = np.where(a > 1e-6, a, 1.0)
    straight = premul_rgb_linear / safe[..., None]
    rgb = linear_to_srgb8(straight)
    a8 = np.clip(np.round(a * 255.0), 0, 255).astype(np.uint8)
    rgb[a8 == 0] = 0
    return np.concatenate([rgb, a8[..., None]], axis=-1)
