"""A stand-in for the converter, for testing the .xlsb checking tools and fixtures only: links given cells of a
workbook the way the converter must (a BrtHLink where Excel puts it, a relationship numbered on from the highest,
the Hyperlink style reused or added once, derived cell XFs reused or appended, the cells' style bytes changed in
place), and writes every other part as it was. Tests change its records before writing to make damaged outputs."""
import io
import re
import struct
import zipfile

import xlsb
import xlsb_writer


class Linked:
    """The output before it is written: the input's parts, and the records of the parts a conversion edits."""

    def __init__(self, path):
        self.book = xlsb.Workbook(path)
        self.infos = list(self.book.package.infos)
        self.parts = dict(self.book.package.parts)
        self.sheets = {}   # part -> records
        self.new = set()   # ids of the records added
        self.styles = self.book.parse(self.book.styles_part)
        self.rels = {}     # part -> [(id, target)] of new relationships

    def sheet_records(self, sheet):
        if sheet.part not in self.sheets:
            self.sheets[sheet.part] = self.book.parse(sheet.part)
        return self.sheets[sheet.part]

    def added(self, part, record_type):
        records = self.styles if part == self.book.styles_part else self.sheets[part]
        return [r for r in records if id(r) in self.new and r.type == record_type]

    def insert(self, records, at, record):
        record.blocks = records[at - 1].blocks  # a sibling of the record it follows
        records.insert(at, record)
        self.new.add(id(record))
        return record

    def write(self, path):
        parts = dict(self.parts)
        for part, records in self.sheets.items():
            parts[part] = xlsb.serialize(records)
        parts[self.book.styles_part] = xlsb.serialize(self.styles)
        for part, new in self.rels.items():
            parts[xlsb.rels_name(part)] = rels_with(parts.get(xlsb.rels_name(part)), new)
        if any(xlsb.rels_name(p) not in self.parts for p in self.rels):
            defaults, _ = self.book.package.content_types()
            if "rels" not in defaults:
                types = parts["[Content_Types].xml"].decode()
                at = types.index(">", types.index("<Types")) + 1
                parts["[Content_Types].xml"] = (types[:at] + '<Default Extension="rels" ContentType="%s"/>' %
                                                xlsb.RELS_TYPE + types[at:]).encode()
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
            for info in self.infos:
                archive.writestr(info, parts.pop(info.filename))
            for part in sorted(parts):
                info = zipfile.ZipInfo(part, xlsb_writer.STAMP)
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, parts[part])
        with open(path, "wb") as f:
            f.write(out.getvalue())


