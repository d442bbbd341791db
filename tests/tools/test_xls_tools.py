"""Tests of the .xls checking tools on the Excel-written reference workbooks: the comparer accepts each workbook
against itself and against a correctly linked copy, and catches each kind of damage to such a copy; the links
checker accepts the links that are there and reports the ones that are not.

usage: test_xls_tools.py [TEST ...]   (unittest names; environment XLS_REFERENCE: the reference folder, by
       default ../shared/xls-reference beside the checkout)
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import olefile

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import biff  # noqa: E402
import cfb  # noqa: E402
import check_xls_links  # noqa: E402
import compare_xls  # noqa: E402
import stand_in_converter  # noqa: E402

REFERENCE = Path(os.environ.get("XLS_REFERENCE", HERE.parents[2] / "shared" / "xls-reference"))
# Refusal samples: encrypted, and Excel 5.0/95.
NOT_CONVERTED = {"51832.xls", "sheetjs-password_2002_40_xor.xls", "sheetjs-biff5-merge_cells.xls"}
# Every text or value cell is linked already, or there is none.
NOTHING_TO_LINK = {"sheetjs-BlankSheetTypes.xls", "sheetjs-hyperlink_stress_test_2011.xls",
                   "sheetjs-internal_link.xls"}


def run_tool(*arguments):
    run = subprocess.run(["/usr/bin/python3", str(HERE / arguments[0])] + [str(a) for a in arguments[1:]],
                         capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def references():
    return sorted(p for p in REFERENCE.glob("*.xls") if p.name not in NOT_CONVERTED)


class Workdir(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="xls-tools-"))

    def tearDown(self):
        shutil.rmtree(self.work)


class ComparerOnReferences(Workdir):
    def test_each_workbook_equals_itself(self):
        for path in references():
            with self.subTest(path.name):
                self.assertEqual(compare_xls.compare(path, path), ([], "inserted nothing; 0 cells relinked"))

    def test_a_correctly_linked_copy_passes(self):
        for path in references():
            if path.name in NOTHING_TO_LINK:
                continue
            with self.subTest(path.name):
                output = self.work / path.name
                stand_in_converter.link_one_cell(path, output)
                problems, line = compare_xls.compare(path, output)
                self.assertEqual(problems, [])
                self.assertRegex(line, r"^inserted .*HLINK 1.*; 1 cells relinked$")

    def test_command_line(self):
        source = REFERENCE / "SimpleMacro.xls"
        output = self.work / "out.xls"
        stand_in_converter.link_one_cell(source, output)
        self.assertEqual(run_tool("compare_xls.py", source, output),
                         (0, "ok: inserted FONT 1, HLINK 1, STYLE 1, STYLEEXT 1, XF 2; 1 cells relinked\n"))
        status, report = run_tool("compare_xls.py", output, source)
        self.assertEqual(status, 1)
        self.assertGreater(len(report.splitlines()), 1)
        self.assertEqual(run_tool("compare_xls.py", source)[0], 2)

    def test_refusal_samples_are_reported(self):
        for name, message in (("51832.xls", "encrypted (FILEPASS)"),
                              ("sheetjs-biff5-merge_cells.xls", "no Workbook stream")):
            with self.subTest(name):
                problems, _ = compare_xls.compare(REFERENCE / name, REFERENCE / name)
                self.assertIn(message, "\n".join(problems))


def linked_records(path):
    """(source records, Linked) of the stand-in converter linking one cell of path."""
    sheet, cell, text = stand_in_converter.first_free_cell(path)
    return stand_in_converter.link_records(path, [(sheet, cell, "http://example.com/", text)])


def records_of(linked, record_type, substream=None):
    return [r for r in linked.records if r.type == record_type and (substream is None or r.substream == substream)]


def new_records(linked, record_type):
    return [r for r in records_of(linked, record_type) if id(r) not in linked.origin]


def move_hlink_before_window2(linked):
    link = new_records(linked, biff.HLINK)[0]
    linked.records.remove(link)
    window = next(r for r in records_of(linked, biff.WINDOW2) if r.substream == link.substream)
    linked.insert_before(window, link)


def repeat_link_xf(linked):
    xf = new_records(linked, biff.XF)[-1]
    linked.insert_after(xf, biff.Record(None, biff.XF, xf.body, 0, 1))


def drop_new(record_type):
    return lambda linked: linked.records.remove(new_records(linked, record_type)[0])


def insert_before_first(record_type, new_type, body):
    def tamper(linked):
        anchor = records_of(linked, record_type)[0]
        linked.insert_before(anchor, biff.Record(None, new_type, body, anchor.substream, anchor.depth))
    return tamper


def drop_first(record_type):
    return lambda linked: linked.records.remove(records_of(linked, record_type)[0])


# Damage done to the linked records before their offsets are laid out: (name, tamper, expected report text).
STRUCTURE_DAMAGE = [
    ("HLINK before WINDOW2", move_hlink_before_window2, "not where Excel puts HLINKs"),
    ("the link XF twice", repeat_link_xf, "repeats new XF"),
    ("no STYLEEXT after the new style", drop_new(biff.STYLEEXT), "not followed by its STYLEEXT"),
    ("the style without its font", drop_new(biff.FONT), "Hyperlink font"),
    ("a record of a type never inserted", insert_before_first(biff.WINDOW2, 0x00A0, b"\x01\x00\x01\x00"),
     "an unexpected SCL"),
    ("a record left out", drop_first(0x001D), "SELECTION at 0x"),
]


def set_bytes(record_type, at, value, pick=0):
    """A tamper writing value at body offset at (negative: from the end) of one record of that type."""
    def tamper(records, source):
        record = [r for r in records if r.type == record_type][pick]
        body = bytearray(record.body)
        start = at if at >= 0 else len(body) + at
        body[start:start + len(value)] = value
        record.body = bytes(body)
    return tamper


def add_to_u32(record_type, at, amount, pick=0):
    def tamper(records, source):
        record = [r for r in records if r.type == record_type][pick]
        body = bytearray(record.body)
        struct.pack_into("<I", body, at, struct.unpack_from("<I", body, at)[0] + amount)
        record.body = bytes(body)
    return tamper


def restore_xfcrc(records, source):
    crc = next(r for r in records if r.type == biff.XFCRC)
    crc.body = next(r for r in source if r.type == biff.XFCRC).body


def link_xf_font(records, source):
    xf = [r for r in records if r.type == biff.XF][-1]
    xf.body = b"\x00\x00" + xf.body[2:]


def relink_another_cell(records, source):
    cells = [r for r in records if r.type in biff.SINGLE_CELLS and r.type != biff.BLANK]
    old = [r for r in source if r.type in biff.SINGLE_CELLS and r.type != biff.BLANK]
    unchanged = next(r for r, s in zip(cells, old) if r.body == s.body)
    unchanged.body = unchanged.body[:4] + b"\x10\x00" + unchanged.body[6:]


# Damage done to the finished output stream, record sizes kept: (name, tamper, expected report text).
BYTE_DAMAGE = [
    ("a sheet position", add_to_u32(biff.BOUNDSHEET8, 0, 1, pick=1), "BOUNDSHEET8 of sheet 'ImpliedNegative' holds"),
    ("a DBCELL position", add_to_u32(biff.INDEX, 16, 4), "for DBCELL 0"),
    ("a DEFCOLWIDTH position", add_to_u32(biff.INDEX, 12, 2, pick=1), "DEFCOLWIDTH position"),
    ("an EXTSST position", add_to_u32(biff.EXTSST, 2, 1), "EXTSST bucket 0"),
    ("the HLINK version", set_bytes(biff.HLINK, 24, b"\x03"), "stream version 3"),
    ("the HLINK class id", set_bytes(biff.HLINK, 8, b"\xD1"), "wrong hyperlink class id"),
    ("the HLINK URL tail", set_bytes(biff.HLINK, -1, b"\x01"), "24 trailing bytes differ"),
    ("the HLINK flags", set_bytes(biff.HLINK, 28, b"\x57"), "malformed"),
    ("an unrelated record", set_bytes(biff.WINDOW2, 0, b"\x00\x00"), "WINDOW2 at 0x"),
    ("a cell value", set_bytes(biff.LABELSST, 6, b"\x01"), "LABELSST at 0x"),
    ("XFCRC left as it was", restore_xfcrc, "XFCRC holds"),
    ("the link XF's font", link_xf_font, "is not XF"),
    ("the style XF", set_bytes(biff.XF, 4, b"\xF5", pick=-2), "Hyperlink style XF"),
    ("the hyperlink font colour", set_bytes(biff.FONT, 4, b"\x0A", pick=-1), "Hyperlink font"),
    ("another cell's XF", relink_another_cell, "got no new link"),
]


def replace_entry_bytes(path, entry_path, at, value):
    container = cfb.CompoundFile(path.read_bytes())
    offset = container.entry_offset(container.stream_sid(entry_path) if entry_path else 0) + at
    data = bytearray(container.bytes())
    data[offset:offset + len(value)] = value
    path.write_bytes(bytes(data))


def change_summary_stream(path):
    with olefile.OleFileIO(str(path), write_mode=True) as ole:
        data = bytearray(ole.openstream("\x05SummaryInformation").read())
        data[-1] ^= 0x01
        ole.write_stream("\x05SummaryInformation", bytes(data))


# Damage done to the output's container: (name, tamper, expected report text).
CONTAINER_DAMAGE = [
    ("another stream's bytes", change_summary_stream, "stream \\x05SummaryInformation differs"),
    ("the root CLSID", lambda p: replace_entry_bytes(p, None, 80, b"\x21"), "the root entry CLSID"),
    ("a storage's modification time", lambda p: replace_entry_bytes(p, ["_VBA_PROJECT_CUR"], 108, b"\x01"),
     "_VBA_PROJECT_CUR modification time"),
    ("a stream's state bits", lambda p: replace_entry_bytes(p, ["\x01CompObj"], 96, b"\x01"),
     "CompObj state bits"),
]


class ComparerCatchesDamage(Workdir):
    # Mac Excel 2011's workbook with a VBA project: XFCRC that matches, STYLEEXT, INDEX, DBCELL and EXTSST.
    SOURCE = REFERENCE / "sheetjs-number_format.xls"

    def compare(self, output):
        problems, _ = compare_xls.compare(self.SOURCE, output)
        return (1 if problems else 0), "\n".join(problems)

    def test_structure_damage(self):
        for name, tamper, expected in STRUCTURE_DAMAGE:
            with self.subTest(name):
                source, linked = linked_records(self.SOURCE)
                tamper(linked)
                output = self.work / "out.xls"
                stand_in_converter.write(self.SOURCE, stand_in_converter.finish(linked, source), output)
                status, report = self.compare(output)
                self.assertEqual(status, 1, report)
                self.assertIn(expected, report)

    def test_byte_damage(self):
        source = biff.parse(biff.read_workbook_stream(self.SOURCE))[0]
        good = self.work / "good.xls"
        stand_in_converter.link_one_cell(self.SOURCE, good)
        self.assertEqual(self.compare(good)[0], 0)
        for name, tamper, expected in BYTE_DAMAGE:
            with self.subTest(name):
                records = biff.parse(biff.read_workbook_stream(good))[0]
                tamper(records, source)
                output = self.work / "out.xls"
                stand_in_converter.write(good, biff.serialize(records), output)
                status, report = self.compare(output)
                self.assertEqual(status, 1, report)
                self.assertIn(expected, report)

    def test_container_damage(self):
        for name, tamper, expected in CONTAINER_DAMAGE:
            with self.subTest(name):
                output = self.work / "out.xls"
                stand_in_converter.link_one_cell(self.SOURCE, output)
                tamper(output)
                status, report = self.compare(output)
                self.assertEqual(status, 1, report)
                self.assertIn(expected, report)

    def test_a_second_hyperlink_style(self):
        source_path = REFERENCE / "WithHyperlink.xls"
        source, linked = linked_records(source_path)
        style = next(r for r in records_of(linked, biff.STYLE) if biff.builtin_style(r.body) == 8)
        linked.insert_after(style, biff.Record(None, biff.STYLE, style.body, 0, 1))
        output = self.work / "out.xls"
        stand_in_converter.write(source_path, stand_in_converter.finish(linked, source), output)
        status, report = run_tool("compare_xls.py", source_path, output)
        self.assertEqual(status, 1)
        self.assertIn("the output holds 2 Hyperlink styles", report)


def restore_first_cell_xf(source, linked):
    cell = next(r for r in linked.records if r.type == biff.LABELSST and id(r) in linked.origin and
                r.body != next(s for s in source if s.offset == linked.origin[id(r)]).body)
    cell.body = next(s for s in source if s.offset == linked.origin[id(cell)]).body


def widen_first_hlink(source, linked):
    link = new_records(linked, biff.HLINK)[0]
    link.body = link.body[:2] + struct.pack("<H", 3) + link.body[4:]


# Links the converter must not add, on the fixtures: (name, fixture, links, tamper or None, expected report text).
FORBIDDEN_LINKS = [
    ("on a protected sheet", "protected.xls", [("Locked", "A1", "http://locked.example/", None)], None,
     "Locked!A1 got a link on a protected sheet"),
    ("on a cell with a link", "existing-links.xls", [("Links", "B2", "http://new.example/", None)], None,
     "Links!B2 got a second link; it already had one"),
    ("inside a range link", "existing-links.xls", [("Links", "D5", "http://www.d5.example", None)], None,
     "Links!D5 got a second link; it already had one"),
    ("twice on one cell", "kinds.xls", [("Links", "A3", "mailto:first.last@example.com", None),
                                        ("Links", "A3", "first.last@example.com", None)], None,
     "Links!A3 got two new links"),
    ("with a display name past the record size", "long-addresses.xls",
     [("Long", "A2", "http://example.com/" + "x" * 2017, "http://example.com/" + "x" * 2017)], None,
     "HLINK of Long!A2 has 8228 bytes, more than 8224"),
    ("over a range", "kinds.xls", [("Links", "A1", "http://www.example.com/", None)], widen_first_hlink,
     "covers a range, not one cell"),
    ("without the look though formats were left", "styles.xls", [("Styled", "A8", "http://plain.example/", None)],
     restore_first_cell_xf, "Styled!A8 got a link without the Hyperlink format, though formats were left"),
]


class ComparerOnFixtures(Workdir):
    def test_forbidden_links_are_reported(self):
        fixtures = self.work / "fixtures"
        names = sorted({case[1] for case in FORBIDDEN_LINKS})
        status, report = run_tool("make_xls_fixtures.py", fixtures, *names)
        self.assertEqual(status, 0, report)
        for name, fixture, links, tamper, expected in FORBIDDEN_LINKS:
            with self.subTest(name):
                source, linked = stand_in_converter.link_records(fixtures / fixture, links)
                if tamper:
                    tamper(source, linked)
                output = self.work / fixture
                stand_in_converter.write(fixtures / fixture, stand_in_converter.finish(linked, source), output)
                problems, _ = compare_xls.compare(fixtures / fixture, output)
                self.assertIn(expected, "\n".join(problems))


# (reference file, address the stand-in converter writes, expected [sheet, cell, target, location, underlined,
# display]) for the links checker; the first is the unchanged Excel file with its own link.
LINKED = [
    ("WithHyperlink.xls", None, ["Sheet1", "A5", "http://poi.apache.org/", None, True, "Foo"]),
    ("SimpleMacro.xls", "http://example.com/page#part",
     ["Sheet1", "A1", "http://example.com/page", "part", True, "This is a macro workbook"]),
    ("12843-2.xls", "C:\\Reports\\Q1 2024.xls",
     ["questions", "A1", "C:\\Reports\\Q1 2024.xls", None, True, "QUESTIONID"]),
    ("WithTwoHyperLinks.xls", "D:\\Daten\\Übersicht.xls",
     ["Sheet1", "A1", "D:\\Daten\\Übersicht.xls", None, True, "Simple Spreadsheet"]),
    ("sheetjs-phonetic_text.xls", "mailto:kanji@example.com",
     ["Sheet1", "A1", "mailto:kanji@example.com", None, True, "漢字"]),
]
LINK_44958 = "http://www.regnow.com/softsell/nph-softsell.cgi?currency=USD&item=7924-37"


class LinkedOutputs(Workdir):
    """Input and output folders of the stand-in converter's outputs, and the checker run on them."""

    def make(self):
        inputs, outputs = self.work / "in", self.work / "out"
        inputs.mkdir()
        outputs.mkdir()
        expected = {}
        # Bytes only: the references may be read-only, and some tests rewrite the copies.
        for name, address, link in LINKED:
            shutil.copyfile(REFERENCE / name, inputs / name)
            if address is None:
                shutil.copyfile(REFERENCE / name, outputs / name)
            else:
                stand_in_converter.link_one_cell(REFERENCE / name, outputs / name, address)
            expected[name] = [link]
        # Excel's own link without display name or underline, for the look check.
        for folder in (inputs, outputs):
            shutil.copyfile(REFERENCE / "44958.xls", folder / "44958.xls")
        return inputs, outputs, expected

    def check(self, expected, inputs, outputs, *options):
        path = self.work / "expected.json"
        path.write_text(json.dumps(expected, ensure_ascii=False))
        return run_tool("check_xls_links.py", path, inputs, outputs, *options)


