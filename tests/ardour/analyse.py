#!/usr/bin/env python3
"""Reads what run.sh left in its work folder and prints the table of results.

Usage: analyse.py WORK_DIR
Exit status: 0 every check passes, 1 a check fails, 2 the work folder lacks something.
Standard library only.
"""
import array
import base64
import math
import struct
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

RATE = 48000
PERIOD = 48  # the test sine: 1 kHz, exactly 48 samples at 48 kHz
# A sample that differs from the one a period earlier by more than this (-80 dBFS) is a change in
# level; rounding in a steady chain stays near 1e-7, and 0.1 dB at slot B's level is 4e-4.
CHANGE = 1e-4
# Changes closer together than this are one event (a fade crosses zero now and then).
EVENT_GAP = 480
# Region fades (64 samples) and the plug-in's start-up stay out of the search for changes.
SEARCH = (int(0.1 * RATE), int(8.9 * RATE))
LEVEL_TOL_DB = 0.5
INPUT_RMS = 0.1 / math.sqrt(2)  # test_sine.lua: -20 dBFS peak
PLUGIN = "Korvid Thalren Analog"


class Missing(Exception):
    pass


# ---------------------------------------------------------------- audio

def read_wav(path):
    """Channels of a 32-bit float WAV as array('f') each."""
    data = Path(path).read_bytes()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Missing(f"{path}: not a WAV file")
    fmt = frames = None
    pos = 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif cid == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    if fmt is None or frames is None:
        raise Missing(f"{path}: no fmt or data chunk")
    tag, channels, rate, _, _, bits = fmt
    if tag != 3 or bits != 32 or rate != RATE:
        raise Missing(f"{path}: want 32-bit float at {RATE} Hz, got format {tag}, {bits} bit, {rate} Hz")
    samples = array.array("f")
    samples.frombytes(frames)
    return [samples[c::channels] for c in range(channels)]


def db(x):
    return 20 * math.log10(x) if x > 0 else -math.inf


def rms(chans, a, b):
    power = sum(v * v for ch in chans for v in ch[a:b])
    return math.sqrt(power / (len(chans) * (b - a)))


def level_db(chans, t0, t1, ref):
    """RMS level over t0..t1 seconds, in dB relative to ref (a linear RMS)."""
    return db(rms(chans, int(t0 * RATE), int(t1 * RATE)) / ref)


def events(chans, ref):
    """Each place the signal stops repeating its period: (first changed sample, first steady sample,
    lowest one-period level in between relative to ref)."""
    lo, hi = SEARCH
    changed = [n for n in range(lo, hi) if any(abs(ch[n] - ch[n - PERIOD]) > CHANGE for ch in chans)]
    groups = []
    for n in changed:
        if groups and n - groups[-1][1] <= EVENT_GAP:
            groups[-1][1] = n
        else:
            groups.append([n, n])
    found = []
    for first, last in groups:
        steady = last - PERIOD + 1
        lowest = min(rms(chans, s, s + PERIOD) for s in range(first, max(steady, first + 1), PERIOD))
        found.append((first, steady, db(lowest / ref)))
    return found


def first_difference(a, b):
    """None when the exports hold the same samples, else (first frame, largest difference)."""
    if len(a) != len(b) or any(len(x) != len(y) for x, y in zip(a, b)):
        return (0, math.inf)
    first, worst = None, 0.0
    for x, y in zip(a, b):
        if x == y:  # array equality compares every sample, and is fast
            continue
        for n in range(len(x)):
            if x[n] != y[n]:
                first = n if first is None else min(first, n)
                worst = max(worst, abs(x[n] - y[n]))
    return None if first is None else (first, worst)


# ---------------------------------------------------------------- plug-in state

