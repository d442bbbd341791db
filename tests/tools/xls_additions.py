"""What a conversion added to a Workbook stream, checked against how Excel adds links: the Hyperlink style, its
font and XF added once, each link cell's XF derived from its old one, identical XFs shared, and each HLINK well
formed, on one cell that had no link, where Excel puts HLINKs in the sheet."""
import struct
from collections import Counter

import biff
import hlink

XF_LIMIT, FONT_LIMIT, LINKS_PER_SHEET = 4000, 510, 65530
# Records an HLINK is placed before when the sheet has none yet (the sheet's EOF otherwise).
HLINK_NEIGHBOURS = (0x01B2, 0x01BA, 0x0801, 0x086C, 0x0862, 0x0867, 0x0868, 0x0871, 0x0872, 0x089C)


def hlink_gap(records, first, last):
    """The input index before which new HLINKs of the worksheet spanning first..last belong."""
    own = [i for i in range(first, last + 1) if records[i].depth == 1]
    windows = [i for i in own if records[i].type == biff.WINDOW2]
    after = [i for i in own if windows and i > windows[0]]
    links = [i for i in after if records[i].type in (biff.HLINK, biff.HLINKTOOLTIP)]
    if links:
        return links[-1] + 1
    return next((i for i in after if records[i].type in HLINK_NEIGHBOURS), last)


def protected(records, first, last):
    """A worksheet locked against changes that does not allow inserting hyperlinks."""
    own = [r for r in records[first:last + 1] if r.depth == 1]
    locked = any(r.type == biff.PROTECT and struct.unpack_from("<H", r.body)[0] == 1 for r in own)
    allowed = any(r.type == 0x0867 and len(r.body) >= 23 and struct.unpack_from("<H", r.body, 12)[0] == 2
                  and struct.unpack_from("<I", r.body, 19)[0] & 0x80 for r in own)
    return locked and not allowed


class Summary:
    def __init__(self):
        self.inserted = Counter()
        self.relinked = 0
        self.without_look = 0


