#!/usr/bin/env python3
"""Writes icons/icon.ico (the Windows program icon) from the PNG icons.

Each size is stored as a PNG image inside the icon file, which Windows reads
from Vista on. Run again after changing icons/*.png.
"""
import struct
import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
sources = sorted((root / "icons").glob("*x*.png"), key=lambda p: int(p.stem.split("x")[0]))
images = []
for path in sources:
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"{path}: not a PNG")
    width, height = struct.unpack(">II", data[16:24])
    if width != height or width > 256:
        sys.exit(f"{path}: icons are square, at most 256 pixels")
    images.append((width, data))

header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries, blobs = b"", b""
for width, data in images:
    size = width % 256  # 0 means 256
    entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset + len(blobs))
    blobs += data
(root / "icons" / "icon.ico").write_bytes(header + entries + blobs)
print(f"icons/icon.ico: {', '.join(str(w) for w, _ in images)} pixels")
