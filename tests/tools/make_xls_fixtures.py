"""Writes the small .xls workbooks of the converter's tests, and expected.json: the links the converter must add,
in the shape check_xls_links.py reads ([sheet, cell, target, location, underlined, display]). Links a fixture
already holds are not listed: the checker requires them to stay as they are.

usage: make_xls_fixtures.py FOLDER [NAME ...]    (every fixture when no name is given)
       make_xls_fixtures.py --list               (each fixture and what it shows)

xlwt writes most of them (text cells as LABELSST, numbers as RK or NUMBER, no INDEX or DBCELL); the records xlwt
cannot write (HLINK, LABEL, RSTRING) are put into its sheet data here. lo-features.xls is an .xlsx made with
openpyxl and saved as .xls by LibreOffice headless, for what only a full writer produces.
"""
import io
import json
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import olefile
import openpyxl
import xlwt
from openpyxl.chart import BarChart, Reference

sys.path.insert(0, str(Path(__file__).resolve().parent))

import biff  # noqa: E402
import cfb  # noqa: E402
import hlink  # noqa: E402

DEFAULT = xlwt.XFStyle()
ADDRESS_LIMIT = 2079
MANY_ROWS = 1500  # of 8 cells: three times the cells the converter screens at a time


class Book:
    """An xlwt workbook and the links the converter must add to it."""

    def __init__(self):
        self.workbook = xlwt.Workbook(encoding="utf-8", style_compression=2)
        self.expected = []
        self.padded = True

    def sheet(self, name):
        return Sheet(self, name)

    def save(self, path):
        if self.padded:
            self.workbook.save(str(path))
            return
        # xlwt pads its stream to 4,096 bytes; unpadded it goes into the mini stream.
        stream = self.workbook.get_biff_data()
        if len(stream) >= 4096:
            raise RuntimeError("the Workbook stream of %s does not fit the mini stream" % path.name)
        path.write_bytes(cfb.workbook_file(stream, padded=False))

    def counts(self):
        """(XF records, FONT records) xlwt writes for this workbook."""
        data = io.BytesIO()
        self.workbook.save(data)
        with olefile.OleFileIO(io.BytesIO(data.getvalue())) as ole:
            records = biff.parse(ole.openstream("Workbook").read())[0]
        return len(biff.in_globals(records, biff.XF)), len(biff.in_globals(records, biff.FONT))


class Sheet:
    def __init__(self, book, name):
        self.book, self.name = book, name
        self.sheet = book.workbook.add_sheet(name)
        self.changes = []
        original = self.sheet.get_biff_data
        self.sheet.get_biff_data = lambda: biff.serialize(self._changed(biff.parse(original())[0]))

    def _changed(self, records):
        for change in self.changes:
            records = change(records)
        return records

    def write(self, cell, value, style=DEFAULT):
        self.sheet.write(*biff.cell_position(cell), value, style)

    def link(self, cell, text, address=None, style=DEFAULT, look=True, display=True):
        """A text cell the converter must link to address (the text itself by default)."""
        self.write(cell, text, style)
        self.expect(cell, address or text, text if display else None, look)

    def expect(self, cell, address, display, look=True):
        target, location = hlink.split_location(address)
        self.book.expected.append([self.name, cell, target, location, look, display])

    def hyperlink(self, first, last, address, display=None):
        """An existing link over first:last, as Excel stores it (before the sheet's EOF)."""
        (r1, c1), (r2, c2) = biff.cell_position(first), biff.cell_position(last)
        body = hlink.build((r1, r2, c1, c2), address, display)
        self.changes.append(lambda records: records[:-1] + [biff.Record(None, biff.HLINK, body, 0, 1), records[-1]])

    def string_record(self, cell, text, runs=None):
        """Writes the cell as a LABEL record (RSTRING with formatting runs) instead of xlwt's LABELSST."""
        row, column = biff.cell_position(cell)
        self.sheet.write(row, column, 0)

        def change(records):
            for record in records:
                if record.type in (biff.RK, biff.NUMBER) and struct.unpack_from("<HH", record.body) == (row, column):
                    wide = any(ord(c) > 0xFF for c in text)
                    body = record.body[:6] + struct.pack("<HB", len(text), 1 if wide else 0) + text.encode(
                        "utf-16-le" if wide else "latin-1")
                    record.type = biff.LABEL
                    if runs:
                        record.type = biff.RSTRING
                        body += struct.pack("<H", len(runs)) + b"".join(struct.pack("<HH", *run) for run in runs)
                    record.body = body
            return records
        self.changes.append(change)


def padded(prefix, length):
    return prefix + "x" * (length - len(prefix))