def check(source, result, aligned, sheet_names):
    """(problems, Summary) of the insertions and cell changes the alignment found."""
    found, summary = [], Summary()

    def sheet(number):
        return "sheet %r" % sheet_names.get(number, number)

    spans = biff.substreams(source)
    worksheets = {number: span for number, span in enumerate(spans) if number and
                  biff.substream_kind(source, span[0]) == "worksheet"}
    gaps = {hlink_gap(source, *span): number for number, span in worksheets.items()}

    def last_in_globals(*types):
        return max((i for i, r in enumerate(source) if r.substream == 0 and r.type in types), default=None)

    expected_gap = {biff.FONT: last_in_globals(biff.FONT), biff.XF: last_in_globals(biff.XF),
                    biff.STYLE: last_in_globals(biff.STYLE, biff.STYLEEXT),
                    biff.STYLEEXT: last_in_globals(biff.STYLE, biff.STYLEEXT)}
    new_hlinks = []
    for gap, j in aligned.inserted:
        record = result[j]
        summary.inserted[biff.name(record.type)] += 1
        if record.type == biff.HLINK:
            number = gaps.get(gap, source[min(gap, len(source) - 1)].substream)
            if gap not in gaps:
                found.append("new HLINK at output 0x%X is not where Excel puts HLINKs in %s" % (
                    record.offset, sheet(number)))
            new_hlinks.append((number, record))
        elif expected_gap[record.type] is None or gap != expected_gap[record.type] + 1:
            found.append("new %s at output 0x%X is not right after the last %s of the globals" % (
                biff.name(record.type), record.offset,
                "STYLE or STYLEEXT" if record.type in (biff.STYLE, biff.STYLEEXT) else biff.name(record.type)))

    source_xfs = [r.body for r in biff.in_globals(source, biff.XF)]
    result_xfs = [r.body for r in biff.in_globals(result, biff.XF)]
    source_fonts = biff.in_globals(source, biff.FONT)
    result_fonts = [r.body for r in biff.in_globals(result, biff.FONT)]
    new_records = {j for _, j in aligned.inserted}

    # The Hyperlink style: kept when the input had it, else added once as Excel adds it.
    styles = [(i, r) for i, r in enumerate(result) if r.substream == 0 and r.type == biff.STYLE
              and biff.builtin_style(r.body) == 8]
    added = [(i, r) for i, r in styles if i in new_records]
    for j in (j for j in new_records if result[j].type == biff.STYLE and biff.builtin_style(result[j].body) != 8):
        found.append("new STYLE at output 0x%X is not the built-in Hyperlink style" % result[j].offset)
    style_xf = style_font = None
    if len(styles) > 1:
        found.append("the output holds %d Hyperlink styles" % len(styles))
    if styles:
        style_xf = biff.style_xf(styles[0][1].body)
        if style_xf >= len(result_xfs):
            found.append("the Hyperlink STYLE names XF %d of %d" % (style_xf, len(result_xfs)))
            style_xf = None
        else:
            style_font = biff.xf_font(result_xfs[style_xf])
    if added and style_xf is not None:
        j, record = added[0]
        if record.body != biff.hyperlink_style(style_xf):
            found.append("new Hyperlink STYLE is %s, not %s" % (record.body.hex(" "),
                                                                biff.hyperlink_style(style_xf).hex(" ")))
        if style_xf < len(source_xfs):
            found.append("new Hyperlink STYLE uses the input's XF %d" % style_xf)
        elif result_xfs[style_xf] != biff.hyperlink_style_xf(style_font):
            found.append("Hyperlink style XF %d is %s, not Excel's %s" % (
                style_xf, result_xfs[style_xf].hex(" "), biff.hyperlink_style_xf(style_font).hex(" ")))
        font_index = biff.font_record_index(style_font)
        wanted_font = biff.hyperlink_font(source_fonts[0].body)
        if font_index >= len(result_fonts) or result_fonts[font_index] != wanted_font:
            found.append("Hyperlink font %d is not the Normal font underlined in colour 12" % style_font)
        if biff.in_globals(source, biff.STYLEEXT):
            if j + 1 not in new_records or result[j + 1].type != biff.STYLEEXT:
                found.append("new Hyperlink STYLE is not followed by its STYLEEXT")
            elif result[j + 1].body != biff.HYPERLINK_STYLEEXT:
                found.append("new STYLEEXT is %s, not Excel's" % result[j + 1].body.hex(" "))
    for j in (j for j in new_records if result[j].type == biff.STYLEEXT):
        if not added or j != added[0][0] + 1 or not biff.in_globals(source, biff.STYLEEXT):
            found.append("new STYLEEXT at output 0x%X does not belong to a new Hyperlink STYLE" % result[j].offset)

    new_fonts = [j for j in new_records if result[j].type == biff.FONT]
    if new_fonts:
        if len(new_fonts) > 1:
            found.append("%d new FONT records, the Hyperlink style needs one" % len(new_fonts))
        if not added or style_font is None or biff.font_record_index(style_font) < len(source_fonts):
            found.append("a new FONT that no new Hyperlink style uses")
        if len(result_fonts) > FONT_LIMIT:
            found.append("%d FONT records, more than Excel's %d" % (len(result_fonts), FONT_LIMIT))

    # Link cells: only their ixfe changed, to an XF derived from the old one.
    used_new_xfs = set()
    relinked = set()
    for i, j in aligned.partner.items():
        old, new = source[i], result[j]
        if old.body == new.body or old.type not in biff.LINKABLE_CELLS:
            continue
        for row, column, at in biff.cells(old):
            before, after = biff.ixfe_at(old, at), biff.ixfe_at(new, at)
            if before == after:
                continue
            where = "%s!%s" % (sheet_names.get(old.substream, old.substream), biff.cell_name(row, column))
            relinked.add((old.substream, row, column))
            summary.relinked += 1
            used_new_xfs.add(after)
            if style_xf is None:
                found.append("%s changed its XF, but the output has no Hyperlink style" % where)
            elif before >= len(source_xfs) or after >= len(result_xfs):
                found.append("%s changed its XF from %d to %d, beyond the XF table" % (where, before, after))
            elif result_xfs[after] != biff.link_xf(source_xfs[before], style_font, style_xf):
                found.append("%s: XF %d is not XF %d with the Hyperlink style's font and parent" % (
                    where, after, before))

    new_xf_indexes = range(len(source_xfs), len(result_xfs))
    seen = {}
    for index in new_xf_indexes:
        body = result_xfs[index]
        if body in seen:
            found.append("new XF %d repeats new XF %d" % (index, seen[body]))
        seen.setdefault(body, index)
        if index != style_xf and body in source_xfs:
            found.append("new XF %d repeats the input's XF %d" % (index, source_xfs.index(body)))
        if index != style_xf and index not in used_new_xfs:
            found.append("new XF %d is used by no link cell" % index)
    if len(new_xf_indexes) and len(result_xfs) > XF_LIMIT:
        found.append("%d XF records, more than Excel 97-2003's %d" % (len(result_xfs), XF_LIMIT))

    found += _hlink_problems(source, result, worksheets, new_hlinks, relinked, summary, sheet_names,
                             (style_xf, style_font, len(result_xfs), len(result_fonts)))
    return found, summary


