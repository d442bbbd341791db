"""Reads converted .xls workbooks with xlrd (and LibreOffice) and checks their hyperlinks against the expected ones.

check_xls_links.py EXPECTED.json INPUT_FOLDER OUTPUT_FOLDER [--libreoffice]

EXPECTED.json maps a file name to a list of [sheet, cell, target, location, underlined] or
[sheet, cell, target, location, underlined, display], as for check_links.py: target is the address the link
holds (a URL, or a drive or network path as typed), location the part after "#" or null, underlined whether the
cell must carry the Hyperlink look (XF child of the Hyperlink style, font underlined in palette colour 12), and
display, when given, the display name the HLINK stores (null for none).
Each file is read from both folders: every expected link must be there; any other link must be one the input
already had, unchanged; the input's links must all remain; every cell value must be unchanged.
With --libreoffice the outputs are also converted to .xlsx by LibreOffice headless and read with openpyxl: each
expected link must be there with its target (file paths compared by file name, since LibreOffice rewrites them
relative to the file), and no cell may carry a link that neither the expectation nor the input holds.
LibreOffice's .xlsx export drops an address it reads as a relative path with spaces (a sentence containing
"http://"): such a link is checked for presence only, and counted.
Prints "ok N" (N links checked) or one line per difference.
"""
import io
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path
from urllib.parse import unquote

import openpyxl
import xlrd

from check_links import file_name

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
            found[(sheet.name, xlrd.cellname(row, column))] = (
                link.type, text_of(link.url_or_path), link.textmark, link.desc,
                (link.frowx, link.lrowx, link.fcolx, link.lcolx))
    return found


def open_book(path, problems, label):
    log = io.StringIO()
    try:
        book = xlrd.open_workbook(str(path), formatting_info=True, logfile=log)
    except Exception as error:  # xlrd raises assertion and struct errors on malformed records
        problems.append("%s: xlrd cannot read it: %s" % (label, error or type(error).__name__))
        return None
    if "WARNING" in log.getvalue():
        problems.append("%s: xlrd warns: %s" % (label, log.getvalue().strip().splitlines()[0]))
    return book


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
                    found.append("%s %s!%s: %r became %r" % (name, before.name, xlrd.cellname(row, column), old.value,
                                                             new.value))
    return found


def look_problems(name, book, sheet_name, cell, style):
    sheet = book.sheet_by_name(sheet_name)
    row, column = _position(cell)
    xf = book.xf_list[sheet.cell_xf_index(row, column)]
    font = book.font_list[xf.font_index]
    found = []
    if style is not None and xf.parent_style_index != style:
        found.append("%s %s!%s: XF parent %d, not the Hyperlink style's XF %d" % (
            name, sheet_name, cell, xf.parent_style_index, style))
    if font.underline_type != UNDERLINE_SINGLE or font.colour_index != HYPERLINK_COLOUR:
        found.append("%s %s!%s: font underline %d colour %d, not 1 and 12" % (
            name, sheet_name, cell, font.underline_type, font.colour_index))
    return found


def _position(cell):
    letters, digits = re.fullmatch(r"([A-Z]+)(\d+)", cell).groups()
    column = 0
    for letter in letters:
        column = column * 26 + ord(letter) - 64
    return int(digits) - 1, column - 1


def check_file(name, expected, inputs, outputs):
    problems = []
    source = open_book(inputs / name, problems, "%s (input)" % name)
    result = open_book(outputs / name, problems, name)
    if source is None or result is None:
        return problems, 0
    problems += value_problems(name, source, result)
    before, after = links(source), links(result)
    wanted = {(entry[0], entry[1]): entry for entry in expected}
    style = None
    if any(entry[4] for entry in expected):
        if "Hyperlink" not in result.style_name_map:
            problems.append("%s: no Hyperlink style" % name)
        else:
            style = result.style_name_map["Hyperlink"][1]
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
        if underlined:
            problems += look_problems(name, result, sheet, cell, style)
    for key in sorted(after.keys() - wanted.keys()):
        if key not in before:
            problems.append("%s %s!%s: unexpected hyperlink %r" % ((name,) + key + (after[key][1],)))
        elif before[key] != after[key]:
            problems.append("%s %s!%s: the existing hyperlink %r became %r" % ((name,) + key + (before[key],
                                                                                             after[key])))
    for key in sorted(before.keys() - after.keys()):
        problems.append("%s %s!%s: the existing hyperlink is gone" % ((name,) + key))
    return problems, len(wanted)


def libreoffice_problems(expected_all, inputs, outputs):
    """(problems, links checked, links checked for presence only) on LibreOffice's .xlsx of the outputs."""
    problems, checked, presence_only = [], 0, 0
    with tempfile.TemporaryDirectory() as work:
        files = [str(outputs / name) for name in expected_all if (outputs / name).exists()]
        command = ["timeout", "300", "soffice", "--headless", "--norestore",
                   "-env:UserInstallation=file://%s/profile" % work, "--convert-to", "xlsx", "--outdir",
                   work + "/lo"] + files
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode:
            return ["LibreOffice failed (%d): %s" % (run.returncode, run.stderr.strip()[-300:])], 0, 0
        for name, expected in expected_all.items():
            converted = Path(work) / "lo" / (Path(name).stem + ".xlsx")
            if not converted.exists():
                problems.append("%s: LibreOffice wrote no .xlsx" % name)
                continue
            found = {}
            for sheet in openpyxl.load_workbook(converted).worksheets:
                for row in sheet.iter_rows():
                    for cell in row:
                        if cell.hyperlink is not None:
                            found[(sheet.title, cell.coordinate)] = (cell.hyperlink.target, cell.hyperlink.location)
            source = xlrd.open_workbook(str(inputs / name), logfile=io.StringIO())
            existing = links(source)
            for entry in expected:
                sheet, cell, target, location = entry[:4]
                if (sheet, cell) not in found:
                    problems.append("%s %s!%s: LibreOffice sees no hyperlink" % (name, sheet, cell))
                    continue
                checked += 1
                got_target, got_location = found[(sheet, cell)]
                if got_target is None and kind(target) == "url" and not re.match(r"[A-Za-z][A-Za-z0-9+.-]*:",
                                                                                 target):
                    presence_only += 1
                elif not same_target(got_target, got_location, target, location):
                    problems.append("%s %s!%s: LibreOffice sees %r %r, expected %r %r" % (
                        name, sheet, cell, got_target, got_location, target, location))
            for key in sorted(found.keys() - {(e[0], e[1]) for e in expected} - existing.keys()):
                problems.append("%s %s!%s: LibreOffice sees an unexpected hyperlink %r" % (
                    (name,) + key + (found[key][0],)))
    return problems, checked, presence_only


def same_target(got_target, got_location, target, location):
    if got_target is None:
        return False
    if kind(target) != "url":
        return unquote(file_name(got_target)) == file_name(target) and got_location is None
    return unquote(got_target).rstrip("/") == target.rstrip("/") and (got_location or None) == location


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
        found, seen, presence_only = libreoffice_problems(expected_all, inputs, outputs)
        problems += found
        line += "; LibreOffice %d" % seen + (" (%d for presence only)" % presence_only if presence_only else "")
    if problems:
        print("\n".join(problems))
        return 1
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
