"""Tests of the .xlsb tools: the writer lays workbooks out as Excel does and SheetJS reads back what it wrote; the
comparer accepts each reference workbook against itself and against a correctly linked copy, and catches each kind
of damage to such a copy; the links checker accepts the links that are there and reports the ones that are not;
the malformed folder is what its generator writes.

usage: test_xlsb_tools.py [TEST ...]   (unittest names; environment XLSB_REFERENCE: the reference folder, by
       default ../shared/xlsb-reference beside the checkout)
"""
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import check_xlsb_links  # noqa: E402
import compare_xlsb  # noqa: E402
import xlsb  # noqa: E402
import xlsb_stand_in  # noqa: E402
from xlsb_writer import (Blank, Book, Error, Formula, Inline, Phonetic, Real, Rich, RichString,  # noqa: E402
                         Short)

REFERENCE = Path(os.environ.get("XLSB_REFERENCE", HERE.parents[2] / "shared" / "xlsb-reference"))
REFUSED = {"encrypted-agile-aes256.xlsb": "the zip package cannot be read",
           "excel2007-prerelease-bundlesh-layout.xlsb": "is not laid out as Excel 2007 and later write it"}


def run_tool(*arguments):
    run = subprocess.run(["/usr/bin/python3", str(HERE / arguments[0])] + [str(a) for a in arguments[1:]],
                         capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def references():
    return sorted(p for p in REFERENCE.glob("*.xlsb") if p.name not in REFUSED)


def source_book(path, hyperlink_styles=0, hidden_styles=False):
    """Two worksheets: link texts, a bold cell, a number, an existing link and a range link; a protected sheet."""
    book = Book(hyperlink_styles=hyperlink_styles, hidden_styles=hidden_styles)
    sheet = book.sheet("Links")
    sheet.cell("A1", "http://a.example/")
    sheet.cell("C1", "http://old.example/")
    sheet.link("C1", "http://old.example/")
    sheet.cell("D1", "www.d1.example")
    sheet.cell("A2", Inline("www.b.example"))
    sheet.cell("D2", "www.d2.example")
    sheet.link("D1:D2", "http://range.example/")
    sheet.cell("A3", "plain text", bold=True)
    sheet.cell("B3", 4)
    book.sheet("Locked", protection={}).cell("A1", "http://locked.example/")
    book.save(path)


GOOD_LINKS = [("Links", "A1", "http://a.example/"), ("Links", "A2", "http://www.b.example#top")]


class Workdir(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="xlsb-tools-"))

    def tearDown(self):
        shutil.rmtree(self.work)


# Every cell kind the writer writes: (cell, value, number format, SheetJS's type and text, our reader's kind,
# LibreOffice's value).
KINDS = [
    ("A1", "http://isst.example/", None, ["s", "http://isst.example/"], "isst", "http://isst.example/"),
    ("A2", Rich("Bold www.rich.example", 0, 4), None, ["s", "Bold www.rich.example"], "isst",
     "Bold www.rich.example"),
    ("A3", Phonetic("東京", "トウキョウ"), None, ["s", "東京"], "isst", "東京"),
    ("A4", Inline("www.inline.example"), None, ["s", "www.inline.example"], "string", "www.inline.example"),
    ("A5", RichString("http://rstring.example/"), None, ["s", "http://rstring.example/"], "string",
     "http://rstring.example/"),
    ("A6", Formula("http://formula.example/"), None, ["s", "http://formula.example/"], "formula-string",
     "http://formula.example/"),
    ("A7", Formula(42), '"id "0', ["n", "id 42"], "formula-number", 42),
    ("A8", Formula(True), None, ["b", "TRUE"], "formula-bool", True),
    ("A9", Formula(Error("#DIV/0!")), None, ["e", "#DIV/0!"], "formula-error", "#DIV/0!"),
    ("A10", 7, '"www.example.com/item/"0', ["n", "www.example.com/item/7"], "number", 7),
    ("A11", -123456789, None, ["n", "-123456789"], "number", -123456789),
    ("A12", 0.1, None, ["n", "0.1"], "number", 0.1),
    ("A13", Real(2), "0.00", ["n", "2.00"], "number", 2),
    ("A14", 12.34, None, ["n", "12.34"], "number", 12.34),
    ("A15", False, None, ["b", "FALSE"], "bool", False),
    ("A16", Error("#N/A"), None, ["e", "#N/A"], "error", "#N/A"),
    ("A17", Blank(), None, ["z", None], "blank", None),
    ("A18", "lead", None, ["s", "lead"], "isst", "lead"),
    ("B18", Short("www.short.example"), None, ["s", "www.short.example"], "isst", "www.short.example"),
    ("C18", Short(Inline("short st")), None, ["s", "short st"], "string", "short st"),
    ("D18", Short(5), '"n"0', ["n", "n5"], "number", 5),
    ("E18", Short(0.1), None, ["n", "0.1"], "number", 0.1),
    ("F18", Short(True), None, ["b", "TRUE"], "bool", True),
    ("G18", Short(Error("#REF!")), None, ["e", "#REF!"], "error", "#REF!"),
    ("H18", Short(Blank()), None, ["z", None], "blank", None),
]