def _hlink_problems(source, result, worksheets, new_hlinks, relinked, summary, sheet_names, look):
    found = []
    style_xf, style_font, xf_count, font_count = look
    room = xf_count < XF_LIMIT if style_xf is not None else (font_count < FONT_LIMIT and xf_count + 2 <= XF_LIMIT)
    result_xfs = [r.body for r in biff.in_globals(result, biff.XF)]
    existing = {}
    for record in source:
        if record.type == biff.HLINK and record.depth == 1:
            existing.setdefault(record.substream, []).append(biff.hlink_ref(record.body))
    result_cells = {}
    for record in result:
        if record.depth == 1:
            for row, column, at in biff.cells(record):
                result_cells[(record.substream, row, column)] = (record.type, biff.ixfe_at(record, at))
    taken = set()
    per_sheet = Counter()
    for number, record in new_hlinks:
        per_sheet[number] += 1
        try:
            link = hlink.parse(record.body)
        except hlink.HlinkError as error:
            found.append("new HLINK at output 0x%X is malformed: %s" % (record.offset, error))
            continue
        row, column = link.ref[0], link.ref[2]
        where = "%s!%s" % (sheet_names.get(number, number), biff.cell_name(row, column))
        if len(record.body) > biff.BODY_LIMIT:
            found.append("HLINK of %s has %d bytes, more than %d" % (where, len(record.body), biff.BODY_LIMIT))
        found += ["HLINK of %s %s" % (where, problem) for problem in hlink.converter_problems(link)]
        if number in worksheets and protected(source, *worksheets[number]):
            found.append("%s got a link on a protected sheet" % where)
        if any(r1 <= row <= r2 and c1 <= column <= c2 for r1, r2, c1, c2 in existing.get(number, [])):
            found.append("%s got a second link; it already had one" % where)
        if (number, row, column) in taken:
            found.append("%s got two new links" % where)
        taken.add((number, row, column))
        cell = result_cells.get((number, row, column))
        if cell is None or cell[0] not in biff.LINKABLE_CELLS:
            found.append("%s got a link but holds no text cell" % where)
            continue
        if (number, row, column) in relinked:
            continue
        xf = result_xfs[cell[1]] if cell[1] < len(result_xfs) else None
        if xf is not None and style_xf is not None and biff.xf_font(xf) == style_font and \
                biff.xf_parent(xf) == style_xf:
            continue
        summary.without_look += 1
        if room:
            found.append("%s got a link without the Hyperlink format, though formats were left" % where)
    for number, count in per_sheet.items():
        total = count + len(existing.get(number, []))
        if total > LINKS_PER_SHEET:
            found.append("%s holds %d links, more than %d" % (sheet_names.get(number, number), total,
                                                             LINKS_PER_SHEET))
    for number, row, column in relinked - taken:
        found.append("%s!%s changed its XF but got no new link" % (sheet_names.get(number, number),
                                                                  biff.cell_name(row, column)))
    return found


def xfcrc_problems(source, result):
    """XFCRC follows the XFs when it matched the input's, and stays as it was when it was already stale."""
    found = []
    for old, new in zip(biff.in_globals(source, biff.XFCRC), biff.in_globals(result, biff.XFCRC)):
        source_xfs = [r.body for r in biff.in_globals(source, biff.XF)]
        result_xfs = [r.body for r in biff.in_globals(result, biff.XF)]
        if biff.xfcrc_fields(old.body) == (len(source_xfs), biff.mso_crc32(b"".join(source_xfs))):
            wanted = (len(result_xfs), biff.mso_crc32(b"".join(result_xfs)))
            if biff.xfcrc_fields(new.body) != wanted:
                found.append("XFCRC holds %d XFs, checksum 0x%08X; the output's XFs give %d, 0x%08X" % (
                    biff.xfcrc_fields(new.body) + wanted))
        elif new.body != old.body:
            found.append("XFCRC changed, though it did not match the input's XFs")
    return found
