"""Reads converted .xls workbooks with xlrd (and LibreOffice) and checks their hyperlinks against the expected ones.

check_xls_links.py EXPECTED.json INPUT_FOLDER OUTPUT_FOLDER [--libreoffice]

EXPECTED.json maps a file name to a list of [sheet, cell, target, location, underlined] or
[sheet, cell, target, location, underlined, display], as for check_links.py: target is the address the link
holds (a URL, or a drive or network path as typed), location the part after "#" or null, underlined whether the
cell must carry the Hyperlink look (an XF child of the Hyperlink style, with the style's font; a style the
conversion added has Excel's font, underlined in palette colour 12) or, for a new link, keep its XF, and
display, when given, the display name the HLINK stores (null for none).
Each file is read from both folders: every expected link must be there; any other link must be one the input
already had, unchanged; the input's links must all remain; every cell value must be unchanged.
With --libreoffice LibreOffice headless also saves the outputs as OpenDocument spreadsheets: each expected link
must be there with its address (paths and scheme-less addresses, which LibreOffice makes relative to its output
folder, by their end), and no cell may carry a link that neither the expectation nor the input holds. LibreOffice
keeps links in cell text only: expected links on number, boolean and formula cells are left out there, and
counted.
Prints "ok N" (N links checked; with --libreoffice "ok N; LibreOffice M (K on value cells left out)") or one
line per difference.
"""
import io
import json
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path
from urllib.parse import unquote
from xml.etree import ElementTree

import xlrd

import biff

UNDERLINE_SINGLE, HYPERLINK_COLOUR = 1, 12


def kind(target):
    """The xlrd hyperlink type of an address as the converter writes it."""
    if re.match(r"[A-Za-z]:\\", target):
        return "local file"
    return "unc" if target.startswith("\\\\") else "url"


def text_of(value):
    return value.decode("cp1252", "replace") if isinstance(value, bytes) else value


def links(book):
    """{(sheet, cell): (type, target, location, display, range)} of an xlrd workbook."""
    found = {}
    for sheet in book.sheets():
        for (row, column), link in sheet.hyperlink_map.items():
            found[(sheet.name, biff.cell_name(row, column))] = (
                link.type, text_of(link.url_or_path), link.textmark, link.desc,
                (link.frowx, link.lrowx, link.fcolx, link.lcolx))
    return found


def open_book(path, problems, label):
    """The book and xlrd's warnings about it."""
    log = io.StringIO()
    try:
        book = xlrd.open_workbook(str(path), formatting_info=True, logfile=log)
    except Exception as error:  # xlrd raises assertion and struct errors on malformed records
        problems.append("%s: xlrd cannot read it: %s" % (label, error or type(error).__name__))
        return None, set()
    return book, {line for line in log.getvalue().splitlines() if "WARNING" in line}


def value_problems(name, source, result):
    found = []
    if source.sheet_names() != result.sheet_names():
        return ["%s: sheets %s became %s" % (name, source.sheet_names(), result.sheet_names())]
    for before, after in zip(source.sheets(), result.sheets()):
        if (before.nrows, before.ncols) != (after.nrows, after.ncols):
            found.append("%s %s: size %dx%d became %dx%d" % (name, before.name, before.nrows, before.ncols,
                                                            after.nrows, after.ncols))
            continue
        for row in range(before.nrows):
            for column in range(before.ncols):
                old, new = before.cell(row, column), after.cell(row, column)
                if (old.ctype, old.value) != (new.ctype, new.value):
                    found.append("%s %s!%s: %r became %r" % (name, before.name, biff.cell_name(row, column), old.value,
                                                             new.value))
    return found


def look_problems(name, book, sheet_name, cell, style):
    """A link cell's XF is a child of the Hyperlink style and uses the style's font."""
    row, column = biff.cell_position(cell)
    xf = book.xf_list[book.sheet_by_name(sheet_name).cell_xf_index(row, column)]
    font = book.xf_list[style].font_index
    if (xf.parent_style_index, xf.font_index) != (style, font):
        return ["%s %s!%s: XF parent %d and font %d, not the Hyperlink style's XF %d and font %d" % (
            name, sheet_name, cell, xf.parent_style_index, xf.font_index, style, font)]
    return []


