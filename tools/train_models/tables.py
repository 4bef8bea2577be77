"""Saturation tables and the clipper description."""
import numpy as np

import jsonio
import reference

TABLE_SIZE = 4097


def table_axis():
    return -1.0 + np.arange(TABLE_SIZE) / 2048.0


def lut_resource(channel):
    x = table_axis()
    r = reference.static_residual(x)
    r[TABLE_SIZE // 2] = 0.0
    return {
        "format": "standard_static_waveshaper_1d",
        "label": "LineIn " + channel,
        "channel": channel,
        "description": "Static residual F(x) - x of the line stage with its bias at rest "
                       "(tools/train_models/reference.py)",
        "provenance": {"curve_coefficients": [float(c) for c in reference.CURVE],
                       "rail": reference.NORMAL.rail, "rail_order": reference.NORMAL.rail_order},
        "x_axis": jsonio.Exact(x),
        "residual": r,
    }


# Output clipper design values: "accurate" keeps the stage's own output swing (2.905,
# about +9.3 dB over full scale), "practical" puts the rail at full scale.
CLIPPER = {
    "version": 2,
    "description": "Asymmetric N-norm soft clipper y = x g (1 + (|x|/R)^N)^(-1/N)",
    "practical_mode": {"R": 1.0, "N_pos": 2.5239, "N_neg": 2.5239},
    "accurate_mode": {"R": 2.905, "N_pos": 2.5239, "N_neg": 2.5239},
}


def write_tables(root):
    out = root / "resources" / "tables"
    sizes = {}
    for ch in ("L", "R"):
        name = "LineIn_%s_lut.json" % ch
        sizes[name] = jsonio.write(out / name, lut_resource(ch), digits=7)
    sizes["clipper_fit_asym.json"] = jsonio.write(out / "clipper_fit_asym.json", CLIPPER)
    return sizes
