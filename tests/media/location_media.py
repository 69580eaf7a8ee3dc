#!/usr/bin/env python3
"""Writes photos and films that say where they were made, in every place a file can say it.

  location_media.py jpeg IN.jpg OUT.jpg     EXIF (GPS, a Nikon-style maker note naming the
                                            place), XMP (GPS, city, a shown location) and
                                            IPTC (city, country), with camera, title and
                                            caption that must stay
  location_media.py png IN.png OUT.png      the same EXIF in eXIf, the XMP in iTXt
  location_media.py webp IN.webp OUT.webp   the same EXIF and XMP in a extended WebP
  location_media.py mp4 IN.mp4 OUT.mp4      a 3GPP 'loci' box in moov/udta and an XMP 'uuid'
                                            box with GPS (IN has '\xa9xyz' from FFmpeg already)
  location_media.py png-raw IN.png OUT.png  the EXIF as some programs keep it in a PNG: hex in
                                            a "Raw profile type exif" text chunk
  location_media.py jpeg-more IN.jpg OUT.jpg
                                            the JPEG of "jpeg", with an extended XMP packet
                                            (GPS, split over two segments) and a second
                                            picture stored after the first, with its own EXIF

Places that are easy to miss, one each (location_shape):
  location_media.py ifd1-gps IN.jpg OUT.jpg  the GPS pointer in IFD1, chained after IFD0
  location_media.py png-trailer IN.png OUT.png
                                            the EXIF in an eXIf chunk after IEND
  location_media.py png-text IN.png OUT.png  a tEXt "GPS" with decimal degrees, and a zTXt
                                            comment with degrees and minutes
  location_media.py xmp-coverage IN.jpg OUT.jpg
                                            positions in XMP values that are not location
                                            properties (dc:coverage, xmp:Label)
  location_media.py gpmd - OUT.mp4          a film of one data track, an action camera's
                                            GPS stream ('gpmd' samples with GPS5 keys)
  location_media.py tiff - OUT.jpg          a TIFF file (named as a JPEG) with GPS and a maker
                                            note

The place is the Eiffel Tower: 48 deg 51' 29" N, 2 deg 17' 40" E.
"""
import struct
import sys
import zlib

PLACE = b"Eiffel Tower, Paris"

# ---------------------------------------------------------------- EXIF

ASCII, SHORT, LONG, RATIONAL, UNDEFINED = 2, 3, 4, 5, 7
SIZES = {ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, UNDEFINED: 1}


def value(kind, data):
    if kind == ASCII:
        raw = data + b"\0"
        return raw, len(raw)
    if kind == SHORT:
        return struct.pack(">%dH" % len(data), *data), len(data)
    if kind == LONG:
        return struct.pack(">%dI" % len(data), *data), len(data)
    if kind == RATIONAL:
        flat = [x for pair in data for x in pair]
        return struct.pack(">%dI" % len(flat), *flat), len(data)
    return data, len(data)


def tiff(ifds, chain=()):
    """A big-endian TIFF block. `ifds` maps a name to a list of (tag, type, data); a data of
    ("ifd", name) is a LONG pointer to that directory. IFD0 comes first; `chain` names the
    directories that follow it as IFD1, IFD2..."""
    order = list(ifds)
    # Directories first, their values after them.
    starts, at = {}, 8
    for name in order:
        starts[name] = at
        at += 2 + 12 * len(ifds[name]) + 4
    values = bytearray()
    out = bytearray(b"MM\0\x2a" + struct.pack(">I", 8))
    for name in order:
        entries = sorted(ifds[name], key=lambda e: e[0])
        out += struct.pack(">H", len(entries))
        for tag, kind, data in entries:
            if isinstance(data, tuple) and data[0] == "ifd":
                raw, count = struct.pack(">I", starts[data[1]]), 1
            else:
                raw, count = value(kind, data)
            if len(raw) <= 4:
                field = raw.ljust(4, b"\0")
            else:
                field = struct.pack(">I", at + len(values))
                values += raw
                if len(values) % 2:
                    values += b"\0"
            out += struct.pack(">HHI", tag, kind, count) + field
        links = [order[0]] + list(chain)
        after = links[links.index(name) + 1] if name in links[:-1] else None
        out += struct.pack(">I", starts[after] if after else 0)
    return bytes(out + values)


