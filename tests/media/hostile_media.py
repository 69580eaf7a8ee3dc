#!/usr/bin/env python3
"""Writes the hostile photos: small files that promise decoders far more than they hold.

  hostile_media.py grid TILE.heic OUT.heic [SIDE]
                                                 a grid HEIC whose canvas is SIDE x SIDE (16384
                                                 unless given) while its ispe says 128x128,
                                                 every tile the one picture of TILE.heic
  hostile_media.py iden-grid TILE.heic OUT.heic SIDE
                                                 the same grid, hidden behind a primary 'iden'
                                                 item (a turned picture) whose ispe says 128x128
  hostile_media.py exif-png IN.png OUT.png       an eXIf chunk of 4 IFDs x 250 tags, all over
                                                 one 300 KB region
  hostile_media.py exif-jpeg IN.jpg OUT.jpg      one APP1 under 64 KB with 4 IFDs x 650 tags of
                                                 40 KB each, overlapping one another
  hostile_media.py damage-heic IN.heic OUT.heic  the second half of the coded picture scrambled
"""
import struct
import sys
import zlib

# ---------------------------------------------------------------- ISOBMFF


def box(kind: bytes, payload: bytes) -> bytes:
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind: bytes, version: int, flags: int, payload: bytes) -> bytes:
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def boxes(data: bytes, start: int = 0, end: int = None):
    """(type, payload start, payload end) of each box in data[start:end] (32-bit sizes only:
    these files come from heif-enc)."""
    end = len(data) if end is None else end
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        size = end - pos if size == 0 else size
        assert size >= 8 and pos + size <= end, "a box heif-enc wrote should be whole"
        yield kind, pos + 8, pos + size
        pos += size


def child(data: bytes, start: int, end: int, kind: bytes):
    return next((s, e) for k, s, e in boxes(data, start, end) if k == kind)


def meta_children(data: bytes):
    meta_s, meta_e = child(data, 0, len(data), b"meta")
    return meta_s + 4, meta_e  # after the FullBox's version and flags


def heif_parts(data: bytes):
    """The primary image of a one-image heif-enc file: its hvcC box, its ispe size and the
    (offset, length) of its coded data."""
    meta_s, meta_e = meta_children(data)
    pitm_s, _ = child(data, meta_s, meta_e, b"pitm")
    assert data[pitm_s] == 0
    primary = struct.unpack(">H", data[pitm_s + 4:pitm_s + 6])[0]

    iloc_s, _ = child(data, meta_s, meta_e, b"iloc")
    version = data[iloc_s]
    offset_size, length_size = data[iloc_s + 4] >> 4, data[iloc_s + 4] & 15
    base_size, index_size = data[iloc_s + 5] >> 4, (data[iloc_s + 5] & 15) if version else 0
    assert version < 2
    pos = iloc_s + 6
    count = struct.unpack(">H", data[pos:pos + 2])[0]
    pos += 2

    def uint(size):
        nonlocal pos
        value = int.from_bytes(data[pos:pos + size], "big")
        pos += size
        return value

    extent = None
    for _ in range(count):
        item = uint(2)
        method = uint(2) & 15 if version else 0
        uint(2)
        base = uint(base_size)
        for _ in range(uint(2)):
            uint(index_size)
            offset, length = base + uint(offset_size), uint(length_size)
            if item == primary:
                assert method == 0 and extent is None, "one extent in the file"
                extent = (offset, length)
    assert extent

    iprp_s, iprp_e = child(data, meta_s, meta_e, b"iprp")
    ipco_s, ipco_e = child(data, iprp_s, iprp_e, b"ipco")
    hvcc_s, hvcc_e = child(data, ipco_s, ipco_e, b"hvcC")
    ispe_s, _ = child(data, ipco_s, ipco_e, b"ispe")
    size = struct.unpack(">II", data[ispe_s + 4:ispe_s + 12])
    return data[hvcc_s - 8:hvcc_e], size, extent


