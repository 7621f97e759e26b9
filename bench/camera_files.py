"""Images as cameras and phones write them, for the intake benchmark: a JPEG from a phone (Exif with
the phone maker's note, a GPS block and a thumbnail, XMP, an ICC profile where the system has one),
the same phone's photo turned on its side, a camera's 24 MP JPEG (Exif with the camera maker's
note, a thumbnail, XMP), a phone's screenshot PNG (a colour profile, Exif, XMP, the resolution),
a GIF with XMP (exiftool), and a HEIC made from the phone's JPEG (its Exif and XMP carried over).
Usage: camera_files.py FOLDER ; makes what is missing in FOLDER, from ffmpeg's test pictures.
The pictures cost seconds to encode; the metadata is written here, byte by byte, in a blink."""

import glob
import os
import struct
import subprocess
import sys
import zlib

SHORT, LONG, RATIONAL, ASCII, BYTE, UNDEFINED, SRATIONAL = 3, 4, 5, 2, 1, 7, 10
SIZES = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, UNDEFINED: 1, SRATIONAL: 8}


def ff(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", *args], check=True)


class Value:
    """A field's value: its type and its numbers (or bytes)."""

    def __init__(self, kind, values):
        self.kind = kind
        self.values = values

    def count(self):
        return len(self.values) // (2 if self.kind in (RATIONAL, SRATIONAL) else 1) if self.kind not in (
            ASCII, UNDEFINED, BYTE) else len(self.values)

    def encode(self, order):
        if self.kind in (ASCII, UNDEFINED, BYTE):
            return bytes(self.values)
        letter = {SHORT: "H", LONG: "I", RATIONAL: "I", SRATIONAL: "i"}[self.kind]
        return struct.pack(order + letter * len(self.values), *self.values)


def text(s):
    return Value(ASCII, s.encode() + b"\0")


def rational(*pairs):
    return Value(RATIONAL, [n for pair in pairs for n in pair])


def srational(*pairs):
    return Value(SRATIONAL, [n for pair in pairs for n in pair])


def ifd_size(fields):
    data = sum((len(v.encode("<")) + 1) & ~1 for _, v in fields if len(v.encode("<")) > 4)
    return 2 + 12 * len(fields) + 4 + data


def ifd_bytes(order, fields, at, next_ifd=0, base=0):
    """An IFD written at offset `at` (from `base`, where its offsets count from), its long values after it."""
    fields = sorted(fields, key=lambda f: f[0])
    out = struct.pack(order + "H", len(fields))
    data = b""
    data_at = at + 2 + 12 * len(fields) + 4
    for tag, value in fields:
        encoded = value.encode(order)
        if len(encoded) > 4:
            out += struct.pack(order + "HHII", tag, value.kind, value.count(), data_at + len(data) - base)
            data += encoded + (b"\0" if len(encoded) % 2 else b"")
        else:
            out += struct.pack(order + "HHI", tag, value.kind, value.count())[:8] + encoded.ljust(4, b"\0")
    return out + struct.pack(order + "I", next_ifd) + data


def apple_note():
    """A phone maker's note: its own signature, big-endian, offsets from the note's start."""
    fields = [(1, Value(LONG, [14])), (2, Value(UNDEFINED, list(os.urandom(512)))),
              (3, Value(UNDEFINED, list(b"bplist00" + bytes(96)))), (4, Value(LONG, [1])),
              (5, Value(LONG, [188])), (6, Value(LONG, [183])), (7, Value(LONG, [1])),
              (8, srational((-7, 10), (1, 3), (5, 9))), (0xC, srational((121, 100), (48, 10))),
              (0xD, Value(LONG, [15])), (0xE, Value(LONG, [4])), (0x10, Value(LONG, [1])),
              (0x14, Value(LONG, [12])), (0x17, Value(LONG, [8192])), (0x19, Value(LONG, [2])),
              (0x1A, text("q825s")), (0x1F, Value(LONG, [0])), (0x20, text("B2C7F0F0-9A1C-4B4E-A7E5-1E6D4E1C8E51")),
              (0x23, Value(LONG, [6, 805306368])), (0x25, Value(LONG, [0])), (0x26, Value(LONG, [3])),
              (0x27, srational((3, 1),)), (0x2B, text("5D3A0C66-1B2F-4D8C-9E57-0B5F8C7D1A22")),
              (0x2D, Value(LONG, [4640])), (0x2E, Value(LONG, [1])), (0x2F, Value(LONG, [47])),
              (0x36, Value(LONG, [640])), (0x37, Value(LONG, [4])), (0x38, Value(LONG, [530])),
              (0x3A, Value(LONG, [0])), (0x3B, Value(LONG, [0])), (0x3C, Value(LONG, [4]))]
    head = b"Apple iOS\0" + b"\0\x01" + b"MM"
    return head + ifd_bytes(">", fields, len(head))


