"""Compares an .xlsb workbook with the converter's output of it, part by part and record by record.

compare_xlsb.py INPUT.xlsb OUTPUT.xlsb [--links LINKS.json]

Allowed differences, all others are reported: in each worksheet part, new BrtHLink records (one cell each, after
the sheet's last BrtHLink or, without one, before the first record that follows the hyperlinks) and the 3 style
bytes of the cells that got one, nothing before BrtEndSheetData moved; in the worksheet's .rels part (created when
missing), new external hyperlink relationships numbered on from the highest rIdN; in styles.bin, the Hyperlink
style (its font, style XF and BrtStyle) added once when missing or its last copy made visible, new cell XFs that
give link cells the Hyperlink look, and the counts of their blocks; in [Content_Types].xml, a Default for .rels
when a rels part was created and none was there. Every other part is byte-identical, every part parses to its end
with its blocks balanced, and the binary index still points at cell records.
Prints "ok: ..." with what was added, or one line per problem (exit status 1). With --links, the new links
([sheet, cell, target, location]) go into LINKS.json under the output's file name, the shape
check_xlsb_links.py reads, so that SheetJS and LibreOffice can be asked whether they see them.
"""
import json
import re
import struct
import sys
from pathlib import Path
from xml.etree import ElementTree

import xlsb

MAX_CELL_XFS = 64000
COUNTED_BLOCKS = {xlsb.BEGIN_FONTS: xlsb.FONT, 0x25B: xlsb.FILL, 0x265: xlsb.BORDER, xlsb.BEGIN_STYLE_XFS: xlsb.XF,
                  xlsb.BEGIN_CELL_XFS: xlsb.XF, xlsb.BEGIN_STYLES: xlsb.STYLE, xlsb.BEGIN_FMTS: xlsb.FMT}


class Alignment:
    def __init__(self):
        self.partner = {}   # input index -> output index
        self.inserted = []  # (gap, output index): inserted before input record `gap`
        self.problems = []


def align(source, result, fits, insertable, part):
    """Pairs each input record with the output record that stands for it; other output records are insertions,
    which must be of an insertable type."""
    aligned, i, j = Alignment(), 0, 0

    def after_insertions(i, j):
        k = j
        while k < len(result) and not fits(source[i], result[k]):
            if result[k].type not in insertable:
                return None
            k += 1
        return k if k < len(result) else None

    while i < len(source) or j < len(result):
        if i == len(source):
            if result[j].type not in insertable:
                aligned.problems.append("in part '%s', an unexpected %r follows the input's last record" % (
                    part, result[j]))
            aligned.inserted.append((i, j))
            j += 1
            continue
        if j == len(result):
            aligned.problems.append("in part '%s', %r is missing from the output" % (part, source[i]))
            i += 1
            continue
        k = after_insertions(i, j)
        if k is not None:
            aligned.inserted.extend((i, n) for n in range(j, k))
            aligned.partner[i] = k
            i, j = i + 1, k + 1
        elif j + 1 < len(result) and fits(source[i], result[j + 1]):
            aligned.problems.append("in part '%s', an unexpected %r of the output precedes input %r" % (
                part, result[j], source[i]))
            j += 1
        elif i + 1 < len(source) and after_insertions(i + 1, j) is not None:
            aligned.problems.append("in part '%s', %r is missing from the output" % (part, source[i]))
            i += 1
        else:
            aligned.problems.append("in part '%s', %r %s" % (part, source[i], difference(source[i], result[j])))
            aligned.partner[i] = j
            i, j = i + 1, j + 1
    return aligned


def difference(a, b):
    if a.type != b.type:
        return "became %r" % b
    if len(a.body) != len(b.body):
        return "changed size from %d to %d bytes" % (len(a.body), len(b.body))
    first = next(k for k in range(len(a.body)) if a.body[k] != b.body[k])
    return "changed at body byte %d" % first


def first_difference(a, b):
    return next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))


# -- worksheets ----------------------------------------------------------------------------------------------