def kinds_book(folder):
    book = Book()
    sheet = book.sheet("Kinds")
    for ref, value, number_format, _, _, _ in KINDS:
        sheet.cell(ref, value, number_format=number_format)
    book.save(folder / "kinds.xlsb")
    return folder / "kinds.xlsb"


def record_types(data, part):
    return [xlsb.name(r.type) for r in xlsb.parse(data, part) if r.type not in xlsb.CELLS]


class Writer(Workdir):
    def test_parts_are_laid_out_as_excel_2016_lays_them_out(self):
        # Excel 2016's smallest workbook with a link, written again from a description: the same parts in the
        # same order, the same records in the same order.
        excel = xlsb.Package(REFERENCE / "excel2016-url-link-with-style.xlsb")
        book = Book(hyperlink_styles=1)
        sheet = book.sheet("Sheet1")
        sheet.cell("A1", "http://tika.apache.org", hyperlink_look=True)
        sheet.link("A1", "http://tika.apache.org/")
        ours = xlsb.Package(book.bytes())
        self.assertEqual(ours.names, excel.names)
        for part in ("xl/workbook.bin", "xl/worksheets/sheet1.bin", "xl/styles.bin", "xl/sharedStrings.bin",
                     "xl/worksheets/binaryIndex1.bin"):
            with self.subTest(part):
                self.assertEqual(record_types(ours.read(part), part), record_types(excel.read(part), part))
        # Byte for byte but for where the workbook was saved from, its window, build and calculation ids, and
        # the selected cell.
        for part in ("xl/worksheets/sheet1.bin", "xl/styles.bin", "xl/sharedStrings.bin",
                     "xl/worksheets/binaryIndex1.bin"):
            with self.subTest(part):
                self.assertEqual([r.bytes() for r in xlsb.parse(ours.read(part)) if r.type != 0x98],
                                 [r.bytes() for r in xlsb.parse(excel.read(part)) if r.type != 0x98])

    def test_sheetjs_and_our_reader_read_back_each_cell_kind(self):
        path = kinds_book(self.work)
        cells = check_xlsb_links.sheetjs([path])[str(path)]["sheets"][0]["cells"]
        workbook = xlsb.Workbook(path)
        ours = {c.name: c for c in xlsb.cells(workbook.parse(workbook.sheet("Kinds").part))}
        for ref, _, _, sheetjs, kind, _ in KINDS:
            with self.subTest(ref):
                self.assertEqual(cells[ref][:2], sheetjs)
                self.assertEqual(ours[ref].kind, kind)
        self.assertEqual(compare_xlsb.compare(path, path)[0], [])
        # The rich and the phonetic item as Excel lays them out (flags, runs, reading): the reader parses every
        # item of the reference workbooks so, and each to its record's end.
        strings = {s.text: s for s in workbook.shared_strings()}
        rich, phonetic = strings["Bold www.rich.example"], strings["東京"]
        self.assertEqual((rich.flags, rich.runs, rich.phonetic), (1, [(0, 1), (4, 0)], None))
        self.assertEqual((phonetic.flags, phonetic.runs, phonetic.phonetic), (2, [], "トウキョウ"))
        read = sum(len(xlsb.Workbook(p).shared_strings()) for p in references())
        self.assertGreater(read, 9000)

    def test_a_short_cell_never_starts_a_row(self):
        sheet = Book().sheet("Short")
        for ref in ("A1", "C1"):
            with self.subTest(ref), self.assertRaises(ValueError):
                sheet.cell(ref, Short("x"))