def camera_note(at, order):
    """A camera maker's note: a bare IFD whose offsets count from the TIFF header, in its byte order."""
    fields = [(1, Value(SHORT, list(range(49)))), (2, Value(SHORT, [0, 24, 105, 70])),
              (3, Value(SHORT, [0, 0, 0, 0])), (4, Value(SHORT, list(range(34)))),
              (6, text("Canon EOS 5D Mark IV")), (7, text("Firmware Version 1.3.3")),
              (9, text("")), (0xC, Value(LONG, [0x12345678])), (0xD, Value(UNDEFINED, list(os.urandom(1536)))),
              (0x10, Value(LONG, [0x80000349])), (0x13, Value(SHORT, [0, 159, 7, 112])),
              (0x19, Value(SHORT, [1])), (0x26, Value(SHORT, list(range(48)))), (0x35, Value(LONG, [16, 0, 0, 0])),
              (0x93, Value(SHORT, list(range(32)))), (0x95, text("EF24-105mm f/4L IS USM".ljust(70, "\0")[:69])),
              (0x96, text("CF1234567")), (0x97, Value(UNDEFINED, list(os.urandom(1024)))),
              (0xA0, Value(SHORT, list(range(14)))), (0xAA, Value(SHORT, [12, 1012, 1024, 1024, 980, 0])),
              (0xE0, Value(SHORT, list(range(17)))), (0x4001, Value(SHORT, list(range(1312)))),
              (0x4008, Value(SHORT, [129, 129, 129])), (0x4013, Value(LONG, [0, 0, 0, 0, 0, 0, 0, 0])),
              (0x4015, Value(UNDEFINED, list(os.urandom(228)))), (0x4019, Value(UNDEFINED, list(bytes(30)))),
              (0x4020, Value(LONG, [0] * 7))]
    # The maker's records of shorts begin with their own length in bytes.
    fields = [(tag, Value(SHORT, [2 * len(v.values)] + v.values[1:]) if v.kind == SHORT and tag in (
        1, 4, 0x26, 0x93, 0xA0, 0xE0) else v) for tag, v in fields]
    return ifd_bytes(order, fields, at)