class LinksChecker(LinkedOutputs):
    def test_the_links_that_are_there_pass(self):
        inputs, outputs, expected = self.make()
        self.assertEqual(self.check(expected, inputs, outputs), (0, "ok 5\n"))

    def test_differences_are_reported(self):
        inputs, outputs, expected = self.make()
        wrong = dict(expected, **{"SimpleMacro.xls": [["Sheet1", "A1", "http://example.com/other", "part", True]]})
        cases = [
            ("another target", wrong, "'http://example.com/page' 'part', expected url 'http://example.com/other'"),
            ("a link not expected", dict(expected, **{"12843-2.xls": []}), "questions!A1: unexpected hyperlink"),
            ("a link not there", dict(expected, **{"WithHyperlink.xls": [["Sheet1", "B2", "http://x.example/", None,
                                                                           False]]}), "Sheet1!B2: no hyperlink"),
            ("another display name", dict(expected, **{"WithHyperlink.xls": [
                ["Sheet1", "A5", "http://poi.apache.org/", None, True, "Bar"]]}), "display name 'Foo', expected 'Bar'"),
            ("a link without the look", dict(expected, **{"44958.xls": [["PROMO", "A15", LINK_44958, None, True]]}),
             "PROMO!A15: XF parent 21 and font 10, not the Hyperlink style's XF 21 and font 6"),
            ("the look where the XF was to stay", dict(expected, **{"SimpleMacro.xls": [
                ["Sheet1", "A1", "http://example.com/page", "part", False]]}), "the link was to leave it"),
        ]
        for name, wanted, message in cases:
            with self.subTest(name):
                status, report = self.check(wanted, inputs, outputs)
                self.assertEqual(status, 1)
                self.assertIn(message, report)

    def test_an_added_style_without_excels_font_is_reported(self):
        inputs, outputs, expected = self.make()
        name = "SimpleMacro.xls"
        records = biff.parse(biff.read_workbook_stream(outputs / name))[0]
        font = biff.in_globals(records, biff.FONT)[-1]
        font.body = font.body[:4] + b"\x0A\x00" + font.body[6:]
        stand_in_converter.write(outputs / name, biff.serialize(records), outputs / name)
        self.assertEqual(self.check(expected, inputs, outputs),
                         (1, "SimpleMacro.xls: the added Hyperlink style's font has underline 1 colour 10, not 1 "
                             "and 12\n"))

    def test_changed_values_and_lost_links_are_reported(self):
        inputs, outputs, _ = self.make()
        # The output of WithHyperlink.xls loses its link and one cell points at another string.
        name = "WithHyperlink.xls"
        stream = biff.read_workbook_stream(REFERENCE / name)
        source, linked = biff.parse(stream)[0], stand_in_converter.Linked(biff.parse(stream)[0])
        linked.records.remove(next(r for r in linked.records if r.type == biff.HLINK))
        cell = next(r for r in linked.records if r.type == biff.LABELSST)
        cell.body = cell.body[:6] + struct.pack("<I", 1) + cell.body[10:]
        stand_in_converter.write(REFERENCE / name, stand_in_converter.finish(linked, source), outputs / name)
        status, report = self.check({name: []}, inputs, outputs)
        self.assertEqual(status, 1)
        self.assertIn("the existing hyperlink is gone", report)
        self.assertIn("Sheet1!A1: 'Simple Spreadsheet' became 'Has Links'", report)

    def test_libreoffice_addresses(self):
        cases = [  # (LibreOffice's address, target, location, same)
            ("http://example.com/page#part", "http://example.com/page", "part", True),
            ("http://example.com/", "http://example.com", None, True),
            ("http://example.com/%C3%BCber", "http://example.com/über", None, True),
            ("http://example.com/other", "http://example.com/page", None, False),
            ("../../../C:/Reports/Q1%202024.xls", "C:\\Reports\\Q1 2024.xls", None, True),
            ("../../../C:/Reports/Q2.xls", "C:\\Reports\\Q1 2024.xls", None, False),
            ("file://server/share/f.xls", "\\\\server\\share\\f.xls", None, True),
            ("file:///tmp/lo/See%20http://x.example/42%20now", "See http://x.example/42 now", None, True),
        ]
        for href, target, location, same in cases:
            with self.subTest(href):
                self.assertEqual(check_xls_links.same_address(href, target, location), same)