class ComparerOnReferences(Workdir):
    def test_each_workbook_equals_itself(self):
        for path in references():
            with self.subTest(path.name):
                self.assertEqual(compare_xlsb.compare(path, path)[:2],
                                 ([], "0 links added on 0 sheets, 0 cells restyled; styles unchanged"))

    def test_a_correctly_linked_copy_passes(self):
        linked = 0
        for path in references():
            cell = xlsb_stand_in.first_text_cell(path)
            if cell is None:
                continue
            with self.subTest(path.name):
                output = self.work / path.name
                xlsb_stand_in.link_cells(path, output, [cell + ("http://example.com/page#part",)])
                problems, line, _ = compare_xlsb.compare(path, output)
                self.assertEqual(problems, [])
                self.assertRegex(line, r"^1 links added on 1 sheets, 1 cells restyled; Hyperlink style (reused|added)")
                linked += 1
        self.assertGreaterEqual(linked, 10)

    def test_the_look_expected_is_excels(self):
        # Excel 2016's own Hyperlink font, style XF, style and link cell format are what the recipe derives from
        # font 0 and the cell's format; a format with its own font leaves the font to the style.
        book = xlsb.Workbook(REFERENCE / "excel2016-url-link-with-style.xlsb")
        styles = book.styles()
        self.assertEqual(xlsb.link_font(styles.body(styles.fonts, 0), book.hlink_rgb()), styles.body(styles.fonts, 1))
        self.assertEqual(xlsb.hyperlink_style_xf(1), styles.body(styles.style_xfs, 1))
        self.assertEqual(xlsb.hyperlink_style(1), styles.records[styles.hyperlink_style()].body)
        self.assertEqual(xlsb.link_xf(styles.body(styles.cell_xfs, 0), 1, 1), styles.body(styles.cell_xfs, 1))
        other = xlsb.Workbook(REFERENCE / "excel2016-link-comments-chart-vba.xlsb").styles()
        style_xf = struct.unpack_from("<I", other.records[other.hyperlink_style()].body)[0]
        font = xlsb.xf_fields(other.body(other.style_xfs, style_xf))[2]
        self.assertEqual(xlsb.link_xf(other.body(other.cell_xfs, 0), style_xf, font), other.body(other.cell_xfs, 6))
        own_font = bytes.fromhex("0000000002000000000000001010" "0300")
        self.assertEqual(xlsb.link_xf(own_font, 1, 1)[14], 0x01)

    def test_refused_references_are_reported(self):
        for name, message in REFUSED.items():
            with self.subTest(name):
                problems = compare_xlsb.compare(REFERENCE / name, REFERENCE / name)[0]
                self.assertIn(message, "\n".join(problems))

    def test_command_line(self):
        source = self.work / "in.xlsb"
        source_book(source)
        output = self.work / "out.xlsb"
        xlsb_stand_in.link_cells(source, output, GOOD_LINKS)
        self.assertEqual(run_tool("compare_xlsb.py", source, output), (0, (
            "ok: 2 links added on 1 sheets, 2 cells restyled; Hyperlink style added, 1 cell XFs appended\n")))
        status, report = run_tool("compare_xlsb.py", output, source)
        self.assertEqual(status, 1)
        self.assertGreater(len(report.splitlines()), 1)
        self.assertEqual(run_tool("compare_xlsb.py", source)[0], 2)


# -- damage done to a correctly linked copy --------------------------------------------------------------------

def sheet_records(linked, name="Links"):
    return linked.sheet_records(linked.book.sheet(name))


def new_links(linked, name="Links"):
    return [r for r in sheet_records(linked, name) if id(r) in linked.new and r.type == xlsb.HLINK]


def first(records, record_type):
    return next(r for r in records if r.type == record_type)


def move_new_links(where):
    """Moves the new links before the first record of a type (where), or right after BrtBeginSheetData."""
    def tamper(linked):
        records = sheet_records(linked)
        links = new_links(linked)
        for link in links:
            records.remove(link)
        anchor = records.index(first(records, where)) + (1 if where == xlsb.BEGIN_SHEET_DATA else 0)
        records[anchor:anchor] = links
    return tamper


