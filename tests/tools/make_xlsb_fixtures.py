#!/usr/bin/env python3
"""Writes the .xlsb workbooks of the converter's tests with xlsb_writer.py, and expected.json: the links the
converter must add, in the shape check_xlsb_links.py reads ([sheet, cell, target, location]; target as the
relationship holds it, percent-encoded). Links a fixture already holds are not listed: the checker requires them to
stay as they are.

usage: make_xlsb_fixtures.py FOLDER [NAME ...]    (every fixture when no name is given)
       make_xlsb_fixtures.py --list               (each fixture and what it shows)
"""
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from xlsb_writer import Blank, Book, Error, Formula, Inline, Phonetic, Real, Rich, RichString, Short  # noqa: E402

ADDRESS_LIMIT = 2079
LINK_LIMIT = 65530
LIMIT_COLUMNS = 32


class Fixture:
    """A Book and the links the converter must add to it."""

    def __init__(self, **options):
        self.book = Book(**options)
        self.expected = []

    def sheet(self, name, **options):
        return FixtureSheet(self, self.book.sheet(name, **options))


class FixtureSheet:
    def __init__(self, fixture, sheet):
        self.fixture, self.sheet = fixture, sheet

    def link(self, ref, value, target, location=None, **options):
        """A cell the converter must link to target (and location, the part after "#")."""
        self.sheet.cell(ref, value, **options)
        self.fixture.expected.append([self.sheet.name, ref, target, location])

    def plain(self, ref, value, **options):
        """A cell that must stay without a new link."""
        self.sheet.cell(ref, value, **options)


def kinds():
    """Every rule, every text a rule leaves alone, every cell kind, hidden sheets and a chart sheet."""
    fixture = Fixture(hyperlink_styles=1)
    rules = fixture.sheet("Rules")
    rules.link("A1", "http://www.example.com/catalogue?id=7&lang=en", "http://www.example.com/catalogue?id=7&lang=en")
    rules.link("A2", "See http://intranet.example/tickets/42 for details",
               "See%20http://intranet.example/tickets/42%20for%20details")
    rules.link("A3", "https://secure.example.com/login", "https://secure.example.com/login")
    rules.link("A4", "first.last@example.com", "mailto:first.last@example.com")
    rules.link("A5", "mailto:sales@example.com", "mailto:sales@example.com")
    rules.link("A6", "www.example.org", "http://www.example.org")
    rules.link("A7", "Visit www.example.net today", "Visit%20www.example.net%20today")
    rules.link("A8", "C:\\Reports\\Q1 2024.xlsx", "file:///C:\\Reports\\Q1%202024.xlsx")
    rules.link("A9", "www.info@example.com", "mailto:www.info@example.com")
    rules.link("A10", "C:\\Links\\http-notes.txt http://x", "file:///C:\\Links\\http-notes.txt%20http://x")
    for ref, text in (("B1", "HTTPS://EXAMPLE.COM"), ("B2", "Mailto:sales@example.com"),
                      ("B3", "\\\\server\\share\\file.xlsx"), ("B4", "name at example dot com"),
                      ("B5", "WWW.EXAMPLE.COM"), ("B6", "mailto: sales@example.com")):
        rules.plain(ref, text)

    cells = fixture.sheet("Kinds")
    cells.link("A1", "http://isst.example/", "http://isst.example/")
    cells.link("A2", Rich("Bold www.rich.example text", 0, 4), "Bold%20www.rich.example%20text")
    cells.link("A3", Phonetic("東京 www.tokyo.example", "トウキョウ"), "東京%20www.tokyo.example")
    cells.link("A4", Inline("www.inline.example"), "http://www.inline.example")
    cells.link("A5", RichString("http://rstring.example/"), "http://rstring.example/")
    cells.link("A6", Formula("http://formula.example/"), "http://formula.example/")
    cells.link("A7", Formula(42), "http://formula.example/id/42", number_format='"http://formula.example/id/"0')
    cells.link("A8", 7, "http://www.example.com/item/7", number_format='"www.example.com/item/"0')
    cells.link("A9", Real(1234.5), "1234.5%20see%20www.real.example", number_format='0.0" see www.real.example"')
    cells.plain("A10", 3)
    cells.plain("A11", True)
    cells.plain("A12", Error("#N/A"))
    cells.plain("A13", Blank())
    cells.plain("A14", Formula(True))
    cells.plain("A15", Formula(Error("#DIV/0!")))
    cells.plain("A16", Formula(""))
    cells.link("A17", Formula("info@formula.example"), "mailto:info@formula.example")
    cells.link("A18", "http://isst.example/", "http://isst.example/")
    cells.link("B18", "www.bold.example", "http://www.bold.example", bold=True)
    cells.plain("A19", 2.5, number_format="0.00")

    hidden = fixture.sheet("Hidden", state=1)
    hidden.link("A1", "www.hidden.example", "http://www.hidden.example")
    very = fixture.sheet("VeryHidden", state=2)
    very.link("A1", "mailto:very@example.com", "mailto:very@example.com")
    fixture.book.chart_sheet("Chart")
    return fixture


def short_cells():
    """Rows of short cells (0x0C-0x12), each after a full cell: link texts, numbers with literal text, the rest."""
    fixture = Fixture()
    sheet = fixture.sheet("Short")
    sheet.plain("A1", "lead")
    sheet.link("B1", Short("www.short.example"), "http://www.short.example")
    sheet.link("C1", Short(Inline("http://shortst.example/")), "http://shortst.example/")
    sheet.link("D1", Short(5), "http://www.n.example/5", number_format='"www.n.example/"0')
    sheet.link("E1", Short(0.1), "0.1%20at%20www.real.example", number_format='0.0" at www.real.example"')
    sheet.plain("F1", Short(True))
    sheet.plain("G1", Short(Error("#REF!")))
    sheet.plain("H1", Short(Blank()))
    sheet.link("I1", Short("first@example.com"), "mailto:first@example.com")
    sheet.plain("A2", 1)
    sheet.link("B2", Short("http://second.example/"), "http://second.example/")
    sheet.plain("C2", Short(2))
    return fixture