def cell_fits(a, b):
    """b stands for a: the same bytes, or a cell record with only its style bytes changed."""
    if a.type != b.type or len(a.body) != len(b.body) or a.header != b.header:
        return False
    if a.body == b.body:
        return True
    if a.type not in xlsb.CELLS:
        return False
    at = xlsb.style_offset(a.type)
    return a.body[:at] == b.body[:at] and a.body[at + 3:] == b.body[at + 3:]


class SheetResult:
    def __init__(self):
        self.new_links = []   # Hyperlink records added
        self.restyled = {}    # (row, column) -> (old xf, new xf)
        self.link_cells = {}  # (row, column) -> Cell of the input that got a new link


def sheet_problems(name, source, result, book, result_book, part):
    """Problems of one worksheet part, and what it gained."""
    problems, gained = [], SheetResult()
    aligned = align(source, result, cell_fits, (xlsb.HLINK,), part)
    problems += aligned.problems
    problems += ["in part '%s', the block of %r never ends" % (part, r) for r in xlsb.unbalanced(result)]
    end = next((i for i, r in enumerate(source) if r.type == xlsb.END_SHEET_DATA), len(source))
    for i, j in sorted(aligned.partner.items()):
        if i <= end and source[i].offset != result[j].offset:
            problems.append("in part '%s', %r moved to byte %d: nothing before the end of the sheet data may "
                            "change size" % (part, source[i], result[j].offset))
            break
    gaps = sorted({gap for gap, _ in aligned.inserted})
    expected_gap = xlsb.hyperlink_gap(source)
    for gap in gaps:
        if gap != expected_gap:
            where = "the end of the part" if gap == len(source) else "input %r" % source[gap]
            problems.append("in part '%s', new BrtHLink records stand before %s, not where Excel puts "
                            "hyperlinks (%s)" % (part, where, "before input %r" % source[expected_gap]
                                                 if expected_gap is not None else "nowhere: no sheet data"))
    existing = xlsb.hyperlinks(source)
    source_cells = {(c.row, c.column): c for c in xlsb.cells(source)}
    result_records = {j: i for i, j in aligned.partner.items()}
    for _, j in aligned.inserted:
        try:
            link = xlsb.Hyperlink(j, result[j])
        except xlsb.XlsbError as error:
            problems.append("in part '%s', the new %r cannot be read: %s" % (part, result[j], error))
            continue
        where = "on sheet '%s', the new BrtHLink at byte %d" % (name, result[j].offset)
        if (link.first_row, link.first_column) != (link.last_row, link.last_column):
            problems.append("%s covers a range (%s), not one cell" % (where, link.ref))
        key = (link.first_row, link.first_column)
        if link.trailing:
            problems.append("%s has %d bytes after its fields" % (where, link.trailing))
        if key not in source_cells or source_cells[key].kind == "blank":
            problems.append("%s links %s, which holds no value" % (where, link.ref))
        elif key in gained.link_cells:
            problems.append("on sheet '%s', %s got two new links" % (name, link.ref))
        elif any(old.covers(*key) for old in existing):
            problems.append("on sheet '%s', %s got a second link; it already had one" % (name, link.ref))
        else:
            gained.link_cells[key] = source_cells[key]
        if link.tooltip:
            problems.append("%s has a tooltip %r" % (where, link.tooltip))
        # As in .xlsx, Excel names the text shown only where the cell holds something other than that text.
        if link.display and (key not in source_cells or source_cells[key].kind in ("string", "isst")):
            problems.append("%s has a display text %r on a string cell" % (where, link.display))
        gained.new_links.append(link)
    locked, allowed = xlsb.protection(source)
    if gained.new_links and locked and not allowed:
        problems.append("on sheet '%s', links were added though the sheet is protected and does not allow "
                        "inserting hyperlinks" % name)
    total = len(xlsb.hyperlinks(result))
    if gained.new_links and total > xlsb.MAX_LINKS:
        problems.append("on sheet '%s', %d hyperlinks: more than Excel's %d" % (name, total, xlsb.MAX_LINKS))
    by_index = {c.index: c for c in source_cells.values()}
    for j, i in result_records.items():
        old, new = source[i], result[j]
        if old.type in xlsb.CELLS and old.body != new.body:
            cell = by_index[i]
            key = (cell.row, cell.column)
            gained.restyled[key] = (cell.style, xlsb.cell_style(new))
            if key not in gained.link_cells:
                problems.append("on sheet '%s', %s changed its cell format (%d to %d) but got no new link" % (
                    name, cell.name, cell.style, xlsb.cell_style(new)))
    return problems, gained


