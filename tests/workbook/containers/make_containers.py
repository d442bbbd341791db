#!/usr/bin/env python3
"""Writes the compound files of this folder and expected.tsv: two small sound containers (version 3 with
512-byte sectors, version 4 with 4096-byte sectors), the version 3 one without the padding of its last
sector, and one damaged container per failure mode, each with the description the reader gives for it ("ok"
for the sound ones). Run it again after changing a case; the
output is stable."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

from cfb import FREESECT as FREE, build, entry  # noqa: E402

DAMAGED = "The workbook is damaged: "


def pattern(length, seed):
    return bytes((i * 7 + seed) % 251 for i in range(length))


def sound(version=3):
    """Root, Workbook (regular), Small (mini), Storage with Inner (mini, a name beyond ASCII); times and a CLSID
    on the storage."""
    entries = [entry("Root Entry" if version == 3 else "", 5, child=1),
               entry("Workbook", 2, left=2, right=3),
               entry("Small", 2),
               entry("Storage", 1, child=4, clsid=bytes(range(16)), state=5,
                     created=0x01D0C5353A1B2C3D, modified=0x01D0C5353A1B2C4E),
               entry("Inner \u00e9\u20ac\U0001d11e", 2)]  # two-, three- and four-byte UTF-8
    return build(version, entries, {1: pattern(5000, 1), 2: pattern(100, 2), 4: pattern(200, 3)})


# In the version 3 container: sector 0 is the FAT, 1-10 Workbook, 11 the mini FAT, 12-13 the directory, 14 the
# mini stream (Small in its first 100 bytes, Inner in bytes 128-327).
FAT, MINIFAT, DIRECTORY, MINI_STREAM = 512, 512 * 12, 512 * 13, 512 * 15


def patched(changes, base=None):
    data = sound() if base is None else base
    for offset, value in changes:
        data[offset:offset + 4] = struct.pack("<I", value)
    return data


def difat_loop():
    data = patched([(0x2C, 300), (0x44, 15)])  # 300 FAT sectors: the DIFAT must list 191 past the header
    return data + struct.pack("<127I", *[FREE] * 127) + struct.pack("<I", 15)  # sector 15 points to itself


def version_field(version, shift):
    data = sound()
    data[0x1A:0x20] = struct.pack("<HHH", version, 0xFFFE, shift)
    return data


CASES = [
    ("sound-v3.cfb", sound(), "ok"),
    ("sound-v4.cfb", sound(4), "ok"),
    ("too-short.cfb", sound()[:300], "the file is too short to be a compound file"),
    ("bad-signature.cfb", b"\xd0\xcf\x11\xe0\0\0\0\0" + sound()[8:], "the file has no compound file signature"),
    ("bad-version.cfb", version_field(5, 9), "the compound file has the unknown version 5"),
    ("bad-sector-shift.cfb", version_field(3, 12), "the compound file's sector shift 12 does not fit its version 3"),
    ("fat-sector-out-of-range.cfb", patched([(0x4C, 9999)]), "FAT sector 9999 lies outside the file"),
    ("difat-loops.cfb", difat_loop(), "the DIFAT chain loops"),
    ("chain-loops.cfb", patched([(FAT + 4 * 10, 1)]), "the sector chain of the stream 'Workbook' loops"),
    ("chain-past-end.cfb", patched([(FAT + 4 * 10, 500)]),
     "the sector chain of the stream 'Workbook' runs past the end of the file"),
    ("truncated.cfb", sound()[:4000], "the sector chain of the directory runs past the end of the file"),
    # Its last sector cut short after the last byte of Inner, and then inside Inner.
    ("last-sector-cut.cfb", sound()[:MINI_STREAM + 328], "ok"),
    ("cut-inside-a-stream.cfb", sound()[:MINI_STREAM + 300],
     "the stream 'Inner \u00e9\u20ac\U0001d11e' runs past the end of the file"),
    ("no-root.cfb", patched([(DIRECTORY + 0x40, 0x00010016)]), "the directory has no root entry"),
    ("directory-cycle.cfb", patched([(DIRECTORY + 4 * 128 + 0x48, 3)]), "the directory tree loops at entry 3"),
    ("size-beyond-chain.cfb", patched([(DIRECTORY + 128 + 0x78, 6000)]),
     "the stream 'Workbook' is longer than its sector chain"),
    ("mini-chain-out-of-range.cfb", patched([(DIRECTORY + 2 * 128 + 0x74, 40)]),
     "the mini sector chain of the stream 'Small' leaves the mini stream"),
    ("chains-share-a-sector.cfb", patched([(DIRECTORY + 2 * 128 + 0x74, 2)]),  # Small starts inside Inner
     "the mini sector chain of the stream 'Small' shares sector 2 with another chain"),
]


def main():
    with open(os.path.join(HERE, "expected.tsv"), "w") as expected:
        for name, data, description in CASES:
            with open(os.path.join(HERE, name), "wb") as f:
                f.write(bytes(data))
            expected.write(f"{name}\t{description if description == 'ok' else DAMAGED + description}\n")


if __name__ == "__main__":
    main()
