"""Reads workbooks with openpyxl and checks their hyperlinks against the expected ones.

check_links.py EXPECTED.json FOLDER [--libreoffice]
EXPECTED.json maps a file name to a list of [sheet, cell, target, location, underlined] (location may be null).
Every expected cell must carry a hyperlink with that target and location (and an underlined font when
underlined is true, as for every link the engine adds); no
other cell may carry a hyperlink. With --libreoffice the files are LibreOffice's re-saves of ours, so
file and relative targets (which LibreOffice rewrites relative to the file's folder) are compared by
their file name only, and a web address may gain the "/" that ends a bare host name.
Prints "ok N" or one line per difference.
"""
import json
import re
import sys
from pathlib import Path

import openpyxl


def is_file_link(target):
    return target.startswith("file:") or not re.match(r"[A-Za-z][A-Za-z0-9+.-]*:", target)


def file_name(target):
    return target.replace("\\", "/").rsplit("/", 1)[-1]


def found_links(book):
    """{(sheet, cell): (target, location, font underline)} of an openpyxl workbook."""
    found = {}
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                if cell.hyperlink is not None:
                    found[(sheet.title, cell.coordinate)] = (cell.hyperlink.target, cell.hyperlink.location,
                                                             cell.font.u)
    return found


def same_target(got, target, libreoffice):
    """Whether got is target; for LibreOffice's re-saves, a file link by its file name and a web address with or
    without the "/" that ends a bare host name."""
    return got == target or bool(libreoffice and got and (
        (is_file_link(target) and file_name(got) == file_name(target)) or got.rstrip("/") == target.rstrip("/")))


def main():
    expected_all = json.loads(Path(sys.argv[1]).read_text())
    folder = Path(sys.argv[2])
    libreoffice = "--libreoffice" in sys.argv
    problems = []
    checked = 0
    for name, expected in expected_all.items():
        path = folder / name
        if not path.exists():
            problems.append(f"{name}: missing")
            continue
        found = found_links(openpyxl.load_workbook(path))
        wanted = {(s, c): (t, l, u) for s, c, t, l, u in expected}
        for key, (target, location, underlined) in wanted.items():
            if key not in found:
                problems.append(f"{name} {key}: no hyperlink")
                continue
            got_target, got_location, underline = found[key]
            if not same_target(got_target, target, libreoffice) or (got_location or None) != location:
                problems.append(f"{name} {key}: {got_target!r} {got_location!r}, expected {target!r} {location!r}")
            if underlined and underline != "single":
                problems.append(f"{name} {key}: font underline {underline!r}")
            checked += 1
        for key in found.keys() - wanted.keys():
            problems.append(f"{name} {key}: unexpected hyperlink {found[key]!r}")
    if problems:
        print("\n".join(problems))
        return 1
    print(f"ok {checked}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
