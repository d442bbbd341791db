#!/usr/bin/env python3
"""Writes the malformed .xls workbooks of this folder and expected.tsv: one tiny file per failure mode, each with
the description the engine gives for it. Every case starts from the same sound workbook (written by xlwt) and
breaks one thing. Run it again after changing a case; the output is stable.

usage: make_malformed.py [FOLDER]    (default: this folder)
"""
import io
import struct
import sys
from pathlib import Path

import xlwt

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tools"))

import biff  # noqa: E402
import cfb  # noqa: E402

def sound_file():
    """A small sound workbook: one worksheet with two link texts and a number, its stream padded to 4,096 bytes."""
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Sheet1")
    sheet.write(0, 0, "http://a.example/")
    sheet.write(1, 0, "www.b.example")
    sheet.write(0, 1, 42)
    data = io.BytesIO()
    book.save(data)
    return data.getvalue()


SOUND = sound_file()


def records():
    container = cfb.CompoundFile(SOUND)
    start = container.stream_start(container.stream_sid(["Workbook"]))
    stream = b"".join(bytes(container.data[container.offset(s):container.offset(s) + container.sector_size])
                      for s in container.chain(start))
    return biff.parse(stream)[0]


def with_stream(stream):
    """The sound file with its Workbook stream replaced (padded to 4,096 bytes as Excel pads small streams)."""
    if len(stream) < 4096:
        stream += bytes(4096 - len(stream))
    container = cfb.CompoundFile(SOUND)
    container.replace_stream(["Workbook"], stream)
    return container.bytes()


def changed(change):
    """The sound file with change(records) applied and the stream offsets laid out again."""
    parsed = records()
    change(parsed)
    return with_stream(biff.lay_out(parsed))


def raw(change):
    """The sound file with change(records) applied and nothing laid out again (record offsets stay as they were)."""
    parsed = records()
    change(parsed)
    return with_stream(biff.serialize(parsed))


def first(parsed, record_type, substream=None):
    return next(r for r in parsed if r.type == record_type and (substream is None or r.substream == substream))


def patch(record, at, fmt, *values):
    body = bytearray(record.body)
    struct.pack_into(fmt, body, at, *values)
    record.body = bytes(body)


def in_container(change):
    """The sound file with change(CompoundFile, Workbook's directory entry id) applied to its container."""
    container = cfb.CompoundFile(SOUND)
    change(container, container.stream_sid(["Workbook"]))
    return container.bytes()


def set_fat(sector, value):
    def change(container, sid):
        chain = container.chain(container.stream_start(sid))
        struct.pack_into("<I", container.data, container.fat_entry_offset(chain[sector]), value(chain))
    return change


def set_entry(at, data):
    return lambda container, sid: container.data.__setitem__(
        slice(container.entry_offset(sid) + at, container.entry_offset(sid) + at + len(data)), data)


def rename_workbook(name):
    encoded = name.encode("utf-16-le") + b"\0\0"
    return lambda container, sid: (set_entry(0, encoded.ljust(64, b"\0"))(container, sid),
                                   set_entry(64, struct.pack("<H", len(encoded)))(container, sid))


def insert_after_bof(record_type, body):
    def change(parsed):
        parsed.insert(1, biff.Record(None, record_type, body, 0, 1))
    return change


def bof_body(vers, dt):
    return lambda parsed: setattr(parsed[0], "body", struct.pack("<HH", vers, dt) + parsed[0].body[4:])


def biff5(parsed):
    """Excel 5.0/95: an 8-byte BOF of version 0x0500 in every substream."""
    for record in parsed:
        if record.type == biff.BOF:
            record.body = struct.pack("<HH", 0x0500, struct.unpack_from("<H", record.body, 2)[0]) + record.body[4:8]


def short_sst(parsed):
    """The SST claims three more unique strings than it holds."""
    sst = first(parsed, biff.SST)
    total, unique = struct.unpack_from("<II", sst.body)
    patch(sst, 0, "<II", total + 3, unique + 3)


def drop_last_eof(parsed):
    parsed.pop()


