#!/usr/bin/env python3
"""Checks compound files written with one stream replaced against the files they were written from.

check_replaced_stream.py MANIFEST
MANIFEST holds one case per line: ORIGINAL, OUTPUT, ENTRY (the replaced stream's directory id), EXPECTED (a
file with the bytes that stream must now hold) and XLRD ("1": xlrd must open OUTPUT and read the same cells
as from ORIGINAL), separated by tabs. Prints "ok N" when all N cases pass, else one line per problem.

What must hold: olefile opens OUTPUT without reporting any defect (ORIGINAL may have some, such as a last
sector cut short); the stream holds EXPECTED and every other
stream its old bytes; the directory is byte-identical but for the entry's start sector and size; every byte
of ORIGINAL is still in place except in the header's FAT and DIFAT fields, the FAT, DIFAT and (when the
stream left the mini stream) mini FAT sectors, the entry's fields and the stream's old and new sectors;
the FAT and DIFAT sectors are marked as such, no two chains share a sector, and the stream's old sectors or
mini sectors that it no longer uses are free.
"""
import io
import struct
import sys

import olefile
import xlrd

FREE, END, FATSECT, DIFSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC


class Container:
    def __init__(self, path, strict=True):
        with open(path, "rb") as f:
            self.data = f.read()
        # An original may end inside its last sector, which olefile reports as a defect short of fatal.
        self.ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_UNSURE if strict else olefile.DEFECT_FATAL)
        self.size = self.ole.sectorsize
        self.fat = list(self.ole.fat)
        if self.ole.root.size:
            self.ole.loadminifat()
        self.minifat = list(self.ole.minifat) if self.ole.root.size else []
        count, difat_start = struct.unpack_from("<I", self.data, 0x2C)[0], struct.unpack_from("<I", self.data, 0x44)[0]
        self.fat_sectors = list(struct.unpack_from("<109I", self.data, 0x4C))[:count]
        self.difat_sectors = []
        slots = self.size // 4 - 1
        while len(self.fat_sectors) < count:
            self.difat_sectors.append(difat_start)
            block = struct.unpack_from(f"<{slots + 1}I", self.sector(difat_start))
            self.fat_sectors += block[:min(slots, count - len(self.fat_sectors))]
            difat_start = block[slots]

    def sector(self, number):
        return self.data[(number + 1) * self.size:(number + 2) * self.size]

    def chain(self, start, table):
        sectors, seen = [], set()
        while start != END:
            if start in seen or start >= len(table):
                raise ValueError(f"broken chain at {start}")
            sectors.append(start)
            seen.add(start)
            start = table[start]
        return sectors

    def directory(self):
        return self.ole.directory_fp.getvalue()

    def entries(self):
        """(sid, path, entry) of every entry reachable from the root."""
        found, pending = [], [(self.ole.root, [])]
        while pending:
            entry, parents = pending.pop()
            path = parents + [entry.name] if entry is not self.ole.root else []
            found.append((entry.sid, path, entry))
            pending += [(kid, path) for kid in entry.kids]
        return sorted(found, key=lambda item: item[0])

    def in_mini_stream(self, entry):
        return entry.size < 4096

    def claims(self, problems):
        """Which chain or table uses each sector; two users of one sector (or mini sector) are a problem."""
        regular, mini = {}, {}

        def claim(owner, sectors, where):
            for number in sectors:
                if number in where:
                    problems.append(f"{owner} and {where[number]} share sector {number}")
                where[number] = owner

        claim("FAT", self.fat_sectors, regular)
        claim("DIFAT", self.difat_sectors, regular)
        claim("directory", self.chain(self.ole.first_dir_sector, self.fat), regular)
        claim("mini FAT", self.chain(self.ole.minifatsect, self.fat), regular)
        if self.ole.root.size:
            claim("mini stream", self.chain(self.ole.root.isectStart, self.fat), regular)
        for _, path, entry in self.entries():
            if entry.entry_type == olefile.STGTY_STREAM and entry.size:
                in_mini = self.in_mini_stream(entry)
                claim(str(path), self.chain(entry.isectStart, self.minifat if in_mini else self.fat),
                      mini if in_mini else regular)
        return regular


def cells(path):
    """The sheets and cells xlrd reads, and the warnings it gives."""
    log = io.StringIO()
    book = xlrd.open_workbook(path, formatting_info=True, logfile=log)
    return [(sheet.name, [[(c.ctype, c.value, c.xf_index) for c in sheet.row(r)] for r in range(sheet.nrows)])
            for sheet in book.sheets()], set(log.getvalue().splitlines())


