"""Compact JSON writing for the embedded resources (rounded numbers, no indentation)."""
import json
import math

import numpy as np


def fmt(v, digits=7):
    v = float(v)
    if not math.isfinite(v):
        raise ValueError("non-finite value in export")
    if v == 0.0:
        return "0"
    s = repr(v) if digits >= 17 else "%.*g" % (digits, v)
    if "e" in s:
        mant, exp = s.split("e")
        s = mant + "e" + str(int(exp))
    return s


def nested(arr, digits=7):
    """Writes an array with its shape kept as nested JSON arrays."""
    a = np.asarray(arr, dtype=np.float64)
    if a.ndim == 0:
        return fmt(a, digits)
    if a.ndim == 1:
        return "[" + ",".join(fmt(v, digits) for v in a) + "]"
    return "[" + ",".join(nested(sub, digits) for sub in a) + "]"


class Exact:
    """Marks an array whose values are written with full round-trip precision."""

    def __init__(self, arr):
        self.arr = np.asarray(arr, dtype=np.float64)


class Rounded:
    """Marks an array written with its own number of significant digits."""

    def __init__(self, arr, digits):
        self.arr = np.asarray(arr, dtype=np.float64)
        self.digits = digits


def dumps(obj, digits=7):
    """json.dumps without spaces; numpy arrays are written rounded to `digits`
    significant digits, other values as json would."""
    if isinstance(obj, Exact):
        return nested(obj.arr, 17)
    if isinstance(obj, Rounded):
        return nested(obj.arr, obj.digits)
    if isinstance(obj, np.ndarray):
        return nested(obj, digits)
    if isinstance(obj, dict):
        return "{" + ",".join(json.dumps(str(k)) + ":" + dumps(v, digits) for k, v in obj.items()) + "}"
    if isinstance(obj, (list, tuple)):
        return "[" + ",".join(dumps(v, digits) for v in obj) + "]"
    return json.dumps(obj, separators=(",", ":"))


def write(path, obj, digits=7):
    path.parent.mkdir(parents=True, exist_ok=True)
    text = dumps(obj, digits)
    json.loads(text)  # must stay valid JSON
    path.write_text(text + "\n")
    return len(text) + 1
