#!/usr/bin/python3
"""PNG writer whose image data can be inflated in parallel.

The zlib stream gets a full flush every ROWS_PER_SEGMENT rows, so each segment inflates with no
history, and the first row of a segment is filtered with None or Sub, so it needs no row of the
segment before. The stream offset where each segment starts is kept in the private ancillary
chunk "kvSg" (viewers skip it): a big-endian count, then per segment its first row and the
offset of its first byte in the concatenated IDAT data (2 for the first, after the zlib header).

    tools/art/segmented_png.py resources/images/knob_*.png   # re-encode in place, same pixels

Deterministic: the same pixels and zlib give the same bytes.
"""

import struct
import sys
import zlib
from pathlib import Path

import numpy as np
from PIL import Image

ROWS_PER_SEGMENT = 32
IDAT_SIZE = 1 << 18


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def _filtered(rows, bpp):
    """Each row under the five PNG filters: array [5, n, rowbytes] of bytes."""
    raw = rows.astype(np.int16)
    up = np.zeros_like(raw)
    up[1:] = raw[:-1]
    left = np.zeros_like(raw)
    left[:, bpp:] = raw[:, :-bpp]
    upleft = np.zeros_like(raw)
    upleft[1:, bpp:] = raw[:-1, :-bpp]
    p = left + up - upleft
    pa, pb, pc = np.abs(p - left), np.abs(p - up), np.abs(p - upleft)
    paeth = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, up, upleft))
    out = np.stack([raw, raw - left, raw - up, raw - ((left + up) >> 1), raw - paeth])
    return (out & 0xFF).astype(np.uint8)


def encode(pixels, rows_per_segment=ROWS_PER_SEGMENT):
    """PNG bytes of an 8-bit RGBA or RGB array [height, width, channels]."""
    height, width, channels = pixels.shape
    colour_type = {4: 6, 3: 2}[channels]
    rows = np.ascontiguousarray(pixels, dtype=np.uint8).reshape(height, width * channels)
    compressor = zlib.compressobj(9, zlib.DEFLATED, 15, 9)
    stream = [compressor.compress(b"")]
    length = 0
    segments = []
    for first in range(0, height, rows_per_segment):
        # The row above the segment is left out, so its first row sees zeros above it: None,
        # Sub, and the others reduced to those, are the only choices that need nothing before.
        block = _filtered(rows[first:first + rows_per_segment], channels)
        # Libpng's heuristic: the filter with the smallest sum of bytes taken as signed.
        cost = np.abs(block.view(np.int8).astype(np.int32)).sum(axis=2)
        cost[2:, 0] = np.iinfo(np.int32).max
        choice = cost.argmin(axis=0)
        data = bytearray()
        for i, f in enumerate(choice):
            data.append(int(f))
            data += block[f, i].tobytes()
        stream_so_far = b"".join(stream)
        segments.append((first, len(stream_so_far) if first else 2))
        last = first + rows_per_segment >= height
        stream.append(compressor.compress(bytes(data)))
        stream.append(compressor.flush(zlib.Z_FINISH if last else zlib.Z_FULL_FLUSH))
    zdata = b"".join(stream)
    table = struct.pack(">I", len(segments)) + b"".join(struct.pack(">II", r, o) for r, o in segments)
    out = [b"\x89PNG\r\n\x1a\n", _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)),
           _chunk(b"kvSg", table)]
    out += [_chunk(b"IDAT", zdata[i:i + IDAT_SIZE]) for i in range(0, len(zdata), IDAT_SIZE)]
    out.append(_chunk(b"IEND", b""))
    return b"".join(out)


def save(path, pixels, rows_per_segment=ROWS_PER_SEGMENT):
    Path(path).write_bytes(encode(pixels, rows_per_segment))


def main(paths):
    for path in paths:
        before = Image.open(path)
        pixels = np.asarray(before.convert("RGBA" if "A" in before.mode else "RGB"))
        size_before = Path(path).stat().st_size
        save(path, pixels)
        again = np.asarray(Image.open(path))
        assert again.shape == pixels.shape and np.array_equal(again, pixels), path
        print(f"{path}: {size_before} -> {Path(path).stat().st_size} bytes, same pixels")


if __name__ == "__main__":
    main(sys.argv[1:])
