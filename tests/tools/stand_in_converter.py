"""A stand-in for the converter, for testing the .xls checking tools and fixtures only: links given cells of a
workbook the way the converter must (Hyperlink style added when absent, a derived cell XF within Excel's format
limits, one HLINK per cell where Excel puts them, moved offsets and XFCRC recomputed, only the Workbook stream
rewritten)."""
import io
import struct

import xlrd

import biff
import cfb
import hlink
import xls_additions

PADDED_SIZE = 4096


class Linked:
    """The output's records before their offsets are fixed, with the input offset of each original record."""

    def __init__(self, records):
        self.records = list(records)
        self.origin = {id(r): r.offset for r in records}

    def insert_after(self, anchor, record):
        self.records.insert(self.records.index(anchor) + 1, record)

    def insert_before(self, anchor, record):
        self.records.insert(self.records.index(anchor), record)


def _new(record_type, body, like):
    return biff.Record(None, record_type, body, like.substream, like.depth)


class Look:
    """Gives cells the Hyperlink style's look, adding the style the first time when the workbook lacks it."""

    def __init__(self, linked):
        self.linked = linked
        self.globals = [r for r in linked.records if r.substream == 0]
        self.xfs = [r for r in self.globals if r.type == biff.XF]
        styles = [r for r in self.globals if r.type == biff.STYLE and biff.builtin_style(r.body) == 8]
        self.style_xf = biff.style_xf(styles[0].body) if styles else None
        self.font = biff.xf_font(self.xfs[self.style_xf].body) if styles else None

    def _add_style(self):
        fonts = [r for r in self.globals if r.type == biff.FONT]
        if len(fonts) >= xls_additions.FONT_LIMIT or len(self.xfs) + 2 > xls_additions.XF_LIMIT:
            return False
        self.font = biff.font_number(len(fonts))
        self.linked.insert_after(fonts[-1], _new(biff.FONT, biff.hyperlink_font(fonts[0].body), fonts[0]))
        self.style_xf = len(self.xfs)
        self._append_xf(biff.hyperlink_style_xf(self.font))
        last_style = [r for r in self.globals if r.type in (biff.STYLE, biff.STYLEEXT)][-1]
        style = _new(biff.STYLE, biff.hyperlink_style(self.style_xf), last_style)
        self.linked.insert_after(last_style, style)
        if any(r.type == biff.STYLEEXT for r in self.globals):
            self.linked.insert_after(style, _new(biff.STYLEEXT, biff.HYPERLINK_STYLEEXT, last_style))
        return True

    def _append_xf(self, body):
        record = _new(biff.XF, body, self.xfs[0])
        self.linked.insert_after(self.xfs[-1], record)
        self.xfs.append(record)

    def apply(self, cell, at):
        """Points the ixfe at body offset `at` of cell record `cell` to a link XF, when the limits allow one."""
        if self.style_xf is None and not self._add_style():
            return
        wanted = biff.link_xf(self.xfs[biff.ixfe_at(cell, at)].body, self.font, self.style_xf)
        bodies = [r.body for r in self.xfs]
        if wanted not in bodies:
            if len(self.xfs) >= xls_additions.XF_LIMIT:
                return
            self._append_xf(wanted)
        body = bytearray(cell.body)
        struct.pack_into("<H", body, at, [r.body for r in self.xfs].index(wanted))
        cell.body = bytes(body)


def finish(linked, source_records):
    """The output stream: offsets laid out, every moved offset and the XFCRC recomputed."""
    for record in linked.records:
        record.offset = linked.origin.get(id(record))
    source_xfs = [r.body for r in biff.in_globals(source_records, biff.XF)]
    result_xfs = [r.body for r in linked.records if r.substream == 0 and r.type == biff.XF]
    for record in linked.records:
        if record.type == biff.XFCRC and biff.xfcrc_fields(record.body) == (
                len(source_xfs), biff.mso_crc32(b"".join(source_xfs))):
            body = bytearray(record.body)
            struct.pack_into("<HI", body, 14, len(result_xfs), biff.mso_crc32(b"".join(result_xfs)))
            record.body = bytes(body)
    return biff.lay_out(linked.records)


def source_records(path):
    """The input's records, and working copies of them for the output."""
    source = biff.parse(biff.read_workbook_stream(path))[0]
    return source, [biff.Record(r.offset, r.type, r.body, r.substream, r.depth) for r in source]


def link_records(path, links):
    """(source records, Linked) with each (sheet, cell, address, display or None) of links added, in that order;
    the caller may rearrange the records before finish()."""
    source, working = source_records(path)
    numbers = {name: number for number, name in biff.sheet_names(working).items()}
    spans = biff.substreams(working)
    linked = Linked(working)
    look = Look(linked)
    for sheet, cell, address, display in links:
        number = numbers[sheet]
        first, last = spans[number]
        anchor = working[xls_additions.hlink_gap(working, first, last)]
        row, column = biff.cell_position(cell)
        record, at = next((r, at) for r in working[first:last + 1] if r.depth == 1
                          for r_row, r_column, at in biff.cells(r) if (r_row, r_column) == (row, column))
        linked.insert_before(anchor, _new(biff.HLINK, hlink.build((row, row, column, column), address, display),
                                          record))
        look.apply(record, at)
    return source, linked


def first_free_cell(path):
    """(sheet, cell, text) of the first text cell (else any value cell) of the first unprotected worksheet that
    has no link yet."""
    records = biff.parse(biff.read_workbook_stream(path))[0]
    book = xlrd.open_workbook(str(path), on_demand=True, logfile=io.StringIO())
    names = biff.sheet_names(records)
    for number, (first, last) in enumerate(biff.substreams(records)):
        if not number or biff.substream_kind(records, first) != "worksheet" or \
                xls_additions.protected(records, first, last):
            continue
        own = [r for r in records[first:last + 1] if r.depth == 1]
        covered = [biff.hlink_ref(r.body) for r in own if r.type == biff.HLINK]
        free = [(r.type != biff.LABELSST, row, column) for r in own
                if r.type in biff.LINKABLE_CELLS and r.type != biff.MULRK
                for row, column, _ in biff.cells(r)
                if not any(r1 <= row <= r2 and c1 <= column <= c2 for r1, r2, c1, c2 in covered)]
        if free:
            _, row, column = min(free, key=lambda f: f[0])
            text = str(book.sheet_by_name(names[number]).cell_value(row, column))
            return names[number], biff.cell_name(row, column), text
    raise ValueError("no cell to link in %s" % path)


def write(path, stream, output_path):
    """A copy of the file at path with its Workbook stream replaced, padded as Excel pads small streams."""
    if len(stream) < PADDED_SIZE:
        stream += bytes(PADDED_SIZE - len(stream))
    with open(path, "rb") as file:
        container = cfb.CompoundFile(file.read())
    container.replace_stream(["Workbook"], stream)
    with open(output_path, "wb") as file:
        file.write(container.bytes())


def link_cells(path, output_path, links):
    source, linked = link_records(path, links)
    write(path, finish(linked, source), output_path)


def link_one_cell(path, output_path, address="http://example.com/linked"):
    sheet, cell, text = first_free_cell(path)
    link_cells(path, output_path, [(sheet, cell, address, text)])