def existing_links():
    """Existing links over single cells and a range, an internal one, and new links after them."""
    fixture = Fixture(hyperlink_styles=1)
    sheet = fixture.sheet("Links")
    sheet.plain("A1", "http://old.example/", hyperlink_look=True)
    sheet.sheet.link("A1", "http://old.example/")
    sheet.plain("B2", "www.b2.example", hyperlink_look=True)
    sheet.plain("B3", "www.b3.example", hyperlink_look=True)
    sheet.sheet.link("B2:B3", "http://range.example/", location="part")
    sheet.plain("C1", "www.c1.example", hyperlink_look=True)
    sheet.sheet.link("C1", location="Links!A5", display="www.c1.example")
    sheet.link("A5", "www.new.example", "http://www.new.example")
    sheet.link("D5", "http://d5.example/", "http://d5.example/")
    sheet.sheet.merge("E1:F1")
    second = fixture.sheet("Second")
    second.link("A1", "http://second.example/", "http://second.example/")
    second.sheet.page_setup = second.sheet.mac_frt = True
    return fixture


def protected():
    """A protected sheet that does not allow inserting hyperlinks, and one that does."""
    fixture = Fixture()
    fixture.sheet("Locked", protection={}).plain("A1", "http://locked.example/")
    fixture.sheet("Open", protection={"insert_hyperlinks": 1}).link("A1", "http://open.example/",
                                                                     "http://open.example/")
    return fixture


def no_hyperlink_style():
    """No Hyperlink style and no theme: the style is added once, its font caching 0000FF."""
    fixture = Fixture(hlink=None)
    sheet = fixture.sheet("Plain")
    sheet.link("A1", "http://plain.example/", "http://plain.example/")
    sheet.link("A2", "www.bold.example", "http://www.bold.example", bold=True)
    sheet.link("A3", 5, "http://www.five.example/5", number_format='"www.five.example/"0')
    sheet.link("A4", "http://plain.example/again", "http://plain.example/again")
    return fixture


def hidden_styles():
    """Twelve hidden Hyperlink styles, as Mac Excel 2011 wrote them: the last is reused and made visible."""
    fixture = Fixture(hlink="0000FF", hyperlink_styles=12, hidden_styles=True)
    fixture.sheet("Sheet1").link("A1", "http://hidden-style.example/", "http://hidden-style.example/")
    return fixture


def no_rels():
    """A sheet without a binary index, so without a rels part, and content types without a Default for .rels."""
    fixture = Fixture(rels_default=False)
    fixture.sheet("Sheet1", index=False).link("A1", "www.norels.example", "http://www.norels.example")
    return fixture


def limit():
    """65,531 link texts on one sheet: Excel's 65,530 links, and the last cell left without one."""
    fixture = Fixture()
    sheet = fixture.sheet("Limit")
    count = LINK_LIMIT + 1
    for row in range(0, count, LIMIT_COLUMNS):
        texts = ["http://limit.example/%d" % n for n in range(row, min(row + LIMIT_COLUMNS, count))]
        sheet.sheet.row(row // LIMIT_COLUMNS, texts)
    fixture.expected = [["Limit", "%s%d" % (column_letters(n % LIMIT_COLUMNS), n // LIMIT_COLUMNS + 1),
                         "http://limit.example/%d" % n, None] for n in range(LINK_LIMIT)]
    return fixture


def column_letters(column):
    letters = ""
    column += 1
    while column:
        column, rest = divmod(column - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


def long_address():
    """An address of 2,079 characters, the longest Excel takes, and one of 2,080."""
    fixture = Fixture()
    sheet = fixture.sheet("Long")
    longest = "http://example.com/" + "a" * (ADDRESS_LIMIT - len("http://example.com/"))
    sheet.link("A1", longest, longest)
    sheet.plain("A2", longest + "b")
    return fixture


def hash_address():
    """Addresses with "#": the part after the first one is the link's location."""
    fixture = Fixture()
    sheet = fixture.sheet("Hash")
    sheet.link("A1", "http://example.com/page#section", "http://example.com/page", "section")
    sheet.link("A2", "www.example.com/#top#more", "http://www.example.com/", "top#more")
    sheet.link("A3", "C:\\Docs\\Plan.xlsx#Summary!A1", "file:///C:\\Docs\\Plan.xlsx", "Summary!A1")
    return fixture


FIXTURES = {
    "kinds.xlsb": kinds, "short-cells.xlsb": short_cells, "existing-links.xlsb": existing_links,
    "protected.xlsb": protected, "no-hyperlink-style.xlsb": no_hyperlink_style,
    "hidden-styles.xlsb": hidden_styles, "no-rels.xlsb": no_rels, "limit.xlsb": limit,
    "long-address.xlsb": long_address, "hash-address.xlsb": hash_address,
}


def main(argv):
    if argv[1:] == ["--list"]:
        for name, make in FIXTURES.items():
            print("%-24s %s" % (name, make.__doc__.split("\n")[0]))
        return 0
    if len(argv) < 2 or any(n not in FIXTURES for n in argv[2:]):
        sys.stderr.write(__doc__)
        return 2
    folder = Path(argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    expected = {}
    for name in argv[2:] or FIXTURES:
        fixture = FIXTURES[name]()
        fixture.book.save(folder / name)
        expected[name] = fixture.expected
    (folder / "expected.json").write_text(json.dumps(expected, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