def cases():
    return [
        ("truncated.xls", SOUND[:len(SOUND) // 2], "The workbook is damaged: FAT sector 8 lies outside the file"),
        ("stream-longer-than-chain.xls", in_container(set_entry(120, struct.pack("<I", 8192))),
         "The workbook is damaged: the stream 'Workbook' is longer than its sector chain"),
        ("sector-chain-loop.xls", in_container(set_fat(3, lambda chain: chain[1])),
         "The workbook is damaged: the sector chain of the stream 'Workbook' loops"),
        ("chain-past-end.xls", in_container(set_fat(2, lambda chain: 0x1000)),
         "The workbook is damaged: the sector chain of the stream 'Workbook' runs past the end of the file"),
        # The Workbook stream in the mini stream at the end of the file, which ends 10 bytes before the stream's.
        ("cut-inside-the-stream.xls", cfb.workbook_file(biff.serialize(records()), padded=False)[:-10],
         "The workbook is damaged: the stream 'Workbook' runs past the end of the file"),
        ("no-workbook-stream.xls", in_container(rename_workbook("Data")),
         "Unsupported file format: the file is not an Excel workbook; Veltaro converts .xlsx, .xlsm, .xltx, .xltm, .xlsb and .xls workbooks"),
        ("empty-workbook-stream.xls", in_container(set_entry(120, struct.pack("<I", 0))),
         "The workbook is damaged: the Workbook stream is empty"),
        ("record-past-end.xls", record_past_end(), "The workbook is damaged: a record of the Workbook stream runs past its end at byte 1363"),
        ("first-record-not-bof.xls", changed(lambda parsed: parsed.insert(0, biff.Record(None, biff.EOF, b"", 0, 0))),
         "The workbook is damaged: the Workbook stream does not begin with a BOF record"),
        ("sheet-without-eof.xls", changed(drop_last_eof), "The workbook is damaged: the substream of sheet 'Sheet1' ends without an EOF record"),
        ("sheet-offset-wrong.xls", raw(lambda parsed: patch(first(parsed, biff.BOUNDSHEET8), 0, "<I",
                                                            first(parsed, biff.BOF, 1).offset + 2)),
         "The workbook is damaged: the position of sheet 'Sheet1' does not point at its substream"),
        ("sst-shorter-than-claimed.xls", changed(short_sst), "The workbook is damaged: the shared-string table holds fewer strings than it says"),
        ("sst-index-out-of-range.xls", changed(lambda parsed: patch(first(parsed, biff.LABELSST), 6, "<I", 99)),
         "The workbook is damaged: on worksheet 'Sheet1', cell A1 uses shared string 99, but the table holds 2"),
        ("encrypted-xor.xls", changed(insert_after_bof(biff.FILEPASS, struct.pack("<HHH", 0, 0x1234, 0x5678))),
         "The workbook is password-protected (encrypted); remove the password in Excel first"),
        ("encrypted-rc4.xls", changed(insert_after_bof(biff.FILEPASS, struct.pack("<HHH", 1, 1, 1) + bytes(48))),
         "The workbook is password-protected (encrypted); remove the password in Excel first"),
        ("biff5.xls", changed(biff5), "Unsupported workbook format: the file is an Excel 5.0/95 workbook; Veltaro converts Excel 97 and later"),
        ("biff5-book-stream.xls", _book_stream(), "Unsupported workbook format: the file is an Excel 5.0/95 workbook; Veltaro converts Excel 97 and later"),
        ("workspace.xls", changed(bof_body(0x0600, 0x0100)), "Unsupported workbook format: the file is an Excel workspace; Veltaro converts .xlsx, .xlsm, .xltx, .xltm, .xlsb and .xls workbooks"),
        ("html-saved-as-xls.xls", b"<html><body><table><tr><td>http://a.example/</td></tr></table></body></html>\n",
         "Unsupported file format: the file is not an Excel workbook; Veltaro converts .xlsx, .xlsm, .xltx, .xltm, .xlsb and .xls workbooks"),
    ]


def record_past_end():
    """The last EOF claims 65,535 bytes of body, more than the padded stream holds."""
    stream = bytearray(biff.serialize(records()))
    struct.pack_into("<H", stream, len(stream) - 2, 0xFFFF)
    return with_stream(bytes(stream))


def _book_stream():
    """Excel 5.0/95 as it comes: the BIFF5 records in a stream named Book."""
    parsed = records()
    biff5(parsed)
    container = cfb.CompoundFile(with_stream(biff.lay_out(parsed)))
    rename_workbook("Book")(container, container.stream_sid(["Workbook"]))
    return container.bytes()


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE
    with open(folder / "expected.tsv", "w") as table:
        for name, data, description in cases():
            (folder / name).write_bytes(data)
            table.write("%s\t%s\n" % (name, description))


if __name__ == "__main__":
    main()