def component_state(session_file):
    """The plug-in's VST3 component state from an .ardour file, as an XML element.

    Ardour stores it base64-encoded in the VST3 preset layout: "VST3", version, class id, offset of a
    chunk list naming where "Comp" lies. JUCE writes "VC2!", a 32-bit length and XML text there."""
    root = ET.parse(session_file).getroot()
    procs = [p for p in root.iter("Processor") if p.get("type") == "vst3" and p.get("name") == PLUGIN]
    if len(procs) != 1:
        raise Missing(f"{session_file}: {len(procs)} {PLUGIN} processors")
    chunk = procs[0].find("vst3/chunk")
    if chunk is None or not chunk.text:
        raise Missing(f"{session_file}: no state chunk")
    blob = base64.b64decode(chunk.text)
    if blob[:4] != b"VST3":
        raise Missing(f"{session_file}: chunk is not a VST3 preset")
    list_at = struct.unpack("<q", blob[40:48])[0]
    if blob[list_at:list_at + 4] != b"List":
        raise Missing(f"{session_file}: no chunk list")
    count = struct.unpack("<i", blob[list_at + 4:list_at + 8])[0]
    for k in range(count):
        entry = blob[list_at + 8 + 20 * k:list_at + 28 + 20 * k]
        if entry[:4] == b"Comp":
            offset, size = struct.unpack("<qq", entry[4:20])
            comp = blob[offset:offset + size]
            break
    else:
        raise Missing(f"{session_file}: no component state")
    if comp[:4] != b"VC2!":
        raise Missing(f"{session_file}: component state is not JUCE binary XML")
    length = struct.unpack("<I", comp[4:8])[0]
    return ET.fromstring(comp[8:8 + length].rstrip(b"\0").decode("utf-8"))


def slots(state, param="outputTrim"):
    """(live slot 'A'/'B', live value, slot A's value, slot B's value) of one parameter; a missing
    value is None."""
    def params(node):
        if node is None:
            return {}
        return {p.get("id"): float(p.get("value")) for p in node.findall("PARAM")}
    live = params(state)
    a = params(state.find("abSlotA/Parameters"))
    b = params(state.find("abSlotB/Parameters"))
    ab = live.get("presetAB")
    which = None if ab is None else ("B" if ab >= 0.5 else "A")
    return which, live.get(param), a.get(param), b.get(param)


def trim_text(v):
    return "-" if v is None else f"{v:+.1f}"


def slots_text(s):
    return f"live {s[0] or '?'} {trim_text(s[1])}, A {trim_text(s[2])}, B {trim_text(s[3])}"


def slots_match(s, want):
    def near(x, y):
        return x is not None and abs(x - y) < 0.05
    return s[0] == want[0] and all(near(x, y) for x, y in zip(s[1:], want[1:]))


# ---------------------------------------------------------------- table

class Table:
    def __init__(self):
        self.rows = []
        self.failed = set()

    def add(self, check, item, measured, want, ok):
        self.rows.append((check, item, measured, want, "PASS" if ok else ("FAIL" if ok is False else "info")))
        if ok is False:
            self.failed.add(check)

    def print(self):
        heads = ("check", "item", "measured", "want", "result")
        widths = [max(len(str(r[i])) for r in self.rows + [heads]) for i in range(5)]
        line = "  ".join("{:<%d}" % w for w in widths)
        print(line.format(*heads))
        print(line.format(*("-" * w for w in widths)))
        for r in self.rows:
            print(line.format(*r))


def meta(session_dir):
    values = {}
    for line in (session_dir / "meta.txt").read_text().splitlines():
        key, _, value = line.partition("=")
        values[key] = int(value)
    return values


def attempts(work):
    """Attempts each export took: {wav name: [exit codes]}."""
    tried = {}
    path = work / "export_attempts.tsv"
    if path.exists():
        for line in path.read_text().splitlines():
            name, rc = line.split("\t")
            tried.setdefault(name, []).append(int(rc))
    return tried


def retries_text(tried):
    """Exports that needed more than one try of ardour7-export, with its exit codes."""
    again = [f"{name} ({len(codes)} tries, exited {', '.join(map(str, codes[:-1]))} first)"
             for name, codes in tried.items() if len(codes) > 1]
    return "; ".join(again) or "none"


def sample_text(n, point=None):
    text = f"{n} ({n / RATE:.5f} s"
    if point is not None:
        text += f", {n - point:+d}"
    return text + ")"