def exif_block(order, make, model, orientation, thumbnail, gps, maker_note):
    """An APP1 Exif body: IFD0, the Exif IFD (with the maker's note), GPS, IFD1 and its thumbnail."""
    ifd0 = [(0x10F, text(make)), (0x110, text(model)), (0x112, Value(SHORT, [orientation])),
            (0x11A, rational((72, 1))), (0x11B, rational((72, 1))), (0x128, Value(SHORT, [2])),
            (0x131, text("17.1.2")), (0x132, text("2024:05:18 14:03:27")), (0x13C, text(model)),
            (0x213, Value(SHORT, [1])), (0x8769, Value(LONG, [0]))]
    if gps:
        ifd0.append((0x8825, Value(LONG, [0])))
    exif = [(0x829A, rational((1, 120))), (0x829D, rational((8, 5))), (0x8822, Value(SHORT, [2])),
            (0x8827, Value(SHORT, [64])), (0x9000, Value(UNDEFINED, list(b"0232"))),
            (0x9003, text("2024:05:18 14:03:27")), (0x9004, text("2024:05:18 14:03:27")),
            (0x9010, text("+02:00")), (0x9011, text("+02:00")), (0x9101, Value(UNDEFINED, [1, 2, 3, 0])),
            (0x9201, srational((6906891, 1000000),)), (0x9202, rational((1356, 1000),)),
            (0x9203, srational((62453, 10000),)), (0x9204, srational((0, 1),)), (0x9207, Value(SHORT, [5])),
            (0x9209, Value(SHORT, [16])), (0x920A, rational((513, 100),)), (0x9214, Value(SHORT, [2009, 1502, 2208, 1324])),
            (0x927C, Value(UNDEFINED, [])), (0x9291, text("512")), (0x9292, text("512")),
            (0xA000, Value(UNDEFINED, list(b"0100"))), (0xA001, Value(SHORT, [65535])),
            (0xA002, Value(LONG, [4032])), (0xA003, Value(LONG, [3024])), (0xA217, Value(SHORT, [2])),
            (0xA301, Value(UNDEFINED, [1])), (0xA402, Value(SHORT, [0])), (0xA403, Value(SHORT, [0])),
            (0xA405, Value(SHORT, [26])), (0xA406, Value(SHORT, [0])),
            (0xA432, rational((1570000, 1000000), (9000000, 1000000), (8, 5), (14, 5))),
            (0xA433, text(make)), (0xA434, text(model + " back triple camera 5.1mm f/1.6"))]
    gps_fields = [(1, text("N")), (2, rational((52, 1), (31, 1), (1234, 100))), (3, text("E")),
                  (4, rational((13, 1), (24, 1), (3321, 100))), (5, Value(BYTE, [0])), (6, rational((3412, 100),)),
                  (7, rational((12, 1), (3, 1), (27, 1))), (0xC, text("K")), (0xD, rational((0, 1),)),
                  (0x10, text("T")), (0x11, rational((1845321, 10000),)), (0x17, text("T")),
                  (0x18, rational((1845321, 10000),)), (0x1D, text("2024:05:18")), (0x1F, rational((48, 10),))]
    ifd1 = [(0x103, Value(SHORT, [6])), (0x11A, rational((72, 1))), (0x11B, rational((72, 1))),
            (0x128, Value(SHORT, [2])), (0x201, Value(LONG, [0])), (0x202, Value(LONG, [len(thumbnail)]))]

    def replace(fields, tag, value):
        return [(t, value if t == tag else v) for t, v in fields]

    # Where each part goes: the sizes do not depend on the offsets the parts name.
    note_size = len(maker_note(0))
    exif = replace(exif, 0x927C, Value(UNDEFINED, list(bytes(note_size))))
    ifd0_at = 8
    exif_at = ifd0_at + ifd_size(ifd0)
    gps_at = exif_at + ifd_size(exif)
    ifd1_at = gps_at + (ifd_size(gps_fields) if gps else 0)
    thumb_at = ifd1_at + ifd_size(ifd1)
    ifd0 = replace(replace(ifd0, 0x8769, Value(LONG, [exif_at])), 0x8825, Value(LONG, [gps_at]))
    ifd1 = replace(ifd1, 0x201, Value(LONG, [thumb_at]))
    # The maker's note lies among the Exif IFD's long values, where ifd_bytes puts it.
    exif_probe = ifd_bytes(order, exif, exif_at)
    note_at = exif_at + exif_probe.index(bytes(note_size)) if note_size else 0
    exif = replace(exif, 0x927C, Value(UNDEFINED, list(maker_note(note_at))))
    tiff = (b"II*\0" if order == "<" else b"MM\0*") + struct.pack(order + "I", ifd0_at)
    tiff += ifd_bytes(order, ifd0, ifd0_at, ifd1_at)
    tiff += ifd_bytes(order, exif, exif_at)
    if gps:
        tiff += ifd_bytes(order, gps_fields, gps_at)
    tiff += ifd_bytes(order, ifd1, ifd1_at) + thumbnail
    assert len(tiff) == thumb_at + len(thumbnail)
    return b"Exif\0\0" + tiff


def xmp_packet(make, model):
    body = (
        '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
        '<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="XMP Core 6.0.0">\n'
        ' <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
        '  <rdf:Description rdf:about=""\n'
        '    xmlns:xmp="http://ns.adobe.com/xap/1.0/"\n'
        '    xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"\n'
        '    xmlns:tiff="http://ns.adobe.com/tiff/1.0/"\n'
        '    xmlns:exif="http://ns.adobe.com/exif/1.0/"\n'
        '    xmlns:aux="http://ns.adobe.com/exif/1.0/aux/">\n'
        '   <xmp:CreateDate>2024-05-18T14:03:27.512+02:00</xmp:CreateDate>\n'
        '   <xmp:ModifyDate>2024-05-18T14:03:27+02:00</xmp:ModifyDate>\n'
        '   <xmp:CreatorTool>17.1.2</xmp:CreatorTool>\n'
        '   <photoshop:DateCreated>2024-05-18T14:03:27.512+02:00</photoshop:DateCreated>\n'
        '   <tiff:Make>%s</tiff:Make>\n'
        '   <tiff:Model>%s</tiff:Model>\n'
        '   <exif:ExifVersion>0232</exif:ExifVersion>\n'
        '   <aux:LensModel>%s back triple camera 5.1mm f/1.6</aux:LensModel>\n'
        '  </rdf:Description>\n'
        ' </rdf:RDF>\n'
        '</x:xmpmeta>\n' % (make, model, model))
    return (body + " " * 2047 + "\n" + '<?xpacket end="w"?>').encode()


def segments(jpeg):
    """The JPEG's segments before its first scan, and the rest from the scan on."""
    at, out = 2, []
    while jpeg[at + 1] != 0xDA:
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        out.append(jpeg[at:at + 2 + length])
        at += 2 + length
    return out, jpeg[at:]