def check_file(name, expected, inputs, outputs):
    problems = []
    source, known = open_book(inputs / name, problems, "%s (input)" % name)
    result, warnings = open_book(outputs / name, problems, name)
    if source is None or result is None:
        return problems, 0
    # Only what the conversion brought: a file xlrd already warned about may keep that warning.
    problems += ["%s: xlrd warns: %s" % (name, line) for line in sorted(warnings - known)]
    problems += value_problems(name, source, result)
    before, after = links(source), links(result)
    wanted = {(entry[0], entry[1]): entry for entry in expected}
    style = None
    if any(entry[4] for entry in expected):
        if "Hyperlink" not in result.style_name_map:
            problems.append("%s: no Hyperlink style" % name)
        else:
            style = result.style_name_map["Hyperlink"][1]
            font = result.font_list[result.xf_list[style].font_index]
            # A style the workbook already had keeps its font; an added one has Excel's.
            if "Hyperlink" not in source.style_name_map and (font.underline_type, font.colour_index) != (
                    UNDERLINE_SINGLE, HYPERLINK_COLOUR):
                problems.append("%s: the added Hyperlink style's font has underline %d colour %d, not 1 and 12" % (
                    name, font.underline_type, font.colour_index))
    for key, entry in wanted.items():
        sheet, cell, target, location, underlined = entry[:5]
        if key not in after:
            problems.append("%s %s!%s: no hyperlink" % (name, sheet, cell))
            continue
        got_kind, got_target, got_location, got_display, _ = after[key]
        if (got_kind, got_target, got_location or None) != (kind(target), target, location):
            problems.append("%s %s!%s: %s %r %r, expected %s %r %r" % (
                name, sheet, cell, got_kind, got_target, got_location, kind(target), target, location))
        if len(entry) > 5 and got_display != entry[5]:
            problems.append("%s %s!%s: display name %r, expected %r" % (name, sheet, cell, got_display, entry[5]))
        if underlined and style is not None:
            problems += look_problems(name, result, sheet, cell, style)
        elif not underlined and key not in before:
            row, column = biff.cell_position(cell)
            old, new = (book.sheet_by_name(sheet).cell_xf_index(row, column) for book in (source, result))
            if old != new:
                problems.append("%s %s!%s: XF %d became %d; the link was to leave it" % (name, sheet, cell, old, new))
    for key in sorted(after.keys() - wanted.keys()):
        if key not in before:
            problems.append("%s %s!%s: unexpected hyperlink %r" % ((name,) + key + (after[key][1],)))
        elif before[key] != after[key]:
            problems.append("%s %s!%s: the existing hyperlink %r became %r" % ((name,) + key + (before[key],
                                                                                             after[key])))
    for key in sorted(before.keys() - after.keys()):
        problems.append("%s %s!%s: the existing hyperlink is gone" % ((name,) + key))
    return problems, len(wanted)


TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
TEXT_A = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}a"
HREF = "{http://www.w3.org/1999/xlink}href"


def ods_links(path):
    """{(sheet, cell): address} of the links in an OpenDocument spreadsheet."""
    with zipfile.ZipFile(path) as package:
        root = ElementTree.fromstring(package.read("content.xml"))
    found = {}
    for table in root.iter(TABLE + "table"):
        row = 0
        for table_row in table.iter(TABLE + "table-row"):
            column = 0
            for cell in table_row:
                for anchor in cell.iter(TEXT_A):
                    found[(table.get(TABLE + "name"), biff.cell_name(row, column))] = anchor.get(HREF)
                column += int(cell.get(TABLE + "number-columns-repeated", 1))
            row += int(table_row.get(TABLE + "number-rows-repeated", 1))
    return found