def kinds(book):
    links = book.sheet("Links")
    links.link("A1", "http://www.example.com/catalogue?id=7&lang=en")
    links.link("A2", "See http://intranet.example/tickets/42 for details")
    links.link("A3", "first.last@example.com", "mailto:first.last@example.com")
    links.link("A4", "info@www.example.com", "mailto:info@www.example.com")
    links.link("A5", "www.example.org", "http://www.example.org")
    links.link("A6", "Visit www.example.net today")
    links.link("A7", "C:\\Reports\\Q1 2024.xls")
    links.link("A8", "D:\\Daten\\Übersicht.xls")
    links.link("A9", "E:\\Projekte\\Łódź\\Plan.xls")
    links.link("A10", "http://www.example.com/page#part")
    links.link("A11", "http://example.com/über")
    links.link("A12", "http://example.com/日本語")
    links.link("A13", "https://secure.example.com/")
    links.link("A15", "mailto:someone@example.com")
    links.link("A18", "https://www.example.com/account")
    links.link("A19", "Sign in at https://portal.example/ today")
    links.link("A20", "mailto:info@www.example.com")
    for cell, text in (("A14", "\\\\fileserver\\share\\budget.xls"), ("A16", "HTTP://UPPER.EXAMPLE.COM"),
                       ("A17", "name at example dot com"), ("A21", "HTTPS://UPPER.EXAMPLE.COM"),
                       ("A22", "Mailto:someone@example.com"), ("A23", "mailto: someone@example.com"),
                       ("A24", "mailto:"), ("A25", "mailto:someone@example")):
        links.write(cell, text)
    values = book.sheet("Values")
    values.write("A1", 42)
    values.write("A2", 1234.5678)
    values.write("A3", True)
    values.sheet.row(3).set_cell_error(0, 0x2A)  # #N/A
    values.write("A5", 45000, xlwt.easyxf(num_format_str="YYYY-MM-DD"))
    values.write("A6", xlwt.Formula('"http://"&"formula.example/"'))
    values.sheet.row(6).set_cell_mulblanks(0, 3, xlwt.easyxf("pattern: pattern solid, fore_colour yellow"))
    values.write("A8", 5, xlwt.easyxf(num_format_str='"http://format.example/"0'))
    values.expect("A8", "http://format.example/5", "http://format.example/5")


def styles(book):
    sheet = book.sheet("Styled")
    bold = xlwt.easyxf("font: bold on")
    sheet.link("A1", "http://bold.example/", style=bold)
    sheet.link("A2", "http://fill.example/", style=xlwt.easyxf("pattern: pattern solid, fore_colour light_green"))
    sheet.link("A3", "http://border.example/", style=xlwt.easyxf("borders: left thin, bottom double"))
    sheet.link("A4", "http://aligned.example/", style=xlwt.easyxf("alignment: horizontal center, wrap on"))
    sheet.link("A5", "http://text-format.example/", style=xlwt.easyxf(num_format_str="@"))
    sheet.link("A6", "http://unlocked.example/", style=xlwt.easyxf("protection: cell_locked false"))
    sheet.link("A7", "http://bold-again.example/", style=bold)
    sheet.link("A8", "http://plain.example/")
    sheet.write("B1", "Title", bold)


def existing_links(book):
    sheet = book.sheet("Links")
    sheet.link("A1", "http://fresh.example/")
    sheet.write("B2", "http://new.example/")
    sheet.hyperlink("B2", "B2", "http://kept.example/", "http://new.example/")
    for cell, text in (("C4", "http://c4.example/"), ("D5", "www.d5.example"), ("C5", "someone@example.com")):
        sheet.write(cell, text)
    sheet.hyperlink("C4", "D5", "http://range.example/", "range")
    sheet.link("E1", "www.after.example", "http://www.after.example")


def string_records(book):
    sheet = book.sheet("Records")
    sheet.string_record("A1", "http://label.example/")
    sheet.expect("A1", "http://label.example/", "http://label.example/")
    sheet.string_record("A2", "http://rich.example/", runs=[(0, 0), (7, 1)])
    sheet.expect("A2", "http://rich.example/", "http://rich.example/")
    sheet.string_record("A3", "http://example.com/ł")
    sheet.expect("A3", "http://example.com/ł", "http://example.com/ł")
    sheet.write("B1", "Bold", xlwt.easyxf("font: bold on"))
    sheet.link("A4", "http://sst.example/")


def protected(book):
    locked = book.sheet("Locked")
    locked.write("A1", "http://locked.example/")
    locked.sheet.protect = True
    book.sheet("Open").link("A1", "http://open.example/")