def nikon_maker_note():
    """A maker note laid out as Nikon's newer cameras write theirs: "Nikon\\0", a version,
    then a TIFF block of its own whose offsets count from its own header. One tag names the
    place, as a camera with a GPS unit does."""
    inner = tiff({"note": [(0x0001, UNDEFINED, b"0211"), (0x0002, SHORT, [0, 200]),
                           (0x00E0, UNDEFINED, b"\x01\x00" + PLACE + b"\0" * 13)]})
    return b"Nikon\0\x02\x11\0\0" + inner


def camera_exif():
    return tiff({
        "ifd0": [(0x010F, ASCII, b"NIKON CORPORATION"), (0x0110, ASCII, b"NIKON Z 6"),
                 (0x0132, ASCII, b"2022:04:01 09:15:00"),
                 (0x8769, LONG, ("ifd", "exif")), (0x8825, LONG, ("ifd", "gps"))],
        "exif": [(0x9003, ASCII, b"2022:04:01 09:15:00"), (0x829A, RATIONAL, [(1, 250)]),
                 (0x829D, RATIONAL, [(28, 10)]), (0x927C, UNDEFINED, nikon_maker_note())],
        "gps": [(0x0000, 1, b"\x02\x03\x00\x00"), (0x0001, ASCII, b"N"),
                (0x0002, RATIONAL, [(48, 1), (51, 1), (29, 1)]), (0x0003, ASCII, b"E"),
                (0x0004, RATIONAL, [(2, 1), (17, 1), (40, 1)])],
    })


XMP = b"""<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:exif="http://ns.adobe.com/exif/1.0/"
    xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"
    xmlns:Iptc4xmpExt="http://iptc.org/std/Iptc4xmpExt/2008-02-29/"
    exif:GPSLatitude="48,51.48N"
    exif:GPSLongitude="2,17.67E"
    photoshop:City="Paris">
   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">Spring holiday</rdf:li></rdf:Alt></dc:title>
   <Iptc4xmpExt:LocationShown>
    <rdf:Bag>
     <rdf:li rdf:parseType="Resource">
      <Iptc4xmpExt:City>Paris</Iptc4xmpExt:City>
      <Iptc4xmpExt:Sublocation>Eiffel Tower</Iptc4xmpExt:Sublocation>
     </rdf:li>
    </rdf:Bag>
   </Iptc4xmpExt:LocationShown>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>"""


def iptc():
    def dataset(number, text):
        return struct.pack(">BBBH", 0x1C, 2, number, len(text)) + text
    iim = (dataset(0, b"\0\x04") + dataset(80, b"Ann Example") + dataset(90, b"Paris")
           + dataset(101, b"France") + dataset(120, b"A tower in spring"))
    resource = b"8BIM" + struct.pack(">H", 0x0404) + b"\0\0" + struct.pack(">I", len(iim)) + iim
    if len(iim) % 2:
        resource += b"\0"
    return b"Photoshop 3.0\0" + resource


def segment(marker, payload):
    return b"\xff" + bytes([marker]) + struct.pack(">H", 2 + len(payload)) + payload