def event_text(e, point=None):
    first, steady, lowest = e
    low = "< -120" if lowest < -120 else f"{lowest:+.1f}"
    return f"from {sample_text(first, point)} steady at {steady} (+{(steady - first) / RATE * 1000:.1f} ms), lowest {low} dB"


def check_levels(table, check, name, chans, ref, spans):
    for t0, t1, want in spans:
        got = level_db(chans, t0, t1, ref)
        table.add(check, f"{name}: level {t0:.1f}-{t1:.1f} s", f"{got:+.2f} dB", f"{want:+d} dB +-{LEVEL_TOL_DB}",
                  abs(got - want) <= LEVEL_TOL_DB)


def check_identical(table, check, names, exports):
    base = exports[0]
    for name, other in zip(names[1:], exports[1:]):
        diff = first_difference(base, other)
        measured = "bit-identical" if diff is None else f"differ from frame {diff[0]}, max |diff| {diff[1]:.3g}"
        table.add(check, f"{names[0]} vs {name}", measured, "bit-identical", diff is None)


def check_set_up(table, check, session_file):
    s = slots(component_state(session_file))
    table.add(check, "slots as saved", slots_text(s), "live A +12, A +12, B -12", slots_match(s, ("A", 12, 12, -12)))


def check_switches(table, work, ref, block):
    check = "1 switches"
    session = work / "sessions/switch"
    check_set_up(table, check, session / "switch.ardour")
    names, exports = [], []
    for k in (1, 2):
        name = f"switch_{k}"
        chans = read_wav(work / f"exports/{name}.wav")
        names.append(name)
        exports.append(chans)
        check_levels(table, check, name, chans, ref, [(1.0, 2.9, 12), (3.5, 5.9, -12), (6.5, 8.9, 12)])
        check_switch_events(table, check, name, chans, ref, block)
    check_identical(table, check, names, exports)