def grid_heic(tile_file: str, out: str, side: str = "16384", iden: bool = False) -> None:
    with open(tile_file, "rb") as f:
        tile = f.read()
    hvcc, (tile_w, tile_h), (tile_offset, tile_length) = heif_parts(tile)
    coded = tile[tile_offset:tile_offset + tile_length]
    canvas = int(side)
    assert canvas % tile_w == 0 and canvas % tile_h == 0
    rows, columns = canvas // tile_h, canvas // tile_w

    grid_id, tile_id, iden_id = 1, 2, 3
    items = 3 if iden else 2
    # The grid's description lives in idat (construction method 1), as libheif writes it.
    grid = struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, canvas, canvas)

    def meta(mdat_data_offset: int) -> bytes:
        hdlr = full_box(b"hdlr", 0, 0, b"\0" * 4 + b"pict" + b"\0" * 12 + b"\0")
        pitm = full_box(b"pitm", 0, 0, struct.pack(">H", iden_id if iden else grid_id))
        # flags 1: hidden
        infe_grid = full_box(b"infe", 2, int(iden), struct.pack(">HH4s", grid_id, 0, b"grid") + b"\0")
        infe_tile = full_box(b"infe", 2, 1, struct.pack(">HH4s", tile_id, 0, b"hvc1") + b"\0")
        infe_iden = full_box(b"infe", 2, 0, struct.pack(">HH4s", iden_id, 0, b"iden") + b"\0") if iden else b""
        iinf = full_box(b"iinf", 0, 0, struct.pack(">H", items) + infe_grid + infe_tile + infe_iden)
        # The iden item has no data of its own, but libheif wants it listed.
        iloc = full_box(b"iloc", 1, 0, bytes([0x44, 0x00]) + struct.pack(">H", items)
                        + struct.pack(">HHHHII", grid_id, 1, 0, 1, 0, len(grid))
                        + struct.pack(">HHHHII", tile_id, 0, 0, 1, mdat_data_offset, len(coded))
                        + (struct.pack(">HHHH", iden_id, 0, 0, 0) if iden else b""))
        idat = box(b"idat", grid)
        dimg = box(b"dimg", struct.pack(">HH", grid_id, rows * columns) + struct.pack(">H", tile_id) * (rows * columns))
        dimg_iden = box(b"dimg", struct.pack(">HHH", iden_id, 1, grid_id)) if iden else b""
        iref = full_box(b"iref", 0, 0, dimg + dimg_iden)
        ispe_tile = full_box(b"ispe", 0, 0, struct.pack(">II", tile_w, tile_h))
        ispe_lie = full_box(b"ispe", 0, 0, struct.pack(">II", 128, 128))
        ipco = box(b"ipco", hvcc + ispe_tile + ispe_lie)
        # property 1 hvcC (essential), 2 the tile's ispe, 3 the small ispe of the grid (and iden)
        ipma = full_box(b"ipma", 0, 0, struct.pack(">I", items) + struct.pack(">HBB", grid_id, 1, 3)
                        + struct.pack(">HBBB", tile_id, 2, 0x80 | 1, 2)
                        + (struct.pack(">HBB", iden_id, 1, 3) if iden else b""))
        iprp = box(b"iprp", ipco + ipma)
        return full_box(b"meta", 0, 0, hdlr + pitm + iinf + iloc + idat + iref + iprp)

    ftyp = box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")
    head_length = len(ftyp) + len(meta(0)) + 8
    data = ftyp + meta(head_length) + box(b"mdat", coded)
    with open(out, "wb") as f:
        f.write(data)


def iden_grid_heic(tile_file: str, out: str, side: str) -> None:
    grid_heic(tile_file, out, side, iden=True)