def swap_after(record_type):
    def tamper(linked):
        records = sheet_records(linked)
        at = records.index(first(records, record_type))
        records[at], records[at + 1] = records[at + 1], records[at]
    return tamper


def drop(record_type, name="Links"):
    return lambda linked: sheet_records(linked, name).remove(first(sheet_records(linked, name), record_type))


def set_link(at, fmt, *values):
    """Rewrites bytes of the first new link (offsets into its body)."""
    def tamper(linked):
        link = new_links(linked)[0]
        body = bytearray(link.body)
        struct.pack_into(fmt, body, at, *values)
        link.body = bytes(body)
    return tamper


def relink(**fields):
    """Gives the first new link other fields."""
    def tamper(linked):
        link = new_links(linked)[0]
        old = xlsb.Hyperlink(0, link)
        values = dict(row=old.first_row, column=old.first_column, rel_id=old.rel_id, location=old.location,
                      tooltip=old.tooltip, display=old.display)
        values.update(fields)
        link.body = xlsb.hyperlink_body(**values)
    return tamper


def restyle(ref, xf):
    def tamper(linked):
        row, column = xlsb.cell_position(ref)
        cell = next(c for c in xlsb.cells(sheet_records(linked)) if (c.row, c.column) == (row, column))
        at = xlsb.style_offset(cell.record.type)
        cell.record.body = cell.record.body[:at] + struct.pack("<I", xf)[:3] + cell.record.body[at + 3:]
    return tamper


def set_cell_byte(ref, at, value):
    def tamper(linked):
        row, column = xlsb.cell_position(ref)
        cell = next(c for c in xlsb.cells(sheet_records(linked)) if (c.row, c.column) == (row, column))
        body = bytearray(cell.record.body)
        body[at] = value
        cell.record.body = bytes(body)
    return tamper


def grow_inline_text(linked):
    cell = first(sheet_records(linked), xlsb.CELL_ST)
    text = xlsb.read_wide(cell.body, 8)[0] + "x"
    cell.body = cell.body[:8] + xlsb.wide(text)
    cell.header = None


def grow_sheet_code_name(linked):
    record = first(sheet_records(linked), 0x93)
    record.body = record.body[:-4] + xlsb.wide("x")
    record.header = None


def styles_added(linked, record_type):
    return [r for r in linked.styles if id(r) in linked.new and r.type == record_type]


def set_style_count(begin, change):
    def tamper(linked):
        record = first(linked.styles, begin)
        record.body = struct.pack("<I", change(struct.unpack_from("<I", record.body)[0])) + record.body[4:]
    return tamper


def add_style_record(record_type, body_of):
    """Inserts another record of that type after the last one added, its body made from that one's."""
    def tamper(linked):
        last = styles_added(linked, record_type)[-1]
        linked.insert(linked.styles, linked.styles.index(last) + 1, xlsb.Record(record_type, body_of(last.body)))
    return tamper


def change_added_font(linked):
    font = styles_added(linked, xlsb.FONT)[0]
    font.body = font.body[:16] + b"\x00\x00\xFF" + font.body[19:]


def repeat_cell_xf_0(linked):
    styles = xlsb.Styles(linked.styles)
    linked.insert(linked.styles, styles.cell_xfs[-1] + 1, xlsb.Record(xlsb.XF, styles.body(styles.cell_xfs, 0)))
    xlsb_stand_in.add_to_count(linked.styles, xlsb.BEGIN_CELL_XFS, 1)


def add_hyperlink_style_again(linked):
    styles = xlsb.Styles(linked.styles)
    linked.insert(linked.styles, styles.styles[-1] + 1, xlsb.Record(xlsb.STYLE, xlsb.hyperlink_style(0)))
    xlsb_stand_in.add_to_count(linked.styles, xlsb.BEGIN_STYLES, 1)


def hide_style_again(linked):
    styles = xlsb.Styles(linked.styles)
    style = linked.styles[styles.hyperlink_style()]
    style.body = style.body[:4] + struct.pack("<H", 3) + style.body[6:]