def long_addresses(book):
    sheet = book.sheet("Long")
    # With its display name and the URL tail, a 2,035-character URL fills the 8,224-byte record exactly.
    sheet.link("A1", padded("http://example.com/", 2035))
    sheet.link("A2", padded("http://example.com/", 2036), display=False)
    sheet.link("A3", padded("http://example.com/", ADDRESS_LIMIT), display=False)
    sheet.write("A4", padded("http://example.com/", ADDRESS_LIMIT + 1))
    text = padded("www.example.com/", ADDRESS_LIMIT - len("http://"))
    sheet.link("A5", text, "http://" + text, display=False)
    sheet.write("A6", padded("www.example.com/", ADDRESS_LIMIT - len("http://") + 1))


def many_cells(book):
    # Far more cells than the converter screens at a time, so that cells are screened ahead of the visit on
    # both processors; repeated strings, numbers, a number format holding link text and formula results mixed in.
    big = book.sheet("Big")
    link_format = xlwt.easyxf(num_format_str='"www.format.example/"0')
    for row in range(MANY_ROWS):
        cell = lambda column: biff.cell_name(row, column)  # noqa: E731
        big.link(cell(0), "http://big.example/%d" % row)
        big.link(cell(1), "www.repeat.example", "http://www.repeat.example")
        big.write(cell(2), row * 1.5)
        big.write(cell(3), "plain words")
        if row % 7 == 0:
            big.link(cell(4), "row%d@mail.example" % row, "mailto:row%d@mail.example" % row)
        else:
            big.write(cell(4), "row %d at mail dot example" % row)
        big.link(cell(5), "https://secure.example/%d" % row)
        if row % 50 == 0:
            big.write(cell(6), row, link_format)
            big.expect(cell(6), "http://www.format.example/%d" % row, "www.format.example/%d" % row)
        else:
            big.write(cell(6), row)
        big.link(cell(7), "C:\\Rows\\%d.xls" % row)
    locked = book.sheet("Locked big")
    for row in range(MANY_ROWS):
        locked.write(biff.cell_name(row, 0), "http://locked.example/%d" % row)
        locked.write(biff.cell_name(row, 1), "www.locked.example")
        for column in range(2, 8):
            locked.write(biff.cell_name(row, column), "words")
    locked.sheet.protect = True


def distinct_style(k):
    style = xlwt.XFStyle()
    style.pattern.pattern = xlwt.Pattern.SOLID_PATTERN
    style.pattern.pattern_fore_colour = 8 + k % 56
    style.borders.left = k // 56 % 14
    style.borders.right = k // 784 % 14
    style.borders.top = 1 + k // 10976
    return style


def xf_limit(book):
    sheet = book.sheet("Formats")
    # 3,997 XFs: room for the Hyperlink style's XF and two link-cell XFs, then none.
    for k in range(4):
        sheet.link("A%d" % (k + 1), "http://format%d.example/" % k, style=distinct_style(k), look=k < 2)
    sheet.link("A5", "http://same-as-a1.example/", style=distinct_style(0))
    base = book.counts()[0]
    for k in range(3997 - base):
        sheet.sheet.write(k, 2, 0, distinct_style(4 + k))
    if book.counts()[0] != 3997:
        raise RuntimeError("xlwt wrote %d XFs, not 3,997" % book.counts()[0])


def font_limit(book):
    sheet = book.sheet("Fonts")
    base = book.counts()[1]
    for k in range(510 - base):
        sheet.sheet.write(k, 2, 0, xlwt.easyxf("font: height %d" % (210 + 10 * k)))
    for k in range(3):
        sheet.link("A%d" % (k + 1), "http://font%d.example/" % k, look=False)
    if book.counts()[1] != 510:
        raise RuntimeError("xlwt wrote %d FONTs, not 510" % book.counts()[1])


def last_sector_cut(book):
    book.padded = False
    sheet = book.sheet("Short")
    sheet.link("A1", "http://short.example/")
    sheet.link("A2", "www.short.example", "http://www.short.example")
    sheet.write("A3", 7)


