"""Seeded synthetic programme material at 48 kHz (training and held-out sets)."""
import numpy as np

import reference

FS = reference.FS


def _db(x):
    return 10.0 ** (x / 20.0)


def coloured_noise(rng, T, slope):
    """Noise with a spectral slope of -3*slope dB/octave between 20 Hz and 20 kHz."""
    spec = np.fft.rfft(rng.standard_normal(T))
    f = np.fft.rfftfreq(T, 1.0 / FS)
    shape = np.zeros_like(f)
    band = (f >= 20.0) & (f <= 20000.0)
    shape[band] = (f[band] / 1000.0) ** (-0.5 * slope)
    x = np.fft.irfft(spec * shape, T)
    return x / (np.std(x) + 1e-12)


def level_track(rng, T, lo_db, hi_db):
    """Piecewise level changes (0.05 to 0.8 s) with smoothed transitions."""
    out = np.empty(T)
    t = 0
    while t < T:
        n = int(rng.uniform(0.05, 0.8) * FS)
        out[t:t + n] = rng.uniform(lo_db, hi_db)
        t += n
    g = _db(out)
    tau = rng.uniform(0.001, 0.05) * FS
    a = np.exp(-1.0 / tau)
    return reference.one_pole((1 - a) * g, a, y0=g[0])


def tones(rng, T, bass=False):
    """Notes of harmonic tones with decays, like a played instrument."""
    out = np.zeros(T)
    t = 0
    while t < T:
        n = int(rng.uniform(0.08, 0.9) * FS)
        f0 = np.exp(rng.uniform(np.log(30.0), np.log(160.0 if bass else 1500.0)))
        tt = np.arange(n) / FS
        note = np.zeros(n)
        for h in range(1, rng.integers(1, 7) + 1):
            if f0 * h > 18000:
                break
            note += rng.uniform(0.1, 1.0) / h * np.sin(2 * np.pi * f0 * h * tt + rng.uniform(0, 2 * np.pi))
        decay = np.exp(-tt / rng.uniform(0.05, 2.0))
        attack = np.minimum(1.0, tt / rng.uniform(0.0005, 0.03))
        out[t:t + n] += (note * decay * attack)[:T - t]
        t += int(n * rng.uniform(0.5, 1.0))
    return out / (np.std(out) + 1e-12)


def drums(rng, T):
    """Kick-like pitch drops and noise bursts on a random grid."""
    out = np.zeros(T)
    rate = rng.uniform(2.0, 8.0)
    t = int(rng.uniform(0, min(0.2, 0.25 * T / FS)) * FS)
    while t < T:
        n = min(int(0.5 * FS), T - t)
        tt = np.arange(n) / FS
        if rng.random() < 0.5:
            f = rng.uniform(45, 90) * (1 + rng.uniform(1, 4) * np.exp(-tt / 0.02))
            ev = np.sin(2 * np.pi * np.cumsum(f) / FS) * np.exp(-tt / rng.uniform(0.08, 0.35))
        else:
            ev = rng.standard_normal(n) * np.exp(-tt / rng.uniform(0.01, 0.12))
        out[t:t + n] += ev * rng.uniform(0.3, 1.0)
        t += int(FS / rate * rng.uniform(0.5, 1.5))
    return out / (np.std(out) + 1e-12)


def sweep(rng, T):
    f0, f1 = 20.0, 20000.0
    tt = np.arange(T) / FS
    dur = T / FS
    k = np.log(f1 / f0) / dur
    if rng.random() < 0.5:
        return np.sqrt(2) * np.sin(2 * np.pi * f0 * (np.exp(k * tt) - 1) / k)
    return np.sqrt(2) * np.sin(2 * np.pi * f1 * (1 - np.exp(-k * tt)) / k)


def programme(rng, T):
    """One signal: a random mixture of the generators above with level changes,
    occasional silence, peaks kept within about +3.5 dBFS."""
    kind = rng.integers(0, 6)
    if kind == 0:
        x = coloured_noise(rng, T, rng.uniform(0.5, 1.6))
    elif kind == 1:
        x = tones(rng, T)
    elif kind == 2:
        x = tones(rng, T, bass=True)
    elif kind == 3:
        x = drums(rng, T)
    elif kind == 4:
        x = sweep(rng, T)
    else:
        x = (tones(rng, T) + 0.8 * drums(rng, T) + 0.7 * tones(rng, T, bass=True)
             + 0.1 * coloured_noise(rng, T, 1.0))
        x /= np.std(x) + 1e-12
    x = x * level_track(rng, T, -42.0, -6.0)
    if rng.random() < 0.3:
        s = rng.integers(0, T)
        x[s:s + int(rng.uniform(0.05, 0.5) * FS)] = 0.0
    peak = np.max(np.abs(x))
    limit = rng.uniform(0.5, 1.5)
    if peak > limit:
        x *= limit / peak
    return x


