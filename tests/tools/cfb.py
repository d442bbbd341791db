"""Compound files for building test inputs. Byte-level edits: replace one stream's bytes in a copy (its sectors
rewritten in place, more taken from the end), and find where a directory entry or a FAT entry sits so that a
test can damage it on purpose; everything else in the file keeps its bytes. And small files written from
scratch (build)."""
import io
import struct

import olefile

FREESECT, ENDOFCHAIN, FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
NOSTREAM = 0xFFFFFFFF


class CompoundFile:
    def __init__(self, data):
        self.data = bytearray(data)
        self.sector_size = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini_cutoff = struct.unpack_from("<I", data, 0x38)[0]
        fat_count = struct.unpack_from("<I", data, 0x2C)[0]
        if struct.unpack_from("<I", data, 0x48)[0]:
            raise ValueError("DIFAT sectors are not supported here")
        self.fat_sectors = list(struct.unpack_from("<%dI" % fat_count, data, 0x4C))
        per_sector = self.sector_size // 4
        self.fat = []
        for sector in self.fat_sectors:
            self.fat += struct.unpack_from("<%dI" % per_sector, data, self.offset(sector))
        self.directory = self.chain(struct.unpack_from("<I", data, 0x30)[0])

    def offset(self, sector):
        return (sector + 1) * self.sector_size

    def chain(self, start):
        sectors, seen = [], set()
        while start not in (ENDOFCHAIN, FREESECT) and start not in seen:
            seen.add(start)
            sectors.append(start)
            start = self.fat[start]
        return sectors

    def entry_offset(self, sid):
        per_sector = self.sector_size // 128
        return self.offset(self.directory[sid // per_sector]) + (sid % per_sector) * 128

    def fat_entry_offset(self, sector):
        per_sector = self.sector_size // 4
        return self.offset(self.fat_sectors[sector // per_sector]) + (sector % per_sector) * 4

    def stream_sid(self, path):
        with olefile.OleFileIO(io.BytesIO(bytes(self.data))) as ole:
            return ole._find(path)

    def stream_start(self, sid):
        return struct.unpack_from("<I", self.data, self.entry_offset(sid) + 116)[0]

    def _allocate(self):
        """A free sector, appending one (and a FAT sector when the FAT is full) when none is left."""
        used = (len(self.data) + self.sector_size - 1) // self.sector_size - 1
        for sector in range(min(used, len(self.fat))):
            if self.fat[sector] == FREESECT:
                return sector
        if used >= len(self.fat):
            if len(self.fat_sectors) >= 109:
                raise ValueError("the FAT would need a DIFAT sector")
            self._append_sector()
            fat_sector = used
            self.fat_sectors.append(fat_sector)
            self.fat += [FREESECT] * (self.sector_size // 4)
            self.fat[fat_sector] = FATSECT
            struct.pack_into("<I", self.data, 0x2C, len(self.fat_sectors))
            struct.pack_into("<I", self.data, 0x4C + 4 * (len(self.fat_sectors) - 1), fat_sector)
            used += 1
        self._append_sector()
        return used

    def _append_sector(self):
        whole = (len(self.data) + self.sector_size - 1) // self.sector_size * self.sector_size
        self.data += bytes(whole - len(self.data) + self.sector_size)

    def replace_stream(self, path, content):
        """The stream at path (a list of names) holds content; it must reach the mini-stream cutoff."""
        if len(content) < self.mini_cutoff:
            raise ValueError("streams below the mini-stream cutoff are not supported here")
        sid = self.stream_sid(path)
        at = self.entry_offset(sid)
        old_size = struct.unpack_from("<I", self.data, at + 120)[0]
        sectors = self.chain(self.stream_start(sid)) if old_size >= self.mini_cutoff else []
        needed = (len(content) + self.sector_size - 1) // self.sector_size
        for sector in sectors[needed:]:
            self.fat[sector] = FREESECT
        sectors = sectors[:needed]
        while len(sectors) < needed:
            sector = self._allocate()
            self.fat[sector] = ENDOFCHAIN
            sectors.append(sector)
        for k, sector in enumerate(sectors):
            chunk = content[k * self.sector_size:(k + 1) * self.sector_size]
            self.data[self.offset(sector):self.offset(sector) + len(chunk)] = chunk
            self.fat[sector] = sectors[k + 1] if k + 1 < len(sectors) else ENDOFCHAIN
        struct.pack_into("<II", self.data, at + 116, sectors[0], len(content))
        self._write_fat()

    def _write_fat(self):
        per_sector = self.sector_size // 4
        for k, sector in enumerate(self.fat_sectors):
            struct.pack_into("<%dI" % per_sector, self.data, self.offset(sector),
                             *self.fat[k * per_sector:(k + 1) * per_sector])

    def bytes(self):
        return bytes(self.data)


def entry(name, kind, left=NOSTREAM, right=NOSTREAM, child=NOSTREAM, clsid=b"\0" * 16, state=0, created=0,
          modified=0):
    """A directory entry for build: kind 1 storage, 2 stream, 5 root."""
    return dict(name=name, kind=kind, left=left, right=right, child=child, clsid=clsid, state=state,
                created=created, modified=modified, start=ENDOFCHAIN, size=0)


def _pack_entry(e):
    name = e["name"].encode("utf-16-le")
    length = len(name) + 2 if e["kind"] else 0
    if e["kind"] == 5 and not e["name"]:
        name = b"R\0"  # Mac Excel's empty root name: length 2, a stray "R" before the null
    return (name.ljust(64, b"\0") + struct.pack("<HBB3I", length, e["kind"], 1, e["left"], e["right"], e["child"])
            + e["clsid"] + struct.pack("<IQQIQ", e["state"], e["created"], e["modified"], e["start"], e["size"]))


def build(version, entries, data, padded=True):
    """A compound file holding data[id] in the stream entries[id]: small streams in the mini stream.
    Layout: header, FAT (one sector), regular streams, mini FAT, directory, mini stream. Unless padded, the
    file ends with the last small stream's last byte, in the middle of a sector, as some writers leave it."""
    size = 512 if version == 3 else 4096
    sectors, fat = [b""], [FATSECT]

    def allocate(payload):
        start = len(sectors)
        count = max(1, -(-len(payload) // size))
        for i in range(count):
            sectors.append(payload[i * size:(i + 1) * size].ljust(size, b"\0"))
            fat.append(start + i + 1 if i + 1 < count else ENDOFCHAIN)
        return start

    mini, minifat, mini_end = bytearray(), [], 0
    for sid, payload in sorted(data.items()):
        entries[sid]["size"] = len(payload)
        if len(payload) >= 4096:
            entries[sid]["start"] = allocate(payload)
        else:
            entries[sid]["start"] = len(mini) // 64
            count = -(-len(payload) // 64)
            minifat += [len(minifat) + i + 1 if i + 1 < count else ENDOFCHAIN for i in range(count)]
            mini_end = len(mini) + len(payload)
            mini += payload.ljust(count * 64, b"\0")
    minifat_start = allocate(struct.pack(f"<{len(minifat)}I", *minifat).ljust(size, b"\xff")) if minifat else ENDOFCHAIN
    per_sector = size // 128
    while len(entries) % per_sector:
        entries.append(entry("", 0))
    directory_start = len(sectors)
    if mini:
        entries[0]["start"], entries[0]["size"] = directory_start + len(entries) // per_sector, len(mini)
    directory = b"".join(_pack_entry(e) for e in entries)
    allocate(directory)
    mini_start = allocate(bytes(mini)) if mini else None
    sectors[0] = struct.pack(f"<{len(fat)}I", *fat).ljust(size, b"\xff")
    header = (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 16
              + struct.pack("<HHHHH6xIIIIIIIII", 0x3E, version, 0xFFFE, 9 if version == 3 else 12, 6,
                            len(directory) // size if version == 4 else 0, 1, directory_start, 0, 4096,
                            minifat_start, 1 if minifat else 0, ENDOFCHAIN, 0)
              + struct.pack("<109I", 0, *[FREESECT] * 108))
    whole = bytearray(header.ljust(size, b"\0") + b"".join(sectors))
    return whole if padded or mini_start is None else whole[:(mini_start + 1) * size + mini_end]


def workbook_file(stream, padded=True):
    """A version 3 compound file holding only the Workbook stream (see build)."""
    return build(3, [entry("Root Entry", 5, child=1), entry("Workbook", 2)], {1: stream}, padded)