def lo_features(path):
    """LibreOffice's .xls of an openpyxl workbook; returns the links the converter must add."""
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    data["A1"] = "http://kept.example/"
    data["A1"].hyperlink = "http://kept.example/"
    data["A1"].style = "Hyperlink"
    data["A2"] = '="http://"&"formula.example/"'
    data["A3"] = "=1=1"
    data["A4"] = "=1/0"
    data["A5"] = '=""'
    for column in range(1, 8):
        data.cell(row=6, column=column, value=column * 1.5)
    data["A7"] = "www.merged.example"
    data.merge_cells("A7:C8")
    data["A9"] = True
    expected = [["Data", "A2", "http://formula.example/", None, True, "http://formula.example/"],
                ["Data", "A7", "http://www.merged.example", None, True, "www.merged.example"]]
    for k in range(400):
        text = "http://example.com/a/path/long/enough/to/fill/several/records/%04d" % k
        data.cell(row=10 + k, column=1, value=text)
        expected.append(["Data", "A%d" % (10 + k), text, None, True, text])
    hidden = book.create_sheet("Hidden")
    hidden.sheet_state = "hidden"
    hidden["B2"] = "hidden@example.com"
    expected.append(["Hidden", "B2", "mailto:hidden@example.com", None, True, "hidden@example.com"])
    chart = BarChart()
    chart.add_data(Reference(data, min_col=1, max_col=7, min_row=6))
    book.create_chartsheet("Chart").add_chart(chart)
    with tempfile.TemporaryDirectory() as work:
        source = Path(work) / (path.stem + ".xlsx")
        book.save(source)
        subprocess.run(["timeout", "300", "soffice", "--headless", "--norestore",
                        "-env:UserInstallation=file://%s/profile" % work, "--convert-to", "xls:MS Excel 97",
                        "--outdir", str(path.parent), str(source)], check=True, capture_output=True)
    return expected


# (file name, builder, what the fixture shows)
FIXTURES = [
    ("kinds.xls", kinds,
     "each rule: URL, sentence holding a URL, e-mail, e-mail holding 'www.', 'www.' at the start and inside, "
     "drive paths (ASCII, 8-bit, beyond 8-bit), URL with '#', 8-bit and UTF-16 strings, secure URLs with and "
     "without 'www.' and in a sentence, 'mailto:' addresses, texts no rule matches (upper-case schemes, "
     "'Mailto:', 'mailto:' with a blank, nothing or a bad address after it); "
     "on 'Values' numbers (RK, NUMBER), a boolean, an error, a date, a formula without cached string, styled "
     "blanks (MULBLANK), and a number whose format holds link text"),
    ("styles.xls", styles,
     "link cells whose XFs differ in font, fill, border, alignment, number format and protection, two cells "
     "sharing one XF (one derived XF), and a non-link cell on a link cell's XF (its XF stays)"),
    ("existing-links.xls", existing_links,
     "a cell with an existing link to another address (kept, no second link), a range link C4:D5 over link "
     "texts (no links inside), and new links beside them"),
    ("string-records.xls", string_records,
     "text in LABEL (8-bit and UTF-16) and RSTRING records, which Excel 97 and later never write, beside LABELSST"),
    ("protected.xls", protected, "a protected worksheet with link text (no links) and an unprotected one"),
    ("long-addresses.xls", long_addresses,
     "the HLINK size limit: a 2,035-character URL fits with its display name, 2,036 and 2,079 only without; "
     "2,080 characters, or 'www.' text that becomes 2,080 with 'http://', get no link"),
    ("xf-limit.xls", xf_limit,
     "3,997 XFs and no Hyperlink style: two link cells get the look, the next two do not, a fifth shares the "
     "first one's XF and gets it"),
    ("font-limit.xls", font_limit, "510 FONT records and no Hyperlink style: links without the look"),
    ("many-cells.xls", many_cells,
     "a worksheet of 12,000 cells (link texts, a repeated link text, numbers, plain texts, e-mail addresses, a "
     "number format holding link text, formula results) and a protected one of as many, 3,000 of them link text"),
    ("last-sector-cut.xls", last_sector_cut,
     "as some writers leave a small workbook: its Workbook stream in the mini stream, which ends the file with "
     "the stream's last byte instead of a whole sector"),
    ("lo-features.xls", None,
     "written by LibreOffice: an existing link with the Hyperlink style (its font not underlined), FORMULA+STRING "
     "results (string, boolean, error, empty), MULRK, a merged cell, a boolean (saved as a formula), 400 strings "
     "in an SST with CONTINUE, a hidden sheet, a chart on a sheet of its own (an embedded chart substream), "
     "EXTSST"),
]


def main(argv):
    if argv[1:] == ["--list"]:
        for name, _, shows in FIXTURES:
            print("%s: %s" % (name, shows))
        return 0
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    folder = Path(argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    wanted = set(argv[2:]) or {name for name, _, _ in FIXTURES}
    expected = {}
    for name, builder, _ in FIXTURES:
        if name not in wanted:
            continue
        if builder is None:
            expected[name] = lo_features(folder / name)
            continue
        book = Book()
        builder(book)
        book.save(folder / name)
        expected[name] = book.expected
    (folder / "expected.json").write_text(json.dumps(expected, ensure_ascii=False, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