def stack_sequences(seed, count, seconds, sequence):
    """count signals of the given kind, drawn one after another from one seeded generator."""
    rng = np.random.default_rng(seed)
    T = int(seconds * FS)
    return np.stack([sequence(rng, T) for _ in range(count)])


def make_set(seed, count, seconds):
    return stack_sequences(seed, count, seconds, programme)


def fixture_signal(n=2048, seed=7):
    """Short engine fixture input: two tones with a level jump half-way and a little noise."""
    rng = np.random.default_rng(seed)
    t = np.arange(n) / FS
    x = 0.6 * np.sin(2 * np.pi * 220 * t) + 0.3 * np.sin(2 * np.pi * 1700 * t + 0.4)
    x += 0.05 * rng.standard_normal(n)
    x *= np.where(np.arange(n) < n // 2, 0.15, 1.0)
    return x


def heldout_excerpt(heldout, length=2048, offset=FS, fade=64):
    """Held-out fixture: one excerpt from each held-out signal, joined with short fades."""
    ramp = 0.5 - 0.5 * np.cos(np.pi * (np.arange(fade) + 0.5) / fade)
    window = np.ones(length)
    window[:fade] = ramp
    window[-fade:] = ramp[::-1]
    return np.concatenate([sig[offset:offset + length] * window for sig in heldout])


# Peak levels (dBFS) the level material and the level table cover: the input trim
# (+24 dB) and the EQ (+12 dB) make peaks of 2 to 4 at the stage ordinary use.
# Training reaches beyond the +12 dBFS the models are held to, so that they stay sane there.
LEVEL_LO_DB, LEVEL_HI_DB = -36.0, 18.0


def at_peak(x, peak_db):
    return x * (_db(peak_db) / (np.max(np.abs(x)) + 1e-12))


def level_db(rng):
    """A peak level: half of the draws anywhere in the range, half from -6 dBFS up,
    where the stage's correction changes fastest with level."""
    lo = LEVEL_LO_DB if rng.random() < 0.5 else -6.0
    return rng.uniform(lo, LEVEL_HI_DB)


def hot_programme(rng, T):
    """Programme as above, brought to a peak level anywhere in the range a user can
    drive the stage with."""
    return at_peak(programme(rng, T), level_db(rng))


def burst_envelope(rng, n, silent_chance):
    """Raised-cosine fades of 0.5-10 ms at both ends of a burst of n samples; with the given
    chance the burst is silence instead."""
    fade = min(n // 2, int(rng.uniform(0.0005, 0.01) * FS))
    env = np.ones(n)
    if fade > 0:
        ramp = 0.5 - 0.5 * np.cos(np.pi * (np.arange(fade) + 0.5) / fade)
        env[:fade] = ramp
        env[n - fade:] = ramp[::-1]
    if rng.random() < silent_chance:
        env[:] = 0.0
    return env


def note_sequence(rng, T, shortest, make_tone, peak_db, silent_chance):
    """Held notes from shortest to 0.6 s, one after another: make_tone(rng, times) draws
    each note, peak_db(rng) its peak level; raised-cosine fades, and with the given chance
    a note is silence instead."""
    out = np.zeros(T)
    t = 0
    while t < T:
        n = min(int(rng.uniform(shortest, 0.6) * FS), T - t)
        tone = make_tone(rng, np.arange(n) / FS)
        env = burst_envelope(rng, n, silent_chance)
        out[t:t + n] = at_peak(tone, peak_db(rng)) * env
        t += n
    return out


def tone_sequence(rng, T):
    """Held notes of sines and two-tones (one low, one high partial) at random
    frequencies and peak levels, with short fades and an occasional gap."""
    return note_sequence(rng, T, 0.12, random_tone, level_db, 0.1)


def random_tone(rng, tt):
    """A sine (half of them from 1 kHz up) or a two-tone of a low and a high partial."""
    if rng.random() < 0.5:
        # Half of the sines from 1 kHz up: programme gives the high partials little weight.
        f_lo = 30.0 if rng.random() < 0.5 else 1000.0
        f = np.exp(rng.uniform(np.log(f_lo), np.log(8000.0)))
        tone = np.sin(2 * np.pi * f * tt + rng.uniform(0, 2 * np.pi))
    else:
        f1 = np.exp(rng.uniform(np.log(30.0), np.log(200.0)))
        f2 = np.exp(rng.uniform(np.log(400.0), np.log(8000.0)))
        r = rng.uniform(0.15, 1.0)
        tone = (np.sin(2 * np.pi * f1 * tt + rng.uniform(0, 2 * np.pi))
                + r * np.sin(2 * np.pi * f2 * tt + rng.uniform(0, 2 * np.pi)))
    return tone


# Frequencies the level table holds the models to; the grid material leaves them out so
# that the table stays held out.
HELD_OUT_HZ = (40.0, 60.0, 220.0, 1000.0, 1300.0, 6000.0)


def grid_frequency(rng, lo=30.0, hi=18000.0):
    """A frequency whose period divides a power of two (fs k / 2^m, k odd), or within
    half a percent of one.  The dilated layers see such a tone at the same phase at every
    lag from 2^m up, exactly as they see DC, so it has to be in the material for the
    models to tell the two apart."""
    while True:
        m = int(rng.integers(2, 10))
        target = np.exp(rng.uniform(np.log(lo), np.log(hi)))
        k = 2 * int(np.floor(target * 2 ** m / FS / 2)) + 1
        f = FS * k / 2 ** m
        if rng.random() < 0.3:
            f *= 1.0 + rng.uniform(-0.005, 0.005)
        if lo <= f <= hi and min(abs(f - h) for h in HELD_OUT_HZ) > 1.0:
            return f


def grid_tone_sequence(rng, T):
    """Held notes of sines and two-tones on the power-of-two frequency grid at random peak
    levels, with short fades and an occasional gap."""
    return note_sequence(rng, T, 0.12, grid_tone, level_db, 0.1)


def grid_tone(rng, tt):
    """A sine on the grid, or a bass with a partial on the grid."""
    if rng.random() < 0.6:
        tone = np.sin(2 * np.pi * grid_frequency(rng) * tt + rng.uniform(0, 2 * np.pi))
    else:
        f1 = np.exp(rng.uniform(np.log(30.0), np.log(200.0)))
        tone = (np.sin(2 * np.pi * f1 * tt + rng.uniform(0, 2 * np.pi))
                + rng.uniform(0.15, 1.0) * np.sin(2 * np.pi * grid_frequency(rng, 400.0) * tt
                                                 + rng.uniform(0, 2 * np.pi)))
    return tone


def make_grid_set(seed, count, seconds):
    return stack_sequences(seed, count, seconds, grid_tone_sequence)


def make_level_set(seed, count, seconds):
    """Material over the whole level range: half programme, half tones."""
    rng = np.random.default_rng(seed)
    T = int(seconds * FS)
    return np.stack([hot_programme(rng, T) if k % 2 == 0 else tone_sequence(rng, T)
                     for k in range(count)])


# Where the refined models still missed the stage: the bass (30-80 Hz, where the core and
# the bias drift move the rail's onset) and tones whose period divides 8 samples (fs/8 and
# 3 fs/8: the long lags see them as DC).  As in the grid material, the level table's own
# frequencies stay out (1 Hz either side).
FOCUS_BANDS = ((30.0, 80.0), (4500.0, 8000.0))
# The big model's fourth stage adds hot mid-band tones: its +6 dBFS row was the 1 kHz sine.
MID_FOCUS_BANDS = ((30.0, 80.0), (500.0, 2000.0), (4500.0, 8000.0))


def focus_frequency(rng, bands=FOCUS_BANDS):
    while True:
        r = rng.random()
        if r < 0.15:
            f = 3 * FS / 8
        elif r < 0.45:
            # Close to fs/8, on either side.
            f = FS / 8 * (1.0 + rng.choice((-1.0, 1.0)) * np.exp(rng.uniform(np.log(2e-4), np.log(5e-3))))
        else:
            lo, hi = bands[int(rng.integers(0, len(bands)))]
            f = np.exp(rng.uniform(np.log(lo), np.log(hi)))
        if min(abs(f - h) for h in HELD_OUT_HZ) > 1.0:
            return f


def focus_level_db(rng):
    """Mostly from -12 to +14 dBFS, where the correction bends in towards the rail."""
    return rng.uniform(-36.0, -12.0) if rng.random() < 0.25 else rng.uniform(-12.0, 14.0)


def focus_tone_sequence(rng, T, bands=FOCUS_BANDS):
    """Held sines in the focus bands and two-tones of a bass and a top-octave partial."""
    return note_sequence(rng, T, 0.15, lambda r, tt: focus_tone(r, tt, bands), focus_level_db, 0.05)


def focus_tone(rng, tt, bands=FOCUS_BANDS):
    """A sine in a focus band, or a bass with a partial from 1 kHz up."""
    if rng.random() < 0.7:
        tone = np.sin(2 * np.pi * focus_frequency(rng, bands) * tt + rng.uniform(0, 2 * np.pi))
    else:
        f1 = np.exp(rng.uniform(np.log(30.0), np.log(80.0)))
        if min(abs(f1 - h) for h in HELD_OUT_HZ) <= 1.0:
            f1 += 2.0
        f2 = focus_frequency(rng, bands)
        while f2 < 1000.0:
            f2 = focus_frequency(rng, bands)
        tone = (np.sin(2 * np.pi * f1 * tt + rng.uniform(0, 2 * np.pi))
                + rng.uniform(0.15, 1.0) * np.sin(2 * np.pi * f2 * tt + rng.uniform(0, 2 * np.pi)))
    return tone


def make_focus_set(seed, count, seconds, bands=FOCUS_BANDS):
    return stack_sequences(seed, count, seconds, lambda rng, T: focus_tone_sequence(rng, T, bands))
