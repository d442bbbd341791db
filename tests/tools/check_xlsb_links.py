"""Reads converted .xlsb workbooks with SheetJS (and LibreOffice) and checks their hyperlinks against the expected
ones.

check_xlsb_links.py EXPECTED.json INPUT_FOLDER OUTPUT_FOLDER [--libreoffice]

EXPECTED.json maps a file name to a list of [sheet, cell, target, location]: target is the relationship's Target
as the converter writes it (percent-encoded), location the part after "#" or null. Each file is read from both
folders by SheetJS (the pinned npm package in sheetjs/, through sheetjs/read_workbook.js): every expected link
must be there; any other link must be one the input already had, unchanged; the input's links must all remain;
every cell's type and displayed text must be unchanged.
With --libreoffice LibreOffice headless also saves inputs and outputs as .xlsx, read with openpyxl: each expected
link must be there (file links by their file name, as check_links.py compares them), no cell may carry a link
that neither the expectation nor LibreOffice's reading of the input holds, and every value must be unchanged.
LibreOffice shows a few valid cells as empty: expected links on cells it shows empty in the input are left out
there, and counted.
Prints "ok N" (N links checked; with --libreoffice "ok N; LibreOffice M (K on cells it shows empty left out)") or
one line per difference.
"""
import html
import io
import json
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path
from urllib.parse import unquote
from xml.etree import ElementTree

import openpyxl

import check_links

HERE = Path(__file__).resolve().parent
READER = HERE / "sheetjs" / "read_workbook.js"
LIBREOFFICE_TARGET_LIMIT = 255
MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def sheetjs(paths):
    """{path: reading} of SheetJS: {"sheets": [{"name", "cells": {ref: [type, text, target]}}]} or {"error"}."""
    node = shutil.which("node") or shutil.which("nodejs")
    if node is None or not (HERE / "sheetjs" / "node_modules" / "xlsx").is_dir():
        raise RuntimeError("SheetJS is not installed: run scripts/setup")
    run = subprocess.run([node, str(READER)] + [str(p) for p in paths], capture_output=True, text=True, timeout=600)
    if run.returncode:
        raise RuntimeError("SheetJS failed (%d): %s" % (run.returncode, run.stderr.strip()[-500:]))
    return {line["file"]: line for line in map(json.loads, run.stdout.splitlines())}


def sheetjs_target(raw):
    """A target as the rels part holds it: SheetJS leaves its XML escapes ("&amp;") and reads its UTF-8 bytes as
    Latin-1 characters."""
    target = html.unescape(raw)
    try:
        return target.encode("latin-1").decode("utf-8")
    except (UnicodeEncodeError, UnicodeDecodeError):
        return target


def target_of(target, location):
    return target + ("#" + location if location else "")


def sheetjs_problems(name, expected, source, result):
    """Problems of one file in SheetJS's readings of input and output."""
    for label, reading in (("input", source), ("output", result)):
        if "error" in reading:
            return ["%s (%s): SheetJS cannot read it: %s" % (name, label, reading["error"])]
    problems = []
    before = {s["name"]: s["cells"] for s in source["sheets"]}
    after = {s["name"]: s["cells"] for s in result["sheets"]}
    if list(before) != list(after):
        return ["%s: sheets %s became %s" % (name, list(before), list(after))]
    wanted = {(sheet, cell): target_of(target, location) for sheet, cell, target, location in expected}
    for sheet, cells in before.items():
        for ref in sorted(cells.keys() | after[sheet].keys()):
            old = cells.get(ref, [None, None, None])
            new = after[sheet].get(ref, [None, None, None])
            if old[:2] != new[:2] and not (old[0] is None and new[0] == "z"):
                problems.append("%s %s!%s: %r became %r" % (name, sheet, ref, old[:2], new[:2]))
            got = sheetjs_target(new[2]) if new[2] else None
            if (sheet, ref) in wanted:
                if got is None:
                    problems.append("%s %s!%s: SheetJS sees no hyperlink" % (name, sheet, ref))
                elif got != wanted[(sheet, ref)]:
                    problems.append("%s %s!%s: SheetJS sees %r, expected %r" % (name, sheet, ref, got,
                                                                                wanted[(sheet, ref)]))
            elif old[2] != new[2]:
                what = "unexpected hyperlink %r" % got if old[2] is None else (
                    "the existing hyperlink %r is gone" % old[2] if new[2] is None else
                    "the existing hyperlink %r became %r" % (old[2], new[2]))
                problems.append("%s %s!%s: %s" % (name, sheet, ref, what))
    for sheet, ref in wanted:
        if sheet not in after:
            problems.append("%s: no sheet %r" % (name, sheet))
        elif ref not in after[sheet]:
            problems.append("%s %s!%s: SheetJS sees no cell" % (name, sheet, ref))
    return problems


def libreoffice_copies(files, work):
    """{(label, name): .xlsx path} of LibreOffice headless's copies of files {(label, name): path}, made in one
    run (starting it is the slow part); raises RuntimeError when it fails."""
    staged = work / "staged"
    staged.mkdir()
    names = {}
    for number, (key, path) in enumerate(sorted(files.items())):
        names[key] = "%d-%s" % (number, path.name)
        shutil.copyfile(path, staged / names[key])
    command = ["timeout", "600", "soffice", "--headless", "--norestore",
               "-env:UserInstallation=file://%s/profile" % work, "--convert-to", "xlsx", "--outdir",
               str(work / "xlsx")] + [str(staged / n) for n in names.values()]
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode:
        raise RuntimeError("LibreOffice failed (%d): %s" % (run.returncode, run.stderr.strip()[-300:]))
    return {key: work / "xlsx" / (Path(n).stem + ".xlsx") for key, n in names.items()}


