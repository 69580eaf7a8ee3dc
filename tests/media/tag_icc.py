#!/usr/bin/env python3
"""Puts an ICC profile into a PNG (an iCCP chunk) or a WebP (an ICCP chunk, in the extended
format) in place. Usage: tag_icc.py IMAGE PROFILE.icc"""
import struct
import sys
import zlib


def png_chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def tag_png(data: bytes, icc: bytes) -> bytes:
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    ihdr_end = 8 + 8 + struct.unpack(">I", data[8:12])[0] + 4
    iccp = png_chunk(b"iCCP", b"test profile\x00\x00" + zlib.compress(icc))
    return data[:ihdr_end] + iccp + data[ihdr_end:]


def riff_chunk(kind: bytes, data: bytes) -> bytes:
    return kind + struct.pack("<I", len(data)) + data + (b"\x00" if len(data) % 2 else b"")


def tag_webp(data: bytes, icc: bytes) -> bytes:
    assert data[:4] == b"RIFF" and data[8:12] == b"WEBP" and data[12:16] == b"VP8 ", "a simple lossy WebP"
    image = data[12:]
    # The frame header holds the size: 14 bits each after the start code.
    width = struct.unpack("<H", data[26:28])[0] & 0x3FFF
    height = struct.unpack("<H", data[28:30])[0] & 0x3FFF
    vp8x = struct.pack("<I", 0x20)[:1] + b"\x00\x00\x00" + struct.pack("<I", width - 1)[:3] + struct.pack("<I", height - 1)[:3]
    body = b"WEBP" + riff_chunk(b"VP8X", vp8x) + riff_chunk(b"ICCP", icc) + image
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main() -> None:
    image, profile = sys.argv[1], sys.argv[2]
    with open(image, "rb") as f:
        data = f.read()
    with open(profile, "rb") as f:
        icc = f.read()
    tagged = tag_webp(data, icc) if data[:4] == b"RIFF" else tag_png(data, icc)
    with open(image, "wb") as f:
        f.write(tagged)


if __name__ == "__main__":
    main()