def app(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def icc_profile():
    for path in sorted(glob.glob("/usr/share/color/icc/**/*.ic[cm]", recursive=True)):
        data = open(path, "rb").read()
        if len(data) < 60000 and data[36:40] == b"acsp" and data[16:20] == b"RGB ":
            return data
    return None


def camera_jpeg(plain, thumbnail, order, make, model, orientation, gps, note, profile=True):
    """The encoder's JPEG as a camera writes it: Exif first, XMP, an ICC profile (unless `profile` is
    false, as for a camera's plain sRGB photo), its tables and scans."""
    parts, rest = segments(plain)
    keep = [p for p in parts if p[1] not in (0xE0, 0xFE)]  # no JFIF, no encoder comment
    out = b"\xFF\xD8" + app(0xE1, exif_block(order, make, model, orientation, thumbnail, gps, note))
    out += app(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + xmp_packet(make, model))
    profile = icc_profile() if profile else None
    if profile:
        out += app(0xE2, b"ICC_PROFILE\0\x01\x01" + profile)
    return out + b"".join(keep) + rest


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def screenshot_png(plain, thumbnail):
    """A phone's screenshot: a colour profile, Exif, the resolution and XMP before the image data."""
    at, head, tail = 8, [], []
    while at < len(plain):
        length = struct.unpack(">I", plain[at:at + 4])[0]
        kind = plain[at + 4:at + 8]
        if kind != b"pHYs":  # stated again below, as the phone states it
            (head if kind == b"IHDR" else tail).append(plain[at:at + 12 + length])
        at += 12 + length
    extra = []
    profile = icc_profile()
    if profile:
        extra.append(chunk(b"iCCP", b"Display P3\0\0" + zlib.compress(profile)))
    exif = exif_block(">", "Apple", "iPhone 13", 1, thumbnail, False, lambda at: apple_note())[6:]
    extra.append(chunk(b"eXIf", exif))
    extra.append(chunk(b"pHYs", struct.pack(">IIB", 5669, 5669, 1)))
    extra.append(chunk(b"iTXt", b"XML:com.adobe.xmp\0\0\0\0\0" + xmp_packet("Apple", "iPhone 13")))
    extra.append(chunk(b"iDOT", struct.pack(">7I", 2, 0, 1266, 40, 1266, 40, 140000)))
    return plain[:8] + b"".join(head + extra + tail)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    path = lambda name: os.path.join(folder, name)
    if not os.path.exists(path("phone-plain.jpg")):
        ff("-f", "lavfi", "-i", "testsrc2=size=4032x3024:rate=1", "-frames:v", "1", "-q:v", "3", path("phone-plain.jpg"))
    if not os.path.exists(path("camera-plain.jpg")):
        ff("-f", "lavfi", "-i", "testsrc2=size=6000x4000:rate=1", "-frames:v", "1", "-q:v", "3", path("camera-plain.jpg"))
    if not os.path.exists(path("thumbnail.jpg")):
        ff("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=1", "-frames:v", "1", "-q:v", "5", path("thumbnail.jpg"))
    if not os.path.exists(path("screen-plain.png")):
        ff("-f", "lavfi", "-i", "testsrc2=size=1170x2532:rate=1", "-frames:v", "1", path("screen-plain.png"))
    read = lambda name: open(path(name), "rb").read()
    thumbnail = read("thumbnail.jpg")
    made = {
        "phone.jpg": camera_jpeg(read("phone-plain.jpg"), thumbnail, ">", "Apple", "iPhone 13", 1, True,
                                 lambda at: apple_note()),
        "phone-turned.jpg": camera_jpeg(read("phone-plain.jpg"), thumbnail, ">", "Apple", "iPhone 13", 6, True,
                                        lambda at: apple_note()),
        "camera-24mp.jpg": camera_jpeg(read("camera-plain.jpg"), thumbnail, "<", "Canon", "Canon EOS 5D Mark IV", 1,
                                       False, lambda at: camera_note(at, "<")),
        "screenshot.png": screenshot_png(read("screen-plain.png"), thumbnail),
    }
    for name, data in made.items():
        if not os.path.exists(path(name)):
            with open(path(name) + ".part", "wb") as out:
                out.write(data)
            os.replace(path(name) + ".part", path(name))
    gif = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "intake", "animated-12.gif")
    if not os.path.exists(path("animated.gif")):
        # An editor's XMP in an application extension, as exiftool writes it.
        subprocess.run(["exiftool", "-q", "-o", path("animated.part.gif"), "-XMP-dc:Creator=Tamble bench",
                        "-XMP-xmp:CreatorTool=17.1.2", gif], check=True)
        os.replace(path("animated.part.gif"), path("animated.gif"))
    if not os.path.exists(path("phone.heic")):
        # libvips carries the Exif and XMP over; a system without an HEVC encoder has no HEIC.
        subprocess.run(["vips", "copy", path("phone.jpg"), path("phone.part.heic") + "[Q=50]"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if os.path.exists(path("phone.part.heic")):
            os.replace(path("phone.part.heic"), path("phone.heic"))


if __name__ == "__main__":
    main()