def rels_with(text, new):
    entries = "".join('<Relationship Id="%s" Type="%s" Target="%s" TargetMode="External"/>' % (
        rel_id, xlsb.HYPERLINK_REL, target.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;"))
        for rel_id, target in new)
    if text is None:
        return xlsb_writer.relationships([]).replace("</Relationships>", entries + "</Relationships>").encode()
    text = text.decode()
    at = text.rindex("</Relationships>")
    return (text[:at] + entries + text[at:]).encode()


class Look:
    """Gives cells the Hyperlink style's look, adding the style the first time when the workbook lacks it."""

    def __init__(self, linked):
        self.linked = linked
        self.style_xf = self.font = None
        self.derived = {}  # old cell XF -> the one in the look

    def _ensure_style(self):
        if self.style_xf is not None:
            return
        records = self.linked.styles
        styles = xlsb.Styles(records)
        found = styles.hyperlink_style()
        if found is not None:
            body = bytearray(records[found].body)
            struct.pack_into("<H", body, 4, struct.unpack_from("<H", body, 4)[0] & ~xlsb.STYLE_HIDDEN)
            records[found].body = bytes(body)
            self.style_xf = struct.unpack_from("<I", body)[0]
            self.font = xlsb.xf_fields(styles.body(styles.style_xfs, self.style_xf))[2]
            return
        self.font, self.style_xf = len(styles.fonts), len(styles.style_xfs)
        rgb = self.linked.book.hlink_rgb() or "0000FF"
        font = xlsb.Record(xlsb.FONT, xlsb.link_font(styles.body(styles.fonts, 0), rgb))
        self.linked.insert(records, styles.fonts[-1] + 1, font)
        last_xf = xlsb.Styles(records).style_xfs[-1]
        self.linked.insert(records, last_xf + 1, xlsb.Record(xlsb.XF, xlsb.hyperlink_style_xf(self.font)))
        last_style = xlsb.Styles(records).styles[-1]
        self.linked.insert(records, last_style + 1, xlsb.Record(xlsb.STYLE, xlsb.hyperlink_style(self.style_xf)))
        for begin in (xlsb.BEGIN_FONTS, xlsb.BEGIN_STYLE_XFS, xlsb.BEGIN_STYLES):
            add_to_count(records, begin, 1)

    def cell_xf(self, old):
        """The cell XF giving format old the look: an identical one reused, else one appended."""
        if old not in self.derived:
            self._ensure_style()
            records = self.linked.styles
            styles = xlsb.Styles(records)
            wanted = xlsb.link_xf(styles.body(styles.cell_xfs, old), self.style_xf, self.font)
            same = [n for n, i in enumerate(styles.cell_xfs) if records[i].body == wanted]
            if same:
                self.derived[old] = same[0]
            else:
                self.linked.insert(records, styles.cell_xfs[-1] + 1, xlsb.Record(xlsb.XF, wanted))
                add_to_count(records, xlsb.BEGIN_CELL_XFS, 1)
                self.derived[old] = len(styles.cell_xfs)
        return self.derived[old]


def add_to_count(records, begin_type, amount):
    record = next(r for r in records if r.type == begin_type)
    record.body = struct.pack("<I", struct.unpack_from("<I", record.body)[0] + amount) + record.body[4:]


def split_address(address):
    target, _, location = address.partition("#")
    return target, location


def link_records(path, links, look=True):
    """The Linked output of path with links [(sheet, cell, address[, display])] added; look: whether link cells
    get the Hyperlink look."""
    linked = Linked(path)
    styler = Look(linked)
    by_sheet = {}
    for entry in links:
        by_sheet.setdefault(entry[0], []).append(entry)
    for sheet_name, entries in by_sheet.items():
        sheet = linked.book.sheet(sheet_name)
        records = linked.sheet_records(sheet)
        cells = {(c.row, c.column): c for c in xlsb.cells(records)}
        numbers = [int(m.group(1)) for m in (re.fullmatch(r"rId(\d+)", r.id)
                                             for r in linked.book.package.relationships(sheet.part)) if m]
        new = linked.rels.setdefault(sheet.part, [])
        gap = xlsb.hyperlink_gap(records)
        added = []
        for entry in entries:
            reference, address = entry[1], entry[2]
            display = entry[3] if len(entry) > 3 else ""
            row, column = xlsb.cell_position(reference)
            rel_id = "rId%d" % (max(numbers, default=0) + 1 + len(new))
            target, location = split_address(address)
            new.append((rel_id, target))
            added.append(xlsb.Record(xlsb.HLINK, xlsb.hyperlink_body(row, column, rel_id, location, "", display),
                                     blocks=(xlsb.BEGIN_SHEET,)))
            if look:
                cell = cells[(row, column)]
                at = xlsb.style_offset(cell.record.type)
                xf = styler.cell_xf(cell.style)
                cell.record.body = cell.record.body[:at] + struct.pack("<I", xf)[:3] + cell.record.body[at + 3:]
        records[gap:gap] = added
        linked.new.update(id(r) for r in added)
    return linked


def link_cells(path, output, links, look=True):
    link_records(path, links, look).write(output)


def first_text_cell(path):
    """(sheet, cell) of the first shared-string cell on a worksheet without links over it, or None."""
    book = xlsb.Workbook(path)
    for sheet in book.worksheets():
        records = book.parse(sheet.part)
        locked, allowed = xlsb.protection(records)
        if locked and not allowed:
            continue
        links = xlsb.hyperlinks(records)
        for cell in xlsb.cells(records):
            if cell.kind == "isst" and not any(link.covers(cell.row, cell.column) for link in links):
                return sheet.name, cell.name
    return None