class MalformedFolder(Workdir):
    FOLDER = HERE.parent / "biff" / "malformed"

    def test_the_committed_files_are_what_the_generator_writes(self):
        run = subprocess.run(["/usr/bin/python3", str(self.FOLDER / "make_malformed.py"), str(self.work)],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        written = sorted(p.name for p in self.work.iterdir())
        committed = sorted(p.name for p in self.FOLDER.iterdir() if p.suffix in (".xls", ".tsv"))
        self.assertEqual(written, committed)
        names = [line.split("\t")[0] for line in (self.work / "expected.tsv").read_text().splitlines()]
        self.assertEqual(sorted(names + ["expected.tsv"]), written)
        for name in written:
            with self.subTest(name):
                self.assertEqual((self.work / name).read_bytes(), (self.FOLDER / name).read_bytes())


class LinksCheckerWithLibreOffice(LinkedOutputs):
    def test_xlrd_and_libreoffice_see_the_links(self):
        inputs, outputs, expected = self.make()
        self.assertEqual(self.check(expected, inputs, outputs, "--libreoffice"), (0, "ok 5; LibreOffice 5\n"))


class FixturesWithLibreOffice(Workdir):
    """The fixtures and their expected links agree with the stand-in converter, the comparer and both readers."""

    def test_fixtures_linked_as_expected_pass_every_check(self):
        fixtures, outputs = self.work / "fixtures", self.work / "out"
        status, report = run_tool("make_xls_fixtures.py", fixtures)
        self.assertEqual(status, 0, report)
        outputs.mkdir()
        expected = json.loads((fixtures / "expected.json").read_text())
        for name, links in expected.items():
            with self.subTest(name):
                adds = [(sheet, cell, target + ("#" + location if location else ""), display)
                        for sheet, cell, target, location, _, display in links]
                stand_in_converter.link_cells(fixtures / name, outputs / name, adds)
                self.assertEqual(compare_xls.compare(fixtures / name, outputs / name)[0], [])
        status, report = run_tool("check_xls_links.py", fixtures / "expected.json", fixtures, outputs, "--libreoffice")
        self.assertEqual(status, 0, report)
        self.assertRegex(report, r"^ok \d+; LibreOffice \d+ \(32 on value cells left out\)\n$")


if __name__ == "__main__":
    unittest.main()