def relationship_problems(name, part, source_package, result_package, gained, new_rels_parts):
    """The sheet's relationships: the old ones kept, one new external hyperlink for each new link."""
    problems = []
    rels_part = xlsb.rels_name(part)
    before = source_package.relationships(part)
    try:
        after = result_package.relationships(part)
    except ElementTree.ParseError as error:
        return ["the part '%s' is not well-formed XML: %s" % (rels_part, error)]
    if not gained.new_links:
        return problems
    if not source_package.has(rels_part):
        new_rels_parts.append(rels_part)
    old = {r.id: r for r in before}
    new = {r.id: r for r in after}
    for rel_id, rel in old.items():
        if rel_id not in new or new[rel_id].key() != rel.key():
            problems.append("in part '%s', the relationship %s changed or is gone" % (rels_part, rel_id))
    numbers = [int(m.group(1)) for m in (re.fullmatch(r"rId(\d+)", i) for i in old) if m]
    first = max(numbers, default=0) + 1
    added = [r for r in after if r.id not in old]
    wanted = ["rId%d" % n for n in range(first, first + len(gained.new_links))]
    if sorted(r.id for r in added) != sorted(wanted):
        problems.append("in part '%s', the new relationships are %s, not %s..%s" % (
            rels_part, ", ".join(r.id for r in added) or "none", wanted[0], wanted[-1]))
    used = {}
    for link in gained.new_links:
        used.setdefault(link.rel_id, []).append(link)
    for rel in added:
        if rel.type != xlsb.HYPERLINK_REL or rel.mode != "External" or not rel.target:
            problems.append("in part '%s', the new relationship %s is not an external hyperlink (%s, %s)" % (
                rels_part, rel.id, rel.type, rel.mode))
        if len(used.get(rel.id, [])) != 1:
            problems.append("in part '%s', the new relationship %s is used by %d new links" % (
                rels_part, rel.id, len(used.get(rel.id, []))))
    added_ids = {r.id for r in added}
    for rel_id, links in used.items():
        if rel_id not in added_ids:
            problems.append("on sheet '%s', the new link on %s names the relationship %r, which is no new one" % (
                name, links[0].ref, rel_id))
    return problems


# -- styles ------------------------------------------------------------------------------------------------

def style_fits(a, b):
    if a.type != b.type or len(a.body) != len(b.body) or a.header != b.header:
        return False
    if a.body == b.body:
        return True
    if a.type in COUNTED_BLOCKS:
        return a.body[4:] == b.body[4:]
    if a.type == xlsb.STYLE:  # only the hidden bit may go
        grbit_a, grbit_b = (struct.unpack_from("<H", r.body, 4)[0] for r in (a, b))
        return a.body[:4] == b.body[:4] and a.body[6:] == b.body[6:] and grbit_b == grbit_a & ~xlsb.STYLE_HIDDEN
    return False