# (name, source options, links, tamper of the Linked records or None, expected report text)
RECORD_DAMAGE = [
    ("a new link in the sheet data", {}, GOOD_LINKS, move_new_links(xlsb.BEGIN_SHEET_DATA),
     "not where Excel puts hyperlinks"),
    ("new links before the existing ones", {}, GOOD_LINKS, move_new_links(xlsb.HLINK),
     "not where Excel puts hyperlinks"),
    ("a shifted record", {}, GOOD_LINKS, swap_after(0x94), "BrtWsDim at byte 29 moved to byte 32"),
    ("a record left out", {}, GOOD_LINKS, drop(0x1DC), "BrtMargins at byte"),
    ("a block never ended", {}, GOOD_LINKS, drop(xlsb.END_SHEET), "the block of BrtBeginSheet at byte 0 never ends"),
    ("a link over a range", {}, GOOD_LINKS, set_link(4, "<I", 1), "covers a range (A1:A2), not one cell"),
    ("a link on an empty cell", {}, GOOD_LINKS, relink(row=9), "links A10, which holds no value"),
    ("a link with a tooltip", {}, GOOD_LINKS, relink(tooltip="tip"), "has a tooltip 'tip'"),
    ("a display text on a text cell", {}, [GOOD_LINKS[0] + ("http://a.example/",)], None,
     "has a display text 'http://a.example/' on a string cell"),
    ("a link naming another relationship", {}, GOOD_LINKS, relink(rel_id="rId1"),
     "names the relationship 'rId1', which is no new one"),
    ("a link on a linked cell", {}, [("Links", "C1", "http://new.example/")], None,
     "C1 got a second link; it already had one"),
    ("a link inside a range link", {}, [("Links", "D2", "http://new.example/")], None,
     "D2 got a second link; it already had one"),
    ("two links on one cell", {}, GOOD_LINKS + [GOOD_LINKS[0]], None, "A1 got two new links"),
    ("a link on a protected sheet", {}, [("Locked", "A1", "http://locked.example/")], None,
     "the sheet is protected and does not allow inserting hyperlinks"),
    ("another cell restyled", {}, GOOD_LINKS, restyle("B3", 1), "B3 changed its cell format (0 to 1)"),
    ("a link cell in another format", {}, GOOD_LINKS, restyle("A1", 1),
     "A1 got cell format 1, which is not format 0 in the Hyperlink look"),
    ("a link without the look", {}, GOOD_LINKS, restyle("A1", 0),
     "A1 got a link without the Hyperlink look, though cell formats were left"),
    ("a cell value", {}, GOOD_LINKS, set_cell_byte("A3", 8, 0), "BrtCellIsst at byte"),
    ("a record grown before the sheet data", {}, GOOD_LINKS, grow_sheet_code_name,
     "BrtWsDim at byte 29 moved to byte 31: nothing before the end of the sheet data may change size"),
    ("a cell grown: the binary index misses", {}, GOOD_LINKS, grow_inline_text,
     "in the output, the binary index 'xl/worksheets/binaryIndex1.bin' points at byte"),
    ("a second font", {}, GOOD_LINKS, add_style_record(xlsb.FONT, lambda body: body),
     "added as 2 fonts, 1 style XFs and 1 styles"),
    ("a Hyperlink style though one was there", {"hyperlink_styles": 1}, GOOD_LINKS, add_hyperlink_style_again,
     "a Hyperlink style was added though the input had one"),
    ("the link font's colour", {}, GOOD_LINKS, change_added_font, "the added Hyperlink font is not Excel's"),
    ("a count left as it was", {}, GOOD_LINKS, set_style_count(xlsb.BEGIN_CELL_XFS, lambda n: n - 2),
     "the output's BrtBeginCellXFs counts 1 records but holds 3"),
    ("a new cell XF repeating one", {}, GOOD_LINKS, repeat_cell_xf_0, "repeats an XF the workbook holds"),
    ("the reused style still hidden", {"hyperlink_styles": 2, "hidden_styles": True}, GOOD_LINKS, hide_style_again,
     "the Hyperlink style the links use is still hidden"),
]