def jpeg(source, out):
    data = open(source, "rb").read()
    assert data[:2] == b"\xff\xd8"
    head = (segment(0xE1, b"Exif\0\0" + camera_exif()) + segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + XMP)
            + segment(0xED, iptc()))
    # After the JFIF segment, where cameras put theirs.
    at = 2
    if data[2:4] == b"\xff\xe0":
        at = 4 + struct.unpack(">H", data[4:6])[0]
    open(out, "wb").write(data[:at] + head + data[at:])


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(source, out):
    data = open(source, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    ihdr_end = 8 + 8 + struct.unpack(">I", data[8:12])[0] + 4
    xmp = png_chunk(b"iTXt", b"XML:com.adobe.xmp\0\0\0\0\0" + XMP)
    open(out, "wb").write(data[:ihdr_end] + png_chunk(b"eXIf", camera_exif()) + xmp + data[ihdr_end:])


def riff_chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def webp(source, out):
    data = open(source, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WEBP" and data[12:16] == b"VP8 "
    # The picture's size, from the VP8 key frame header.
    vp8 = data[20:]
    width, height = struct.unpack("<HH", vp8[6:10])
    width, height = width & 0x3FFF, height & 0x3FFF
    vp8x = riff_chunk(b"VP8X", bytes([0x08 | 0x04, 0, 0, 0]) + (width - 1).to_bytes(3, "little")
                      + (height - 1).to_bytes(3, "little"))
    body = b"WEBP" + vp8x + data[12:] + riff_chunk(b"EXIF", camera_exif()) + riff_chunk(b"XMP ", XMP)
    open(out, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def mp4(source, out):
    data = bytearray(open(source, "rb").read())
    pos, moov = 0, None
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"moov":
            moov = (pos, size)
        pos += size
    assert moov and moov[0] + moov[1] == len(data), "FFmpeg writes moov last unless told otherwise"
    start, size = moov
    pos, udta = start + 8, None
    while pos < start + size:
        s, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"udta":
            udta = (pos, s)
        pos += s
    assert udta and udta[0] + udta[1] == start + size, "udta ends moov"
    # 3GPP location: language, name, role, longitude, latitude, altitude (16.16), body, notes.
    loci = box(b"loci", struct.pack(">I", 0) + struct.pack(">H", 0x15C7) + PLACE + b"\0" + b"\0"
               + struct.pack(">iii", int(2.2945 * 65536), int(48.8584 * 65536), 35 * 65536) + b"earth\0" + b"\0")
    struct.pack_into(">I", data, udta[0], udta[1] + len(loci))
    struct.pack_into(">I", data, start, size + len(loci))
    data += loci
    uuid = bytes.fromhex("BE7ACFCB97A942E89C71999491E3AFAC")
    data += box(b"uuid", uuid + XMP)
    open(out, "wb").write(bytes(data))


def png_raw(source, out):
    data = open(source, "rb").read()
    ihdr_end = 8 + 8 + struct.unpack(">I", data[8:12])[0] + 4
    block = b"Exif\0\0" + camera_exif()
    digits = block.hex().encode()
    lines = b"\n".join(digits[i:i + 72] for i in range(0, len(digits), 72))
    text = b"\nexif\n%8d\n" % len(block) + lines + b"\n"
    chunk = png_chunk(b"tEXt", b"Raw profile type exif\0" + text)
    open(out, "wb").write(data[:ihdr_end] + chunk + data[ihdr_end:])


def jpeg_more(source, out):
    jpeg(source, out)
    data = open(out, "rb").read()
    first = open(source, "rb").read()
    # Extended XMP: a GUID, the full length and each piece's offset, in two segments.
    packet = XMP.replace(b"Spring holiday", b"Spring holiday, extended")
    guid = b"0123456789ABCDEF0123456789ABCDEF"
    half = len(packet) // 2
    extended = b""
    for offset, piece in ((0, packet[:half]), (half, packet[half:])):
        extended += segment(0xE1, b"http://ns.adobe.com/xmp/extension/\0" + guid
                            + struct.pack(">II", len(packet), offset) + piece)
    # A second picture after the first (as a camera stores a preview or a depth map).
    second = first[:2] + segment(0xE1, b"Exif\0\0" + camera_exif()) + first[2:]
    open(out, "wb").write(data[:2] + extended + data[2:] + second)


GPS_IFD = [(0x0000, 1, b"\x02\x03\x00\x00"), (0x0001, ASCII, b"N"), (0x0002, RATIONAL, [(48, 1), (51, 1), (29, 1)]),
           (0x0003, ASCII, b"E"), (0x0004, RATIONAL, [(2, 1), (17, 1), (40, 1)])]


def insert_after_jfif(source, out, head):
    data = open(source, "rb").read()
    at = 2
    if data[2:4] == b"\xff\xe0":
        at = 4 + struct.unpack(">H", data[4:6])[0]
    open(out, "wb").write(data[:at] + head + data[at:])


def ifd1_gps(source, out):
    block = tiff({"ifd0": [(0x010F, ASCII, b"NIKON CORPORATION"), (0x8769, LONG, ("ifd", "exif"))],
                  "exif": [(0x9003, ASCII, b"2022:04:01 09:15:00")],
                  "ifd1": [(0x0103, SHORT, [6]), (0x8825, LONG, ("ifd", "gps"))],
                  "gps": GPS_IFD}, chain=["ifd1"])
    insert_after_jfif(source, out, segment(0xE1, b"Exif\0\0" + block))


def png_trailer(source, out):
    data = open(source, "rb").read()
    open(out, "wb").write(data + png_chunk(b"eXIf", camera_exif()))


def png_text(source, out):
    data = open(source, "rb").read()
    ihdr_end = 8 + 8 + struct.unpack(">I", data[8:12])[0] + 4
    chunks = (png_chunk(b"tEXt", b"Title\0Spring holiday") + png_chunk(b"tEXt", b"GPS\0" + b"48.8584, 2.2945")
              + png_chunk(b"zTXt", b"Comment\0\0" + zlib.compress("Taken at 48°51'29\"N 2°17'40\"E".encode("latin-1"))))
    open(out, "wb").write(data[:ihdr_end] + chunks + data[ihdr_end:])


def xmp_coverage(source, out):
    xmp = b"""<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    dc:coverage="48.8584, 2.2945">
   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">Spring holiday</rdf:li></rdf:Alt></dc:title>
   <xmp:Label>48.8584 N, 2.2945 E</xmp:Label>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>"""
    insert_after_jfif(source, out, segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + xmp))


def gpmd(_, out):
    # GoPro's KLV: a four-letter key, a type, a size, a repeat count, then the values.
    scal = b"SCAL" + b"l" + bytes([4]) + struct.pack(">H", 5) + struct.pack(">5i", 10000000, 10000000, 1000, 1000, 100)
    gps5 = b"GPS5" + b"l" + bytes([20]) + struct.pack(">H", 1) + struct.pack(">5i", 488584000, 22945000, 35000, 0, 0)
    strm = b"STRM" + b"\0" + bytes([1]) + struct.pack(">H", len(scal + gps5)) + scal + gps5
    sample = b"DEVC" + b"\0" + bytes([1]) + struct.pack(">H", len(strm)) + strm
    ftyp = box(b"ftyp", b"mp41" + struct.pack(">I", 0) + b"mp41isom")
    mdat_at = len(ftyp)
    mdat = box(b"mdat", sample)

    def full(kind, version_flags, payload):
        return box(kind, struct.pack(">I", version_flags) + payload)

    stsd = full(b"stsd", 0, struct.pack(">I", 1) + box(b"gpmd", b"\0" * 6 + struct.pack(">H", 1)))
    stbl = box(b"stbl", stsd + full(b"stts", 0, struct.pack(">III", 1, 1, 1000))
               + full(b"stsc", 0, struct.pack(">IIII", 1, 1, 1, 1)) + full(b"stsz", 0, struct.pack(">II", 0, 1)
               + struct.pack(">I", len(sample))) + full(b"stco", 0, struct.pack(">II", 1, mdat_at + 8)))
    minf = box(b"minf", full(b"nmhd", 0, b"") + stbl)
    hdlr = full(b"hdlr", 0, struct.pack(">I", 0) + b"meta" + b"\0" * 12 + b"GoPro MET\0")
    mdhd = full(b"mdhd", 0, struct.pack(">IIIIHH", 0, 0, 1000, 1000, 0x55C4, 0))
    tkhd = full(b"tkhd", 3, struct.pack(">IIIII", 0, 0, 1, 0, 1000) + b"\0" * 60)
    trak = box(b"trak", tkhd + box(b"mdia", mdhd + hdlr + minf))
    mvhd = full(b"mvhd", 0, struct.pack(">IIII", 0, 0, 1000, 1000) + b"\0" * 76 + struct.pack(">I", 2))
    open(out, "wb").write(ftyp + mdat + box(b"moov", mvhd + trak))


def tiff_file(_, out):
    width = height = 8
    pixels = bytes(range(0, 256, 4))
    blocks = {
        "ifd0": [(0x0100, SHORT, [width]), (0x0101, SHORT, [height]), (0x0102, SHORT, [8]), (0x0103, SHORT, [1]),
                 (0x0106, SHORT, [1]), (0x0111, LONG, [0]), (0x0115, SHORT, [1]), (0x0116, SHORT, [height]),
                 (0x0117, LONG, [len(pixels)]), (0x010F, ASCII, b"NIKON CORPORATION"),
                 (0x8769, LONG, ("ifd", "exif")), (0x8825, LONG, ("ifd", "gps"))],
        "exif": [(0x9003, ASCII, b"2022:04:01 09:15:00"), (0x927C, UNDEFINED, nikon_maker_note())],
        "gps": GPS_IFD,
    }
    # The strip follows the block, whose length does not depend on where the strip is.
    length = len(tiff(blocks))
    blocks["ifd0"][5] = (0x0111, LONG, [length])
    open(out, "wb").write(tiff(blocks) + pixels)


def main():
    commands = {"jpeg": jpeg, "png": png, "webp": webp, "mp4": mp4, "png-raw": png_raw, "jpeg-more": jpeg_more,
                "ifd1-gps": ifd1_gps, "png-trailer": png_trailer, "png-text": png_text, "xmp-coverage": xmp_coverage,
                "gpmd": gpmd, "tiff": tiff_file}
    if len(sys.argv) != 4 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    main()