def style_problems(part, source_records, result_records, gained_all, hlink_rgb):
    """Problems of the styles part, and a description of what changed."""
    problems = []
    aligned = align(source_records, result_records, style_fits, (xlsb.FONT, xlsb.XF, xlsb.STYLE), part)
    problems += aligned.problems
    problems += ["in part '%s', the block of %r never ends" % (part, r) for r in xlsb.unbalanced(result_records)]
    source, result = xlsb.Styles(source_records), xlsb.Styles(result_records)
    restyled = [(sheet, key, old, new) for sheet, gained in gained_all for key, (old, new) in gained.restyled.items()]
    link_count = sum(len(g.new_links) for _, g in gained_all)
    if not link_count:
        if source_records and xlsb.serialize(source_records) != xlsb.serialize(result_records):
            problems.append("in part '%s', styles changed though no link was added" % part)
        return problems, "styles unchanged"

    def last_of(indexes):
        return indexes[-1] + 1 if indexes else None

    inserted = {}
    for gap, j in aligned.inserted:
        record = result_records[j]
        kind = "font" if record.type == xlsb.FONT else "style" if record.type == xlsb.STYLE else (
            "style XF" if xlsb.BEGIN_STYLE_XFS in record.blocks else "cell XF" if xlsb.BEGIN_CELL_XFS in record.blocks
            else "XF")
        inserted.setdefault(kind, []).append((gap, j))
    places = {"font": last_of(source.fonts), "style XF": last_of(source.style_xfs),
              "cell XF": last_of(source.cell_xfs), "style": last_of(source.styles)}
    for kind, entries in inserted.items():
        for gap, j in entries:
            if places.get(kind) != gap:
                problems.append("in part '%s', the new %s %r is not right after the last of its kind" % (
                    part, kind, result_records[j]))
    had_style = source.hyperlink_style()
    added_style = any(kind in inserted for kind in ("font", "style XF", "style"))
    description = []
    if had_style is not None:
        if added_style:
            problems.append("in part '%s', a Hyperlink style was added though the input had one" % part)
        style_index = aligned.partner.get(had_style)
        description.append("Hyperlink style reused")
    else:
        counts = [len(inserted.get(kind, [])) for kind in ("font", "style XF", "style")]
        if counts != [1, 1, 1] and (restyled or any(counts)):
            problems.append("in part '%s', the Hyperlink style was added as %d fonts, %d style XFs and %d styles, "
                            "not one of each" % (part, *counts))
        style_index = inserted["style"][0][1] if "style" in inserted else None
        description.append("Hyperlink style added")
    if style_index is None or result.hyperlink_style() != style_index:
        if restyled:
            problems.append("in part '%s', the output has no Hyperlink style the links can use" % part)
        style_xf = link_font_index = None
    else:
        style_body = result_records[style_index].body
        grbit = struct.unpack_from("<H", style_body, 4)[0]
        if restyled and grbit & xlsb.STYLE_HIDDEN:
            problems.append("in part '%s', the Hyperlink style the links use is still hidden" % part)
        style_xf = struct.unpack_from("<I", style_body)[0]
        if style_xf >= len(result.style_xfs):
            problems.append("in part '%s', the Hyperlink style names style XF %d of %d" % (
                part, style_xf, len(result.style_xfs)))
            style_xf = link_font_index = None
        else:
            link_font_index = xlsb.xf_fields(result.body(result.style_xfs, style_xf))[2]
    if had_style is None and style_xf is not None and link_font_index is not None:
        font0 = result.body(result.fonts, 0)
        wanted_font = xlsb.link_font(font0, hlink_rgb or "0000FF")
        if link_font_index >= len(result.fonts) or result.body(result.fonts, link_font_index) != wanted_font:
            problems.append("in part '%s', the added Hyperlink font is not Excel's (font 0 underlined in theme "
                            "colour 10, %s)" % (part, hlink_rgb or "0000FF"))
        if result.body(result.style_xfs, style_xf) != xlsb.hyperlink_style_xf(link_font_index):
            problems.append("in part '%s', the added Hyperlink style XF is not Excel's" % part)
        if result_records[style_index].body != xlsb.hyperlink_style(style_xf):
            problems.append("in part '%s', the added BrtStyle is not Excel's built-in Hyperlink style" % part)
    # Block counts: where the input's matched its records, the output's must too.
    for begin_type, child in COUNTED_BLOCKS.items():
        for records, label in ((source_records, "input"), (result_records, "output")):
            if label == "output" and not counts_match(source_records, begin_type, child):
                continue
            if not counts_match(records, begin_type, child):
                problems.append("in part '%s', the %s's %s counts %s records but holds %d" % (
                    part, label, xlsb.name(begin_type), count_of(records, begin_type), held(records, begin_type,
                                                                                            child)))
    # Cell XFs: each new one unique, and each restyled cell in the look derived from its old format.
    new_cell_xfs = [j for _, j in inserted.get("cell XF", [])]
    known = {}
    for i in source.cell_xfs:
        known.setdefault(source_records[i].body, i)
    for j in new_cell_xfs:
        body = result_records[j].body
        if body in known:
            problems.append("in part '%s', the new cell XF %r repeats an XF the workbook holds" % (
                part, result_records[j]))
        known.setdefault(body, j)
    without_look = 0
    for sheet, (row, column), old, new in restyled:
        if new >= len(result.cell_xfs):
            problems.append("on sheet '%s', %s uses cell format %d, but the styles part holds %d" % (
                sheet, xlsb.cell_name(row, column), new, len(result.cell_xfs)))
            continue
        if style_xf is None or old >= len(source.cell_xfs):
            continue
        wanted = xlsb.link_xf(source.body(source.cell_xfs, old), style_xf, link_font_index)
        if result.body(result.cell_xfs, new) != wanted:
            problems.append("on sheet '%s', %s got cell format %d, which is not format %d in the Hyperlink look" % (
                sheet, xlsb.cell_name(row, column), new, old))
    for sheet, gained in gained_all:
        for key, cell in gained.link_cells.items():
            if key in gained.restyled or cell.style >= len(source.cell_xfs):
                continue
            if style_xf is not None and xlsb.link_xf(source.body(source.cell_xfs, cell.style), style_xf,
                                                     link_font_index) == source.body(source.cell_xfs, cell.style):
                continue  # its format has the look already
            if len(source.cell_xfs) < MAX_CELL_XFS:
                problems.append("on sheet '%s', %s got a link without the Hyperlink look, though cell formats "
                                "were left" % (sheet, cell.name))
            without_look += 1
    description.append("%d cell XFs appended" % len(new_cell_xfs))
    if without_look:
        description.append("%d new links without the look" % without_look)
    return problems, ", ".join(description)