def edit_part(path, part, change):
    """Rewrites one part of a package in place; change(bytes) -> bytes, or None to leave the part out. A part
    that is not there is added with change(None)."""
    with zipfile.ZipFile(path) as archive:
        entries = [(info, archive.read(info)) for info in archive.infolist()]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        names = [info.filename for info, _ in entries]
        for info, data in entries:
            data = change(data) if info.filename == part else data
            if data is not None:
                archive.writestr(info, data)
        if part not in names:
            archive.writestr(part, change(None))
    path.write_bytes(out.getvalue())


def replace_text(old, new):
    return lambda data: data.replace(old.encode(), new.encode(), 1)


def flip_byte(at):
    return lambda data: data[:at] + bytes([data[at] ^ 1]) + data[at + 1:]


SHEET_RELS = "xl/worksheets/_rels/sheet1.bin.rels"

# Damage done to a part of the correctly linked output: (name, part, change, expected report text).
PART_DAMAGE = [
    ("a byte of another part", "xl/sharedStrings.bin", flip_byte(20),
     "the part 'xl/sharedStrings.bin' differs from the input's at byte 20"),
    ("a part left out", "docProps/app.xml", lambda data: None, "the part 'docProps/app.xml' is missing"),
    ("a part added", "xl/extra.bin", lambda data: b"\x00", "a part the input had not: 'xl/extra.bin'"),
    ("a relationship not external", SHEET_RELS, replace_text(' TargetMode="External"/></Rel', "/></Rel"),
     "is not an external hyperlink"),
    ("relationships numbered anew", SHEET_RELS, replace_text('Id="rId4"', 'Id="rId9"'),
     "the new relationships are rId9, rId5, not rId4..rId5"),
    ("an old relationship changed", SHEET_RELS, replace_text("old.example", "new.example"),
     "the relationship rId2 changed or is gone"),
    ("content types changed", "[Content_Types].xml",
     replace_text("</Types>", '<Default Extension="png" ContentType="image/png"/></Types>'),
     "[Content_Types].xml changed"),
]


class ComparerCatchesDamage(Workdir):
    def compare(self, source, output):
        problems = compare_xlsb.compare(source, output)[0]
        return "\n".join(problems)

    def test_record_damage(self):
        sources = {}
        for name, options, links, tamper, expected in RECORD_DAMAGE:
            with self.subTest(name):
                key = json.dumps(options, sort_keys=True)
                if key not in sources:
                    sources[key] = self.work / ("source-%d.xlsb" % len(sources))
                    source_book(sources[key], **options)
                linked = xlsb_stand_in.link_records(sources[key], links)
                if tamper:
                    tamper(linked)
                output = self.work / "out.xlsb"
                linked.write(output)
                self.assertIn(expected, self.compare(sources[key], output))

    def test_the_untampered_outputs_pass(self):
        for options in ({}, {"hyperlink_styles": 1}, {"hyperlink_styles": 2, "hidden_styles": True}):
            with self.subTest(options):
                source, output = self.work / "in.xlsb", self.work / "out.xlsb"
                source_book(source, **options)
                xlsb_stand_in.link_cells(source, output, GOOD_LINKS)
                self.assertEqual(self.compare(source, output), "")

    def test_part_damage(self):
        source, good = self.work / "in.xlsb", self.work / "good.xlsb"
        source_book(source)
        xlsb_stand_in.link_cells(source, good, GOOD_LINKS)
        for name, part, change, expected in PART_DAMAGE:
            with self.subTest(name):
                output = self.work / "out.xlsb"
                shutil.copyfile(good, output)
                edit_part(output, part, change)
                self.assertIn(expected, self.compare(source, output))

    def test_a_created_rels_part_and_its_content_type(self):
        book = Book(rels_default=False)
        book.sheet("Sheet1", index=False).cell("A1", "www.norels.example")
        source, output = self.work / "in.xlsb", self.work / "out.xlsb"
        book.save(source)
        xlsb_stand_in.link_cells(source, output, [("Sheet1", "A1", "http://www.norels.example")])
        problems, line, _ = compare_xlsb.compare(source, output)
        self.assertEqual(problems, [])
        self.assertTrue(line.endswith("; created xl/worksheets/_rels/sheet1.bin.rels"), line)
        edit_part(output, "[Content_Types].xml", replace_text('<Default Extension="rels"', '<Default Extension="rel"'))
        self.assertIn("[Content_Types].xml changed", self.compare(source, output))


# -- the links checker -----------------------------------------------------------------------------------------