def check(original_path, output_path, sid, expected_path, with_xlrd):
    problems = []
    try:
        before, after = Container(original_path, strict=False), Container(output_path)
    except Exception as error:  # olefile raises on any defect at the strictest level
        return [f"olefile: {error!r}"]
    with open(expected_path, "rb") as f:
        expected = f.read()

    # Streams and directory.
    old_entries, new_entries = before.entries(), after.entries()
    if [(s, p) for s, p, _ in old_entries] != [(s, p) for s, p, _ in new_entries]:
        problems.append("the directory tree differs")
    for (entry_id, path, old), (_, _, new) in zip(old_entries, new_entries):
        if new.entry_type != olefile.STGTY_STREAM:
            continue
        content = after.ole.openstream(path).read()
        wanted = expected if entry_id == sid else before.ole.openstream(path).read()
        if content != wanted:
            problems.append(f"stream {path} differs ({len(content)} bytes, {len(wanted)} expected)")
    old_dir, new_dir = before.directory(), after.directory()
    target = old_entries[[s for s, _, _ in old_entries].index(sid)][2]
    size_field = slice(120, 128) if before.size == 4096 else slice(120, 124)
    for at in range(0, len(old_dir), 128):
        a, b = old_dir[at:at + 128], new_dir[at:at + 128]
        if at // 128 == sid:
            if a[:116] != b[:116] or a[size_field.stop:] != b[size_field.stop:]:
                problems.append("the entry's name, ids, CLSID, state bits or times changed")
            if int.from_bytes(b[size_field], "little") != len(expected):
                problems.append("the entry's size is not the new stream's")
        elif a != b:
            problems.append(f"directory entry {at // 128} changed")

    # The bookkeeping of the output.
    # New FAT and DIFAT sectors are marked as such; old ones keep their marks (some writers leave them out).
    for tables, mark in ((after.fat_sectors, FATSECT), (after.difat_sectors, DIFSECT)):
        for number in tables:
            old = before.fat[number] if number in before.fat_sectors + before.difat_sectors else mark
            if after.fat[number] != old:
                problems.append(f"FAT or DIFAT sector {number} is not marked as one")
    claimed, old_claimed = after.claims(problems), before.claims([])
    for number, value in enumerate(after.fat):
        orphan = number not in old_claimed and number < len(before.fat) and before.fat[number] == value
        if value != FREE and number not in claimed and not orphan:
            problems.append(f"sector {number} is neither free nor used")

    # Every byte of the original is still in place but where the bookkeeping and the stream are.
    left_mini = before.in_mini_stream(target) and target.size > 0
    new_target = new_entries[[s for s, _, _ in new_entries].index(sid)][2]
    free_to_differ = set(after.fat_sectors) | set(after.difat_sectors) | set(after.chain(new_target.isectStart,
                                                                                         after.fat))
    old_chain = [] if before.in_mini_stream(target) else before.chain(target.isectStart, before.fat)
    free_to_differ |= set(old_chain)
    # Stray bytes after the last whole sector stay, even in a free sector: new sectors go past them.
    stray = len(before.data) % before.size
    if stray and len(before.data) // before.size - 1 not in old_chain and \
            after.data[len(before.data) - stray:len(before.data)] != before.data[-stray:]:
        problems.append("the stray bytes at the end changed")
    if left_mini:
        free_to_differ |= set(after.chain(after.ole.minifatsect, after.fat))
        old_mini = before.chain(target.isectStart, before.minifat)
        if any(after.minifat[m] != FREE for m in old_mini):
            problems.append("the stream's old mini sectors are not free")
        if [v for m, v in enumerate(after.minifat) if m not in old_mini] != [
                v for m, v in enumerate(before.minifat) if m not in old_mini]:
            problems.append("other mini FAT entries changed")
    elif after.minifat != before.minifat:
        problems.append("the mini FAT changed")
    entry_at = (before.chain(before.ole.first_dir_sector, before.fat)[sid * 128 // before.size] + 1) * before.size + \
        sid * 128 % before.size
    header_fields = set(range(0x2C, 0x30)) | set(range(0x44, 0x200))
    entry_fields = set(range(entry_at + 116, entry_at + 128))
    if len(after.data) < len(before.data):
        problems.append("the output is shorter than the original")
    for start in range(0, len(before.data), before.size):
        if start // before.size - 1 in free_to_differ:
            continue
        a, b = before.data[start:start + before.size], after.data[start:start + before.size]
        if a != b[:len(a)]:
            changed = [start + i for i in range(len(a)) if i >= len(b) or a[i] != b[i]]
            bad = [at for at in changed if at not in header_fields and at not in entry_fields]
            if bad:
                problems.append(f"original bytes changed at {bad[0]} ({len(bad)} bytes)")
    for number in range(len(before.data) // before.size - 1, len(after.data) // after.size - 1):
        start = max((number + 1) * after.size, len(before.data))
        if number not in free_to_differ and any(after.data[start:(number + 2) * after.size]):
            problems.append(f"stray bytes written in sector {number}")

    if with_xlrd:
        try:
            (old_cells, old_warnings), (new_cells, new_warnings) = cells(original_path), cells(output_path)
            if new_cells != old_cells:
                problems.append("xlrd reads other cells")
            if new_warnings - old_warnings:
                problems.append(f"xlrd warns: {sorted(new_warnings - old_warnings)}")
        except Exception as error:
            problems.append(f"xlrd: {error!r}")
    return problems


def main():
    problems, cases = [], 0
    with open(sys.argv[1]) as manifest:
        for line in manifest:
            original, output, sid, expected, with_xlrd = line.rstrip("\n").split("\t")
            cases += 1
            try:
                found = check(original, output, int(sid), expected, with_xlrd == "1")
            except Exception as error:
                found = [f"checker: {error!r}"]
            problems += [f"{output}: {problem}" for problem in found]
    print("\n".join(problems) if problems else f"ok {cases}")


if __name__ == "__main__":
    main()