def same_address(href, target, location):
    """Whether LibreOffice's address is the link's: it percent-encodes, ends a bare host with "/", and makes
    paths and scheme-less addresses relative to its output folder."""
    address = unquote(href)
    if kind(target) == "url" and re.match(r"[A-Za-z][A-Za-z0-9+.-]*:", target):
        wanted = unquote(target + ("#" + location if location else ""))  # escapes the link held already
        return address == wanted or address.rstrip("/") == wanted.rstrip("/")
    return address.replace("\\", "/").endswith(target.replace("\\", "/").lstrip("/"))


def text_cells(path):
    """{(sheet, cell)} of the cells whose record holds text (LibreOffice puts links in cell text only, so it drops
    those of number, boolean and formula cells)."""
    records = biff.parse(biff.read_workbook_stream(path))[0]
    names = biff.sheet_names(records)
    return {(names.get(r.substream), biff.cell_name(row, column)) for r in records
            if r.type in (biff.LABELSST, biff.LABEL, biff.RSTRING) and r.depth == 1
            for row, column, _ in biff.cells(r)}


def libreoffice_problems(expected_all, inputs, outputs):
    """(problems, links checked, links on value cells left out) on LibreOffice's OpenDocument copies of the
    outputs. (Its .xlsx export drops addresses with spaces that it reads as relative paths, and cuts addresses at
    255 characters.)"""
    problems, checked, value_cells = [], 0, 0
    with tempfile.TemporaryDirectory() as work:
        files = [str(outputs / name) for name in expected_all if (outputs / name).exists()]
        command = ["timeout", "300", "soffice", "--headless", "--norestore",
                   "-env:UserInstallation=file://%s/profile" % work, "--convert-to", "ods", "--outdir",
                   work + "/lo"] + files
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode:
            return ["LibreOffice failed (%d): %s" % (run.returncode, run.stderr.strip()[-300:])], 0, 0
        for name, expected in expected_all.items():
            converted = Path(work) / "lo" / (Path(name).stem + ".ods")
            if not converted.exists():
                problems.append("%s: LibreOffice wrote no copy" % name)
                continue
            found = ods_links(converted)
            existing = links(xlrd.open_workbook(str(inputs / name), logfile=io.StringIO()))
            texts = text_cells(outputs / name)
            for entry in expected:
                sheet, cell, target, location = entry[:4]
                if (sheet, cell) not in texts:
                    value_cells += 1
                    continue
                if (sheet, cell) not in found:
                    problems.append("%s %s!%s: LibreOffice sees no hyperlink" % (name, sheet, cell))
                elif not same_address(found[(sheet, cell)], target, location):
                    problems.append("%s %s!%s: LibreOffice sees %r, expected %r %r" % (
                        name, sheet, cell, found[(sheet, cell)], target, location))
                checked += 1
            for key in sorted(found.keys() - {(e[0], e[1]) for e in expected} - existing.keys()):
                problems.append("%s %s!%s: LibreOffice sees an unexpected hyperlink %r" % (
                    (name,) + key + (found[key],)))
    return problems, checked, value_cells


def main(argv):
    arguments = [a for a in argv[1:] if a != "--libreoffice"]
    if len(arguments) != 3:
        sys.stderr.write(__doc__)
        return 2
    expected_all = json.loads(Path(arguments[0]).read_text())
    inputs, outputs = Path(arguments[1]), Path(arguments[2])
    problems, checked = [], 0
    for name, expected in expected_all.items():
        found, count = check_file(name, expected, inputs, outputs)
        problems += found
        checked += count
    line = "ok %d" % checked
    if "--libreoffice" in argv:
        found, seen, value_cells = libreoffice_problems(expected_all, inputs, outputs)
        problems += found
        line += "; LibreOffice %d" % seen + (" (%d on value cells left out)" % value_cells if value_cells else "")
    if problems:
        print("\n".join(problems))
        return 1
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