class LinkedOutputs(Workdir):
    """Input and output folders of the stand-in converter's output of source_book, and the checker run on them."""

    def make(self):
        inputs, outputs = self.work / "in", self.work / "out"
        inputs.mkdir()
        outputs.mkdir()
        source_book(inputs / "book.xlsb")
        xlsb_stand_in.link_cells(inputs / "book.xlsb", outputs / "book.xlsb", GOOD_LINKS)
        expected = {"book.xlsb": [["Links", "A1", "http://a.example/", None],
                                  ["Links", "A2", "http://www.b.example", "top"]]}
        return inputs, outputs, expected

    def check(self, expected, inputs, outputs, *options):
        path = self.work / "expected.json"
        path.write_text(json.dumps(expected, ensure_ascii=False))
        return run_tool("check_xlsb_links.py", path, inputs, outputs, *options)


def relinked_output(inputs, outputs, links, tamper=None):
    linked = xlsb_stand_in.link_records(inputs / "book.xlsb", links)
    if tamper:
        tamper(linked)
    linked.write(outputs / "book.xlsb")


def lose_existing_link(linked):
    records = sheet_records(linked)
    records.remove(first(records, xlsb.HLINK))


class LinksChecker(LinkedOutputs):
    def test_the_links_that_are_there_pass(self):
        inputs, outputs, expected = self.make()
        self.assertEqual(self.check(expected, inputs, outputs), (0, "ok 2\n"))

    def test_differences_are_reported(self):
        inputs, outputs, expected = self.make()
        links = expected["book.xlsb"]
        cases = [  # (name, expected links, tamper of the output or None, report text)
            ("another target", [links[0], ["Links", "A2", "http://www.c.example", "top"]], None,
             "Links!A2: SheetJS sees 'http://www.b.example#top', expected 'http://www.c.example#top'"),
            ("a link not there", links + [["Links", "B3", "http://x.example/", None]], None,
             "Links!B3: SheetJS sees no hyperlink"),
            ("a link not expected", links[:1], None, "Links!A2: unexpected hyperlink 'http://www.b.example#top'"),
            ("an existing link lost", links, lose_existing_link,
             "Links!C1: the existing hyperlink 'http://old.example/' is gone"),
            ("a changed value", links, set_cell_byte("A3", 8, 0), "Links!A3: ['s', 'plain text'] became"),
        ]
        for name, wanted, tamper, message in cases:
            with self.subTest(name):
                relinked_output(inputs, outputs, GOOD_LINKS, tamper)
                status, report = self.check({"book.xlsb": wanted}, inputs, outputs)
                self.assertEqual(status, 1)
                self.assertIn(message, report)

    def test_sheetjs_quirks_of_targets(self):
        self.assertEqual(check_xlsb_links.sheetjs_target("http://x/?a=1&amp;b=2"), "http://x/?a=1&b=2")
        self.assertEqual(check_xlsb_links.sheetjs_target("æ\x9d±äº¬%20www.example"), "東京%20www.example")
        self.assertEqual(check_xlsb_links.sheetjs_target("http://x/ä"), "http://x/ä")

    def test_libreoffice_targets(self):
        long = "http://example.com/" + "a" * 2060
        cases = [  # (LibreOffice's target and location, expected target and location, same)
            (("http://example.com/", None), ("http://example.com", None), True),
            (("../../C:/Reports/Q1%202024.xlsx", None), ("file:///C:\\Reports\\Q1%202024.xlsx", None), True),
            (("http://x.example/", "top%23more"), ("http://x.example/", "top#more"), True),
            ((long[:255], None), (long, None), True),
            ((long[:254], None), (long, None), False),
            (("http://x.example/", "top"), ("http://x.example/", None), False),
            (("http://y.example/", None), ("http://x.example/", None), False),
        ]
        for got, wanted, same in cases:
            with self.subTest(got[0][:40]):
                self.assertEqual(check_xlsb_links.libreoffice_same(*got, *wanted), same)


