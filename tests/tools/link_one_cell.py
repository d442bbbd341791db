"""A stand-in for the converter, for testing the .xls checking tools only: links one text cell of a workbook the
way the converter must (Hyperlink style added when absent, a derived cell XF, one HLINK where Excel puts it,
moved offsets and XFCRC recomputed, only the Workbook stream rewritten)."""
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


def _link_target(path, records):
    """(cell record, text, sheet span) of the first text cell (else any single-cell value) of the first unprotected
    worksheet that has no link yet."""
    book = xlrd.open_workbook(str(path), on_demand=True, logfile=io.StringIO())
    names = biff.sheet_names(records)
    for number, (first, last) in enumerate(biff.substreams(records)):
        if not number or biff.substream_kind(records, first) != "worksheet" or \
                xls_additions._protected(records, first, last):
            continue
        own = [r for r in records[first:last + 1] if r.depth == 1]
        covered = [biff.hlink_ref(r.body) for r in own if r.type == biff.HLINK]
        sheet = book.sheet_by_name(names[number])
        free = [r for r in own if r.type in biff.LINKABLE_CELLS and r.type != biff.MULRK and not any(
            r1 <= row <= r2 and c1 <= column <= c2 for r1, r2, c1, c2 in covered
            for row, column in [struct.unpack_from("<HH", r.body)])]
        free.sort(key=lambda r: r.type != biff.LABELSST)
        if free:
            row, column = struct.unpack_from("<HH", free[0].body)
            return free[0], str(sheet.cell_value(row, column)), (first, last)
    raise ValueError("no text cell to link in %s" % path)


def _add_look(linked, cell):
    """Gives the cell the Hyperlink style's look, adding the style first when the workbook lacks it."""
    records = linked.records
    globals_ = [r for r in records if r.substream == 0]
    fonts = [r for r in globals_ if r.type == biff.FONT]
    xfs = [r for r in globals_ if r.type == biff.XF]
    styles = [r for r in globals_ if r.type == biff.STYLE and biff.builtin_style(r.body) == 8]
    if styles:
        style_xf = biff.style_xf(styles[0].body)
        font = biff.xf_font(xfs[style_xf].body)
    else:
        font = biff.font_number(len(fonts))
        linked.insert_after(fonts[-1], _new(biff.FONT, biff.hyperlink_font(fonts[0].body), fonts[0]))
        style_xf = len(xfs)
        style_record = _new(biff.XF, biff.hyperlink_style_xf(font), xfs[0])
        linked.insert_after(xfs[-1], style_record)
        xfs.append(style_record)
        last_style = [r for r in globals_ if r.type in (biff.STYLE, biff.STYLEEXT)][-1]
        style = _new(biff.STYLE, biff.hyperlink_style(style_xf), last_style)
        linked.insert_after(last_style, style)
        if any(r.type == biff.STYLEEXT for r in globals_):
            linked.insert_after(style, _new(biff.STYLEEXT, biff.HYPERLINK_STYLEEXT, last_style))
    old = struct.unpack_from("<H", cell.body, 4)[0]
    wanted = biff.link_xf(xfs[old].body, font, style_xf)
    bodies = [r.body for r in xfs]
    if wanted in bodies:
        new = bodies.index(wanted)
    else:
        new = len(xfs)
        linked.insert_after(xfs[-1], _new(biff.XF, wanted, xfs[0]))
    body = bytearray(cell.body)
    struct.pack_into("<H", body, 4, new)
    linked.records[linked.records.index(cell)] = replaced = biff.Record(cell.offset, cell.type, bytes(body),
                                                                        cell.substream, cell.depth)
    linked.origin[id(replaced)] = cell.offset


def finish(linked, source_records):
    """The output stream: offsets laid out, then every moved offset and the XFCRC recomputed."""
    at, moved = 0, {}
    for record in linked.records:
        if id(record) in linked.origin:
            moved[linked.origin[id(record)]] = at
        record.offset = at
        at += 4 + len(record.body)
    source_xfs = [r.body for r in biff.in_globals(source_records, biff.XF)]
    result_xfs = [r.body for r in linked.records if r.substream == 0 and r.type == biff.XF]
    for record in linked.records:
        body = bytearray(record.body)
        if record.type == biff.BOUNDSHEET8:
            struct.pack_into("<I", body, 0, moved[biff.boundsheet_position(record.body)])
        elif record.type == biff.INDEX:
            ib_xf, rows = biff.index_fields(record.body)
            struct.pack_into("<I", body, 12, moved[ib_xf] if ib_xf else 0)
            for k, row in enumerate(rows):
                struct.pack_into("<I", body, 16 + 4 * k, moved[row])
        elif record.type == biff.EXTSST:
            for k, (ib, cb) in enumerate(biff.extsst_buckets(record.body)):
                struct.pack_into("<I", body, 2 + 8 * k, moved[ib - cb] + cb)
        elif record.type == biff.XFCRC:
            if biff.xfcrc_fields(record.body) == (len(source_xfs), biff.mso_crc32(b"".join(source_xfs))):
                struct.pack_into("<HI", body, 14, len(result_xfs), biff.mso_crc32(b"".join(result_xfs)))
        record.body = bytes(body)
    return biff.serialize(linked.records)


def link_records(path, address):
    """(source records, Linked) with one cell linked to address; the caller may rearrange before finish()."""
    stream = biff.read_workbook_stream(path)
    source = biff.parse(stream)[0]
    working = [biff.Record(r.offset, r.type, r.body, r.substream, r.depth) for r in source]
    cell, text, (first, last) = _link_target(path, working)
    linked = Linked(working)
    gap = xls_additions.hlink_gap(working, first, last)
    link = _new(biff.HLINK, hlink.build(*struct.unpack_from("<HH", cell.body), address, display=text), cell)
    linked.insert_before(working[gap], link)
    _add_look(linked, cell)
    return source, linked


def write(path, stream, output_path):
    """A copy of the file at path with its Workbook stream replaced, padded as Excel pads small streams."""
    if len(stream) < PADDED_SIZE:
        stream += bytes(PADDED_SIZE - len(stream))
    with open(path, "rb") as file:
        container = cfb.CompoundFile(file.read())
    container.replace_stream(["Workbook"], stream)
    with open(output_path, "wb") as file:
        file.write(container.bytes())


def link_one_cell(path, output_path, address="http://example.com/linked"):
    source, linked = link_records(path, address)
    write(path, finish(linked, source), output_path)