def check_switch_events(table, check, name, chans, ref, block, settle_ms=None):
    """The switches at 3 and 6 s: each change starts within one block of its point (and is steady
    within settle_ms, when given); nothing else changes."""
    found = events(chans, ref)
    for point, what in {3 * RATE: "switch to B", 6 * RATE: "switch to A"}.items():
        want = f"starts within {block} samples"
        if settle_ms is not None:
            want += f", steady within {settle_ms:.0f} ms"
        near = [e for e in found if abs(e[0] - point) <= RATE // 2]
        if not near:
            table.add(check, f"{name}: {what} at {point}", "no change within 0.5 s", want, False)
            continue
        e = min(near, key=lambda e: abs(e[0] - point))
        found.remove(e)
        settled = settle_ms is None or (e[1] - e[0]) / RATE * 1000 <= settle_ms
        table.add(check, f"{name}: {what} at {point}", event_text(e, point), want,
                  abs(e[0] - point) <= block and settled)
    table.add(check, f"{name}: other changes", "; ".join(event_text(e) for e in found) or "none", "none", not found)


def check_eq_switches(table, work, ref, block):
    """Slots that differ only in LF and HF Gain (A 0 dB, B +12 dB): the equaliser changes with the
    switch's crossfade, within the fade (20 ms out, 20 ms in, the switch at the next block)."""
    check = "4 EQ-only switch"
    state = component_state(work / "sessions/eqswitch/eqswitch.ardour")
    for param in ("lfGain", "hfGain"):
        s = slots(state, param)
        table.add(check, f"{param} as saved", slots_text(s), "live A +0, A +0, B +12", slots_match(s, ("A", 0, 0, 12)))
    names, exports = [], []
    settle_ms = 40 + 1000 * block / RATE
    for k in (1, 2):
        name = f"eqswitch_{k}"
        chans = read_wav(work / f"exports/{name}.wav")
        names.append(name)
        exports.append(chans)
        check_levels(table, check, name, chans, ref, [(1.0, 2.9, 0), (6.5, 8.9, 0)])
        b_level = level_db(chans, 3.5, 5.9, ref)
        table.add(check, f"{name}: level 3.5-5.9 s", f"{b_level:+.2f} dB", "slot B's EQ: 1 dB or more from A",
                  abs(b_level) >= 1)
        check_switch_events(table, check, name, chans, ref, block, settle_ms)
    check_identical(table, check, names, exports)


def check_stands(table, work, ref):
    check = "2 automation stands"
    check_set_up(table, check, work / "sessions/stands/stands.ardour")
    names, exports = [], []
    for k in (1, 2, 3):
        name = f"stands_{k}"
        chans = read_wav(work / f"exports/{name}.wav")
        names.append(name)
        exports.append(chans)
        check_levels(table, check, name, chans, ref, [(1.0, 2.9, 12), (3.5, 8.9, 12)])
        found = events(chans, ref)
        table.add(check, f"{name}: changes", "; ".join(event_text(e, 3 * RATE) for e in found) or "none", "-", None)
    check_identical(table, check, names, exports)


def check_writes(table, work):
    check = "3 write after switch"
    session = work / "sessions/writes"
    lines = (work / "writes.tsv").read_text().splitlines()[1:]
    if not lines:
        raise Missing("writes.tsv holds no trials")
    for line in lines:
        trial, _, after_cycle, gap_us, setup, snapshot = line.split("\t")
        item = f"trial {trial}: +6 dB {int(gap_us) / 1000:.2f} ms after B, ~{after_cycle} ms into a cycle"
        before = slots(component_state(session / f"{setup}.ardour"))
        if not slots_match(before, ("A", 12, 12, -12)):
            table.add(check, item, "set-up wrong: " + slots_text(before), "live A +12, A +12, B -12", False)
            continue
        after = slots(component_state(session / f"{snapshot}.ardour"))
        table.add(check, item, slots_text(after), "live B +6, A +12, B +6", slots_match(after, ("B", 6, 12, 6)))


def check_twice(table, work, ref, block):
    """Two switches 20 ms apart (to B at 3.00 s, back to A at 3.02 s), with Ardour's default processor
    use and with every processor: slot A plays after them, the exports are identical, and both slots
    hold their own trims after the export and after the session was played again."""
    check = "5 two switches 20 ms apart"
    for variant, how in (("twice", "default processors"), ("twiceall", "all processors")):
        session = work / f"sessions/{variant}"
        check_set_up(table, check, session / f"{variant}.ardour")
        names, exports = [], []
        for k in (1, 2):
            name = f"{variant}_{k}"
            chans = read_wav(work / f"exports/{name}.wav")
            names.append(name)
            exports.append(chans)
            check_levels(table, check, f"{name} ({how})", chans, ref, [(1.0, 2.9, 12), (3.5, 8.9, 12)])
        check_identical(table, check, names, exports)
        s = slots(component_state(session / "after.ardour"))
        table.add(check, f"{variant}: slots after playing again ({how})", slots_text(s), "live A +12, A +12, B -12",
                  slots_match(s, ("A", 12, 12, -12)))


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    work = Path(argv[1])
    table = Table()
    try:
        block = meta(work / "sessions/ref")["block_size"]
        ref_chans = read_wav(work / "exports/ref_1.wav")
        ref = rms(ref_chans, 1 * RATE, int(8.9 * RATE))
        tried = attempts(work)
        print(f"Reference (Output Trim 0 dB): {db(ref):.2f} dBFS RMS for a {db(INPUT_RMS):.2f} dBFS RMS input "
              f"(the chain adds {db(ref / INPUT_RMS):+.2f} dB at 1 kHz); levels below are relative to it. "
              f"Ardour's block: {block} samples.\n")
        check_switches(table, work, ref, block)
        check_stands(table, work, ref)
        check_writes(table, work)
        check_eq_switches(table, work, ref, block)
        check_twice(table, work, ref, block)
    except (Missing, OSError, ET.ParseError, KeyError, ValueError) as err:
        if table.rows:
            table.print()
        print(f"\nanalyse.py: cannot finish: {err}", file=sys.stderr)
        return 2
    table.print()
    checks = sorted({r[0] for r in table.rows})
    print()
    for c in checks:
        print(f"{c}: {'FAIL' if c in table.failed else 'PASS'}")
    print(f"Exports retried after Ardour hung or crashed: {retries_text(tried)}")
    print(f"{len(checks) - len(table.failed)} passed, {len(table.failed)} failed")
    return 1 if table.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