class MalformedFolder(Workdir):
    FOLDER = HERE.parent / "xlsb" / "malformed"

    def test_the_committed_files_are_what_the_generator_writes(self):
        run = subprocess.run(["/usr/bin/python3", str(self.FOLDER / "make_malformed.py"), str(self.work)],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        written = sorted(p.name for p in self.work.iterdir())
        committed = sorted(p.name for p in self.FOLDER.iterdir() if p.suffix in (".xlsb", ".tsv"))
        self.assertEqual(written, committed)
        names = [line.split("\t")[0] for line in (self.work / "expected.tsv").read_text().splitlines()]
        self.assertEqual(sorted(names + ["expected.tsv"]), written)
        for name in written:
            with self.subTest(name):
                self.assertEqual((self.work / name).read_bytes(), (self.FOLDER / name).read_bytes())


# -- with LibreOffice (slow) -----------------------------------------------------------------------------------

class WriterWithLibreOffice(Workdir):
    def test_libreoffice_reads_back_each_cell_kind(self):
        path = kinds_book(self.work)
        copy = check_xlsb_links.libreoffice_copies({"kinds": path}, self.work)["kinds"]
        sheet = check_xlsb_links.load_copy(copy)["Kinds"]
        for ref, _, _, _, _, value in KINDS:
            with self.subTest(ref):
                self.assertEqual(sheet[ref].value, value)


class LinksCheckerWithLibreOffice(LinkedOutputs):
    def test_sheetjs_and_libreoffice_see_the_links(self):
        inputs, outputs, expected = self.make()
        self.assertEqual(self.check(expected, inputs, outputs, "--libreoffice"), (0, "ok 2; LibreOffice 2\n"))
        wrong = {"book.xlsb": [expected["book.xlsb"][0], ["Links", "A2", "http://www.b.example", "bottom"]]}
        status, report = self.check(wrong, inputs, outputs, "--libreoffice")
        self.assertEqual(status, 1)
        self.assertIn("Links!A2: LibreOffice sees 'http://www.b.example/' 'top', expected 'http://www.b.example' "
                      "'bottom'", report)


class FixturesWithLibreOffice(Workdir):
    """The fixtures and their expected links agree with the stand-in converter, the comparer and both readers;
    so do the reference workbooks, each linked on a text cell."""

    def test_fixtures_linked_as_expected_pass_every_check(self):
        fixtures, outputs = self.work / "fixtures", self.work / "out"
        status, report = run_tool("make_xlsb_fixtures.py", fixtures)
        self.assertEqual(status, 0, report)
        outputs.mkdir()
        expected = json.loads((fixtures / "expected.json").read_text())
        for name, links in expected.items():
            with self.subTest(name):
                adds = [(sheet, cell, target + ("#" + location if location else ""))
                        for sheet, cell, target, location in links]
                xlsb_stand_in.link_cells(fixtures / name, outputs / name, adds)
                self.assertEqual(compare_xlsb.compare(fixtures / name, outputs / name)[0], [])
        self.assertEqual(len(expected["limit.xlsb"]), 65530)
        self.assertEqual(run_tool("check_xlsb_links.py", fixtures / "expected.json", fixtures, outputs),
                         (0, "ok %d\n" % sum(len(links) for links in expected.values())))
        # LibreOffice takes minutes over 65,530 links: the limit is SheetJS's alone.
        del expected["limit.xlsb"]
        (fixtures / "small.json").write_text(json.dumps(expected, ensure_ascii=False))
        status, report = run_tool("check_xlsb_links.py", fixtures / "small.json", fixtures, outputs, "--libreoffice")
        self.assertEqual(status, 0, report)
        self.assertEqual(report, "ok 44; LibreOffice 44\n")

    def test_linked_references_pass_both_readers(self):
        inputs, outputs = self.work / "in", self.work / "out"
        inputs.mkdir()
        outputs.mkdir()
        expected = {}
        for path in references():
            cell = xlsb_stand_in.first_text_cell(path)
            if cell is None:
                continue
            shutil.copyfile(path, inputs / path.name)
            xlsb_stand_in.link_cells(path, outputs / path.name, [cell + ("http://example.com/page#part",)])
            expected[path.name] = [[cell[0], cell[1], "http://example.com/page", "part"]]
        path = self.work / "expected.json"
        path.write_text(json.dumps(expected))
        status, report = run_tool("check_xlsb_links.py", path, inputs, outputs, "--libreoffice")
        self.assertEqual(status, 0, report)


if __name__ == "__main__":
    unittest.main()