def damage_heic(source: str, out: str) -> None:
    with open(source, "rb") as f:
        data = bytearray(f.read())
    _, _, (offset, length) = heif_parts(bytes(data))
    # The picture is stored as length-prefixed NAL units; scramble the second half of the
    # coded bytes but keep the file's and the units' lengths, so that only the picture is hurt.
    state = 0x2545F491
    for i in range(offset + length // 2, offset + length):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        data[i] = state >> 16 & 0xFF
    with open(out, "wb") as f:
        f.write(bytes(data))


# ---------------------------------------------------------------- EXIF

# Tags each IFD knows, so that readers that drop unknown tags still load them all; repeated
# as often as needed.
IFD0_TAGS = [0x010E, 0x010F, 0x0110, 0x0131, 0x013B, 0x8298, 0x9C9B, 0x9C9C, 0x9C9D, 0x9C9E, 0x9C9F]
EXIF_TAGS = [0x9286, 0x9000, 0xA000, 0xA420, 0xA430, 0xA431, 0xA433, 0xA434, 0xA435, 0x9290, 0x9291, 0x9292]
GPS_TAGS = [0x001B, 0x001C, 0x0012, 0x0009, 0x000A, 0x0018, 0x001D]
IFD1_TAGS = [0x010E, 0x010F, 0x0110, 0x0131, 0x013B, 0x8298]
EXIF_POINTER, GPS_POINTER = 0x8769, 0x8825
UNDEFINED, LONG = 7, 4


def exif_tiff(tags_per_ifd: int, value_length: int, value_offsets, length: int) -> bytes:
    """A big-endian TIFF block of `length` bytes: IFD0 (with the Exif and GPS pointers), then
    the Exif IFD, the GPS IFD and IFD1, each of `tags_per_ifd` tags whose UNDEFINED values are
    `value_length` bytes long at the offsets value_offsets(n) gives for the n-th tag."""
    ifd_size = 2 + 12 * tags_per_ifd + 4
    starts = [8 + k * ifd_size for k in range(4)]
    assert starts[-1] + ifd_size <= length
    n = 0

    def ifd(known, pointers, next_ifd):
        nonlocal n
        entries = [struct.pack(">HHII", tag, LONG, 1, to) for tag, to in pointers]
        for i in range(tags_per_ifd - len(pointers)):
            offset = value_offsets(n)
            assert offset + value_length <= length
            entries.append(struct.pack(">HHII", known[i % len(known)], UNDEFINED, value_length, offset))
            n += 1
        entries.sort(key=lambda e: e[:2])
        return struct.pack(">H", tags_per_ifd) + b"".join(entries) + struct.pack(">I", next_ifd)

    body = (ifd(IFD0_TAGS, [(EXIF_POINTER, starts[1]), (GPS_POINTER, starts[2])], starts[3])
            + ifd(EXIF_TAGS, [], 0) + ifd(GPS_TAGS, [], 0) + ifd(IFD1_TAGS, [], 0))
    head = b"MM\0\x2a" + struct.pack(">I", 8) + body
    # The values: a fixed pattern, so that no two runs differ.
    filler = bytes((i * 7 + 3) & 0xFF for i in range(256))
    tail_length = length - len(head)
    return head + (filler * (tail_length // 256 + 1))[:tail_length]


def png_chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def exif_png(source: str, out: str) -> None:
    with open(source, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    region = 300_000
    tiff_head = 8 + 4 * (2 + 12 * 250 + 4)
    tiff = exif_tiff(250, region, lambda n: tiff_head, tiff_head + region)
    ihdr_end = 8 + 8 + struct.unpack(">I", data[8:12])[0] + 4
    with open(out, "wb") as f:
        f.write(data[:ihdr_end] + png_chunk(b"eXIf", tiff) + data[ihdr_end:])


def exif_jpeg(source: str, out: str) -> None:
    with open(source, "rb") as f:
        data = f.read()
    assert data[:2] == b"\xff\xd8"
    # A segment holds at most 65533 bytes after its length: "Exif\0\0" and the TIFF block.
    length = 65533 - 6
    value = 40_000
    # Offsets walk over the whole block in steps, so that values overlap the IFDs and each other.
    tiff = exif_tiff(650, value, lambda n: 8 + (n * 97) % (length - value - 8), length)
    segment = b"Exif\0\0" + tiff
    app1 = b"\xff\xe1" + struct.pack(">H", 2 + len(segment)) + segment
    with open(out, "wb") as f:
        f.write(data[:2] + app1 + data[2:])


def main() -> None:
    commands = {"grid": grid_heic, "iden-grid": iden_grid_heic, "exif-png": exif_png, "exif-jpeg": exif_jpeg, "damage-heic": damage_heic}
    sided = {"grid": (4, 5), "iden-grid": (5,)}
    if sys.argv[1:2] == [] or sys.argv[1] not in commands or len(sys.argv) not in sided.get(sys.argv[1], (4,)):
        sys.exit(__doc__)
    commands[sys.argv[1]](*sys.argv[2:])


if __name__ == "__main__":
    main()