def relative(target):
    """Whether a target names no scheme (the whole text of a sentence, say), so that readers take it as a path
    relative to the workbook."""
    return not re.match(r"[A-Za-z][A-Za-z0-9+.-]*:", target)


def libreoffice_same(got_target, got_location, target, location):
    """Whether LibreOffice's .xlsx copy holds the link: it cuts targets at 255 characters, percent-encodes the
    location and writes a relative target relative to where it saved the copy, with escapes in capitals; file
    links compare as check_links.py compares them."""
    got_target = got_target or ""
    cut = len(got_target) == LIBREOFFICE_TARGET_LIMIT
    if relative(target) and got_target.startswith("../staged/"):
        # The limit holds before the folder goes in front; an escape cut in half there is no character.
        seen = unquote(re.sub(r"%[0-9A-Fa-f]?$", "", got_target[len("../staged/"):]))
        cut = len(got_target) >= LIBREOFFICE_TARGET_LIMIT
        same = seen == unquote(target) or (cut and unquote(target).startswith(seen))
    else:
        same = (cut and target.startswith(got_target)) or check_links.same_target(got_target, target, True)
    return same and unquote(got_location or "") == (location or "")


def load_copy(path):
    """openpyxl's reading of a LibreOffice copy; openpyxl fails on the empty print areas LibreOffice writes for
    some workbooks, which are dropped then."""
    try:
        return openpyxl.load_workbook(path, data_only=True)
    except TypeError:
        out = io.BytesIO()
        with zipfile.ZipFile(path) as source, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as copy:
            for info in source.infolist():
                data = source.read(info)
                if info.filename == "xl/workbook.xml":
                    root = ElementTree.fromstring(data)
                    for names in root.iter(MAIN + "definedNames"):
                        for name in [n for n in names if not (n.text or "").strip()]:
                            names.remove(name)
                    data = ElementTree.tostring(root)
                copy.writestr(info, data)
        return openpyxl.load_workbook(out, data_only=True)


def values(book):
    return {(sheet.title, cell.coordinate): cell.value for sheet in book.worksheets for row in sheet.iter_rows()
            for cell in row if cell.value is not None}


def libreoffice_problems(expected_all, inputs, outputs):
    """(problems, links checked, links on cells LibreOffice shows empty in the input)."""
    problems, checked, empty = [], 0, 0
    with tempfile.TemporaryDirectory() as work:
        copies = libreoffice_copies({(label, name): folder / name for name in expected_all
                                     for label, folder in (("input", inputs), ("output", outputs))}, Path(work))
        for name, expected in expected_all.items():
            books = {}
            for label in ("input", "output"):
                path = copies[(label, name)]
                if not path.exists():
                    problems.append("%s (%s): LibreOffice wrote no copy" % (name, label))
                    break
                books[label] = load_copy(path)
            if len(books) < 2:
                continue
            before, after = values(books["input"]), values(books["output"])
            for key in sorted(before.keys() | after.keys()):
                if before.get(key) != after.get(key):
                    problems.append("%s %s!%s: LibreOffice reads %r, the input %r" % (
                        name, key[0], key[1], after.get(key), before.get(key)))
            old, new = check_links.found_links(books["input"]), check_links.found_links(books["output"])
            for sheet, cell, target, location in expected:
                key = (sheet, cell)
                if key not in before:
                    empty += 1
                    continue
                checked += 1
                if key not in new:
                    problems.append("%s %s!%s: LibreOffice sees no hyperlink" % (name, sheet, cell))
                elif not libreoffice_same(new[key][0], new[key][1], target, location):
                    problems.append("%s %s!%s: LibreOffice sees %r %r, expected %r %r" % (
                        name, sheet, cell, new[key][0], new[key][1], target, location))
            wanted = {(e[0], e[1]) for e in expected}
            for key in sorted(new.keys() - wanted):
                if key not in old or old[key][:2] != new[key][:2]:
                    problems.append("%s %s!%s: LibreOffice sees an unexpected hyperlink %r" % (
                        name, key[0], key[1], new[key][0]))
            for key in sorted(old.keys() - new.keys()):
                problems.append("%s %s!%s: LibreOffice no longer sees the input's hyperlink %r" % (
                    name, key[0], key[1], old[key][0]))
    return problems, checked, empty


def check(expected_all, inputs, outputs, libreoffice=False):
    """(problems, summary line)."""
    problems, checked = [], 0
    present = []
    for name in expected_all:
        for folder in (inputs, outputs):
            if not (folder / name).exists():
                problems.append("%s: missing from %s" % (name, folder))
        if (inputs / name).exists() and (outputs / name).exists():
            present.append(name)
    readings = sheetjs([inputs / n for n in present] + [outputs / n for n in present])
    for name in present:
        problems += sheetjs_problems(name, expected_all[name], readings[str(inputs / name)],
                                     readings[str(outputs / name)])
        checked += len(expected_all[name])
    line = "ok %d" % checked
    if libreoffice:
        found, seen, empty = libreoffice_problems({n: expected_all[n] for n in present}, inputs, outputs)
        problems += found
        line += "; LibreOffice %d" % seen + (" (%d on cells it shows empty left out)" % empty if empty else "")
    return problems, line


def main(argv):
    arguments = [a for a in argv[1:] if a != "--libreoffice"]
    if len(arguments) != 3:
        sys.stderr.write(__doc__)
        return 2
    expected_all = json.loads(Path(arguments[0]).read_text())
    try:
        problems, line = check(expected_all, Path(arguments[1]), Path(arguments[2]), "--libreoffice" in argv)
    except RuntimeError as error:
        print(error)
        return 1
    if problems:
        print("\n".join(problems))
        return 1
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