def count_of(records, begin_type):
    record = next((r for r in records if r.type == begin_type), None)
    return None if record is None else struct.unpack_from("<I", record.body)[0]


def held(records, begin_type, child):
    return sum(1 for r in records if r.type == child and r.blocks[-1:] == (begin_type,))


def counts_match(records, begin_type, child):
    count = count_of(records, begin_type)
    return count is None or count == held(records, begin_type, child)


# -- the package ---------------------------------------------------------------------------------------------

def content_type_problems(source, result, new_rels_parts):
    before, after = source.read("[Content_Types].xml"), result.read("[Content_Types].xml")
    if before == after:
        return []
    defaults_before, overrides_before = source.content_types()
    defaults_after, overrides_after = result.content_types()
    wanted = dict(defaults_before)
    if new_rels_parts and "rels" not in defaults_before:
        wanted["rels"] = xlsb.RELS_TYPE
    if defaults_after != wanted or overrides_after != overrides_before:
        return ["[Content_Types].xml changed beyond a Default for .rels where a rels part was created"]
    root_before, root_after = (ElementTree.fromstring(x) for x in (before, after))
    kept = [e for e in root_after if not (e.tag.endswith("Default") and e.get("Extension").lower() == "rels"
                                          and "rels" not in defaults_before)]
    if [(e.tag, e.attrib) for e in kept] != [(e.tag, e.attrib) for e in root_before]:
        return ["[Content_Types].xml: its entries changed order"]
    return []


def index_problems(book, result_records, sheet, source_records):
    """The binary index still points at BrtBeginSheetData or row headers and at cell records."""
    if not sheet.index_part or not book.package.has(sheet.index_part):
        return []
    try:
        offsets = xlsb.index_offsets(book.parse(sheet.index_part))
    except (xlsb.XlsbError, struct.error) as error:
        return ["the binary index '%s' cannot be read: %s" % (sheet.index_part, error)]
    problems = []
    for records, label in ((source_records, "input"), (result_records, "output")):
        starts = {r.offset: r for r in records}
        bad = [(row, base, offset) for row, base, offset in offsets
               if getattr(starts.get(base), "type", None) not in (xlsb.BEGIN_SHEET_DATA, xlsb.ROW_HDR) or
               getattr(starts.get(base + offset), "type", None) not in xlsb.CELLS | {0x800}]
        if bad:
            row, base, offset = bad[0]
            problems.append("in the %s, the binary index '%s' points at byte %d for row %d, where no cell record "
                            "starts (%d such entries)" % (label, sheet.index_part, base + offset, row + 1, len(bad)))
            break  # a stale index of the input is reported once, not blamed on the output
    return problems


