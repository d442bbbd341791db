#!/usr/bin/env python3
"""Writes the malformed .xlsb workbooks of this folder and expected.tsv: one tiny file per failure mode, each with
the description the engine gives for it. Every case starts from the same sound workbook (one worksheet, a shared
string and an inline string, written by tests/tools/xlsb_writer.py) and breaks one thing. Run it again after
changing a case; the output is stable.

usage: make_malformed.py [FOLDER]    (default: this folder)
"""
import importlib.util
import io
import struct
import sys
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tools"))

import xlsb  # noqa: E402
from xlsb_writer import Book, Inline  # noqa: E402

SHEET, WORKBOOK, STYLES = "xl/worksheets/sheet1.bin", "xl/workbook.bin", "xl/styles.bin"
DAMAGED = "The workbook is damaged: "


def sound():
    book = Book(hlink=None)
    sheet = book.sheet("Sheet1", index=False, descent=False)
    sheet.cell("A1", "http://a.example/")
    sheet.cell("B1", Inline("www.b.example"))
    return book.bytes()


SOUND = sound()


def parts():
    with zipfile.ZipFile(io.BytesIO(SOUND)) as archive:
        return [(info, archive.read(info)) for info in archive.infolist()]


def package(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for info, data in entries:
            archive.writestr(info, data)
    return out.getvalue()


def with_part(name, change):
    """The sound package with change(bytes) -> bytes (or None, to leave the part out) applied to one part."""
    entries = []
    for info, data in parts():
        if info.filename == name:
            data = change(data)
        if data is not None:
            entries.append((info, data))
    return package(entries)


def records(name):
    return xlsb.parse(dict((i.filename, d) for i, d in parts())[name], name)


def first(name, record_type):
    return next(r for r in records(name) if r.type == record_type)


def with_record(name, record_type, change):
    """The part with change(body) -> body applied to its first record of that type, laid out again."""
    def apply(data):
        parsed = xlsb.parse(data, name)
        record = next(r for r in parsed if r.type == record_type)
        record.body = change(record.body)
        record.header = None
        return xlsb.lay_out(parsed)
    return with_part(name, apply)


def patch(at, fmt, *values):
    def change(body):
        body = bytearray(body)
        struct.pack_into(fmt, body, at, *values)
        return bytes(body)
    return change


def encrypted():
    """A compound file holding what Excel writes around an encrypted package (the streams left empty)."""
    spec = importlib.util.spec_from_file_location("ooxml_malformed", HERE.parents[1] / "ooxml" / "malformed" /
                                                  "make_malformed.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.compound_file(["EncryptionInfo", "EncryptedPackage", "\x06DataSpaces"])


def cases():
    margins = first(SHEET, 0x1DC)
    inline = first(SHEET, xlsb.CELL_ST)
    end_data = first(SHEET, xlsb.END_SHEET_DATA)
    bundle = first(WORKBOOK, xlsb.BUNDLE_SH)
    cell_xfs = sum(1 for r in records(STYLES) if r.type == xlsb.XF and xlsb.BEGIN_CELL_XFS in r.blocks)
    return [
        ("record-past-end.xlsb", with_part(SHEET, lambda d: d[:margins.offset + 3 + 20]),
         DAMAGED + "in part '%s', the record at byte %d runs past the end of the part" % (SHEET, margins.offset)),
        ("string-longer-than-record.xlsb", with_record(SHEET, xlsb.CELL_ST, patch(8, "<I", 200)),
         DAMAGED + "in part '%s', the record at byte %d is shorter than its contents" % (SHEET, inline.offset)),
        ("sheet-data-never-ends.xlsb", with_part(SHEET, lambda d: d[:end_data.offset]),
         DAMAGED + "in part '%s', the sheet data never ends" % SHEET),
        ("bundlesh-not-filled.xlsb", with_record(WORKBOOK, xlsb.BUNDLE_SH, lambda b: b + bytes(4)),
         DAMAGED + "in part '%s', the sheet record at byte %d is not laid out as Excel 2007 and later write it" % (
             WORKBOOK, bundle.offset)),
        ("no-workbook-part.xlsb", with_part(WORKBOOK, lambda d: None),
         DAMAGED + "a relationship in '_rels/.rels' points to the missing part '%s'" % WORKBOOK),
        ("no-sheet-part.xlsb", with_part(SHEET, lambda d: None),
         DAMAGED + "a relationship in 'xl/_rels/workbook.bin.rels' points to the missing part '%s'" % SHEET),
        ("shared-string-index.xlsb", with_record(SHEET, xlsb.CELL_ISST, patch(8, "<I", 5)),
         DAMAGED + "on worksheet 'Sheet1', cell A1 refers to shared string 5, but the table holds 1"),
        ("style-index.xlsb", with_record(SHEET, xlsb.CELL_ISST, patch(4, "<I", 9)),
         DAMAGED + "on worksheet 'Sheet1', cell A1 uses cell format 9, but the styles part holds %d" % cell_xfs),
        ("styles-count.xlsb", with_record(STYLES, xlsb.BEGIN_CELL_XFS, patch(0, "<I", cell_xfs + 2)),
         DAMAGED + "in part '%s', the cell formats block counts %d records but holds %d" % (
             STYLES, cell_xfs + 2, cell_xfs)),
        ("truncated.xlsb", SOUND[:len(SOUND) // 2], DAMAGED + "the zip package cannot be read"),
        ("encrypted.xlsb", encrypted(),
         "The workbook is password-protected (encrypted); remove the password in Excel first"),
    ]


def main(argv):
    folder = Path(argv[1]) if len(argv) > 1 else HERE
    with open(folder / "expected.tsv", "w") as table:
        for name, data, description in cases():
            (folder / name).write_bytes(data)
            table.write("%s\t%s\n" % (name, description))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