def compare(input_path, output_path):
    """(problems, summary line or None, [(sheet name, what it gained)])."""
    books = []
    for label, path in (("input", input_path), ("output", output_path)):
        try:
            books.append(xlsb.Workbook(path))
        except (xlsb.XlsbError, ElementTree.ParseError, KeyError, StopIteration) as error:
            return ["%s: %s" % (label, error)], None, []
    source, result = books
    problems = []
    names_before, names_after = source.package.names, result.package.names
    missing = [n for n in names_before if n not in result.package.parts]
    problems += ["the part '%s' is missing from the output" % n for n in missing]
    if [n for n in names_after if n in source.package.parts] != [n for n in names_before if n not in missing]:
        problems.append("the output holds the input's parts in another order")
    worksheets = source.worksheets()
    named = {s.part for s in worksheets} | {xlsb.rels_name(s.part) for s in worksheets} | {"[Content_Types].xml"}
    if source.styles_part:
        named.add(source.styles_part)
    for part in names_before:
        if part not in named and part in result.package.parts and \
                source.package.read(part) != result.package.read(part):
            problems.append("the part '%s' differs from the input's at byte %d" % (
                part, first_difference(source.package.read(part), result.package.read(part))))
    gained_all, new_rels_parts = [], []
    for sheet in worksheets:
        try:
            before = source.parse(sheet.part)
            after = result.parse(sheet.part)
        except xlsb.XlsbError as error:
            problems.append(str(error))
            continue
        try:
            found, gained = sheet_problems(sheet.name, before, after, source, result, sheet.part)
        except xlsb.XlsbError as error:
            problems.append("in part '%s', %s" % (sheet.part, error))
            continue
        problems += found
        problems += relationship_problems(sheet.name, sheet.part, source.package, result.package, gained,
                                          new_rels_parts)
        problems += index_problems(result, after, sheet, before)
        gained_all.append((sheet.name, gained))
    allowed_new = set(new_rels_parts)
    problems += ["the output holds a part the input had not: '%s'" % n for n in names_after
                 if n not in source.package.parts and n not in allowed_new]
    problems += content_type_problems(source.package, result.package, new_rels_parts)
    styles_line = "no styles part"
    if source.styles_part:
        try:
            found, styles_line = style_problems(source.styles_part, source.parse(source.styles_part),
                                                result.parse(source.styles_part),
                                                gained_all, source.hlink_rgb())
            problems += found
        except xlsb.XlsbError as error:
            problems.append(str(error))
    links = sum(len(g.new_links) for _, g in gained_all)
    sheets = sum(1 for _, g in gained_all if g.new_links)
    restyled = sum(len(g.restyled) for _, g in gained_all)
    line = "%d links added on %d sheets, %d cells restyled; %s" % (links, sheets, restyled, styles_line)
    if new_rels_parts:
        line += "; created %s" % ", ".join(new_rels_parts)
    return problems, line, gained_all


def new_links(output_path, gained_all):
    """[sheet, cell, target, location] of every new link, the target read from the output's relationships."""
    result = xlsb.Workbook(output_path)
    parts = {sheet.name: sheet.part for sheet in result.worksheets()}
    found = []
    for name, gained in gained_all:
        targets = {r.id: r.target for r in result.package.relationships(parts[name])}
        for link in gained.new_links:
            found.append([name, link.ref, targets.get(link.rel_id), link.location or None])
    return found


def main(argv):
    links_file = None
    if len(argv) == 5 and argv[3] == "--links":
        links_file, argv = argv[4], argv[:3]
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    problems, line, gained_all = compare(argv[1], argv[2])
    if problems:
        print("\n".join(problems))
        return 1
    if links_file:
        recorded = json.loads(Path(links_file).read_text()) if Path(links_file).exists() else {}
        recorded[Path(argv[2]).name] = new_links(argv[2], gained_all)
        Path(links_file).write_text(json.dumps(recorded, indent=1, ensure_ascii=False))
    print("ok: " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
