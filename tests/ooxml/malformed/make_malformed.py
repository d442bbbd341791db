#!/usr/bin/env python3
"""Writes the malformed workbooks of this folder and expected.tsv: one tiny file per failure mode, each
with the description the engine gives for it. Run it again after changing a case; the output is stable."""
import io
import os
import struct
import sys
import warnings
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
WORKBOOK_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"


def sheet(rows):
    return (DECL + f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData>{rows}</sheetData>'
            '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>')


LINK_ROW = '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>www.b.example</t></is></c></row>'
SHARED = DECL + f'<sst xmlns="{MAIN}" count="1" uniqueCount="1"><si><t>http://a.example/</t></si></sst>'
STYLES = (DECL + f'<styleSheet xmlns="{MAIN}"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
          '<fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
          '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
          '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
          '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>'
          '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>')


def parts(**changes):
    """A small sound workbook as (name, text) pairs; a part replaced by None is left out."""
    base = {
        "[Content_Types].xml": DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        f'<Override PartName="/xl/workbook.xml" ContentType="{changes.pop("main_type", WORKBOOK_TYPE)}"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/sharedStrings.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
        '<Override PartName="/xl/styles.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>',
        "_rels/.rels": DECL + f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/officeDocument" '
        'Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": DECL + f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
        '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": DECL + f'<Relationships xmlns="{PKG}">'
        f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="{changes.pop("sheet_target", "worksheets/sheet1.xml")}"/>'
        f'<Relationship Id="rId2" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
        f'<Relationship Id="rId3" Type="{REL}/styles" Target="styles.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml": sheet(LINK_ROW),
        "xl/sharedStrings.xml": SHARED,
        "xl/styles.xml": STYLES,
    }
    base.update(changes.pop("replace", {}))
    return [(name, text) for name, text in base.items() if text is not None]


def zip_bytes(entries, stored=()):
    out = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # duplicate names are the point of one case
        with zipfile.ZipFile(out, "w") as archive:
            for name, text in entries:
                info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_STORED if name in stored else zipfile.ZIP_DEFLATED
                archive.writestr(info, text.encode() if isinstance(text, str) else text)
    return out.getvalue()


def with_declared_size(data, name, size):
    """The zip with the inflated size of one entry rewritten in both of its headers."""
    data = bytearray(data)
    with zipfile.ZipFile(io.BytesIO(bytes(data))) as archive:
        local = archive.getinfo(name).header_offset
    struct.pack_into("<I", data, local + 22, size)
    position = data.find(b"PK\x01\x02")
    while position >= 0:
        name_length = struct.unpack_from("<H", data, position + 28)[0]
        if data[position + 46:position + 46 + name_length] == name.encode():
            struct.pack_into("<I", data, position + 24, size)
        position = data.find(b"PK\x01\x02", position + 46)
    return bytes(data)


def compound_file(streams):
    """A minimal compound document whose root holds empty streams with these names."""
    data = bytearray(512 * 3)
    data[0:8] = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
    struct.pack_into("<HHHHH", data, 0x18, 0x3E, 3, 0xFFFE, 9, 6)  # versions, byte order, sector sizes
    struct.pack_into("<IIII", data, 0x2C, 1, 1, 0, 4096)
    struct.pack_into("<IIII", data, 0x3C, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    struct.pack_into("<I", data, 0x4C, 0)
    for i in range(1, 109):
        struct.pack_into("<I", data, 0x4C + 4 * i, 0xFFFFFFFF)
    for i in range(128):
        struct.pack_into("<I", data, 512 + 4 * i, 0xFFFFFFFF)
    struct.pack_into("<II", data, 512, 0xFFFFFFFD, 0xFFFFFFFE)

    def entry(index, name, kind, right, child):
        at = 1024 + index * 128
        encoded = name.encode("utf-16-le")
        data[at:at + len(encoded)] = encoded
        struct.pack_into("<HB", data, at + 0x40, len(encoded) + 2, kind)
        struct.pack_into("<III", data, at + 0x44, 0xFFFFFFFF, right, child)
        struct.pack_into("<I", data, at + 0x74, 0xFFFFFFFE)

    entry(0, "Root Entry", 5, 0xFFFFFFFF, 1 if streams else 0xFFFFFFFF)
    for i, name in enumerate(streams):
        entry(i + 1, name, 2, i + 2 if i + 1 < len(streams) else 0xFFFFFFFF, 0xFFFFFFFF)
    return bytes(data)


def bad_crc():
    data = bytearray(zip_bytes(parts(), stored={"xl/worksheets/sheet1.xml"}))
    at = data.find(b"pageMargins left")
    data[at] = ord("P")  # same length, still well-formed: only the CRC tells
    return bytes(data)


def cases():
    sound = zip_bytes(parts())
    laughs = ('<!DOCTYPE sst [<!ENTITY a "ha"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">'
              '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>'
              f'<sst xmlns="{MAIN}"><si><t>&d;</t></si></sst>')
    external = (f'<!DOCTYPE worksheet [<!ENTITY secret SYSTEM "file:///etc/passwd">]><worksheet xmlns="{MAIN}">'
                '<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&secret;</t></is></c></row></sheetData></worksheet>')
    ratio_strings = SHARED + " " * (20 << 20)
    return [
        ("not-a-zip.xlsx", b"Quarterly figures\tQ1\tQ2\nNorth\t12\t14\n",
         "Unsupported file format: the file is not an Excel workbook"),
        ("empty.xlsx", b"", "The file is empty"),
        ("truncated.xlsx", sound[:len(sound) // 2], "The workbook is damaged: the zip package cannot be read"),
        ("bad-crc.xlsx", bad_crc(),
         "The workbook is damaged: the part 'xl/worksheets/sheet1.xml' cannot be inflated (CRC error)"),
        ("no-content-types.xlsx", zip_bytes(parts(replace={"[Content_Types].xml": None})),
         "The workbook is damaged: the package has no [Content_Types].xml"),
        ("no-workbook-part.xlsx", zip_bytes(parts(replace={"xl/workbook.xml": None})),
         "The workbook is damaged: a relationship in '_rels/.rels' points to the missing part 'xl/workbook.xml'"),
        ("relationship-outside.xlsx", zip_bytes(parts(sheet_target="../../outside/sheet1.xml")),
         "The workbook is damaged: a relationship in 'xl/_rels/workbook.xml.rels' points outside the package "
         "('../../outside/sheet1.xml')"),
        ("relationship-to-missing-part.xlsx", zip_bytes(parts(sheet_target="worksheets/sheet9.xml")),
         "The workbook is damaged: a relationship in 'xl/_rels/workbook.xml.rels' points to the missing part "
         "'xl/worksheets/sheet9.xml'"),
        ("sheet-malformed.xlsx", zip_bytes(parts(replace={"xl/worksheets/sheet1.xml": sheet('<row r="1"><c r="A1"></row>')})),
         "The workbook is damaged: its part 'xl/worksheets/sheet1.xml' is not well-formed XML (line 2"),
        ("shared-strings-malformed.xlsx", zip_bytes(parts(replace={"xl/sharedStrings.xml": SHARED.replace("</si>", "")})),
         "The workbook is damaged: its part 'xl/sharedStrings.xml' is not well-formed XML (line 2"),
        ("styles-malformed.xlsx", zip_bytes(parts(replace={"xl/styles.xml": STYLES.replace("<fonts", "<fonts count=1", 1)})),
         "The workbook is damaged: its part 'xl/styles.xml' is not well-formed XML (line 2"),
        ("shared-string-index.xlsx",
         zip_bytes(parts(replace={"xl/worksheets/sheet1.xml": sheet('<row r="1"><c r="A1" t="s"><v>5</v></c></row>')})),
         "The workbook is damaged: on worksheet 'Sheet1', cell A1 refers to shared string 5, but the table holds 1"),
        ("row-zero.xlsx",
         zip_bytes(parts(replace={"xl/worksheets/sheet1.xml": sheet('<row r="0"><c r="A0" t="s"><v>0</v></c></row>')})),
         "The workbook is damaged: on worksheet 'Sheet1', a row number is out of range"),
        ("beta-namespace.xlsx",
         zip_bytes(parts(replace={"xl/workbook.xml": DECL + '<workbook xmlns="http://schemas.openxmlformats.org/'
                                  f'spreadsheetml/2006/5/main" xmlns:r="{REL}"><sheets><sheet name="Sheet1" '
                                  'sheetId="1" r:id="rId1"/></sheets></workbook>'})),
         "The workbook is damaged: its part 'xl/workbook.xml' is not a workbook"),
        ("style-index-on-link.xlsx",
         zip_bytes(parts(replace={"xl/worksheets/sheet1.xml": sheet('<row r="1"><c r="A1" s="9" t="s"><v>0</v></c></row>')})),
         "The workbook is damaged: on worksheet 'Sheet1', cell A1 uses cell format 9, but the styles part holds 1"),
        ("entity-expansion.xlsx", zip_bytes(parts(replace={"xl/sharedStrings.xml": laughs})),
         "The workbook is refused: its part 'xl/sharedStrings.xml' declares a document type or entities"),
        ("external-entity.xlsx", zip_bytes(parts(replace={"xl/worksheets/sheet1.xml": external})),
         "The workbook is refused: its part 'xl/worksheets/sheet1.xml' declares a document type or entities"),
        ("inflates-past-bound.xlsx", with_declared_size(sound, "xl/worksheets/sheet1.xml", 0x50000000),
         "The workbook is refused: its part 'xl/worksheets/sheet1.xml' inflates to more than 1 GiB"),
        ("compression-ratio.xlsx", zip_bytes(parts(replace={"xl/sharedStrings.xml": ratio_strings})),
         "The workbook is refused: its part 'xl/sharedStrings.xml' has an implausible compression ratio"),
        ("duplicate-names.xlsx", zip_bytes(parts() + [("xl/workbook.xml", "<workbook/>")]),
         "The workbook is damaged: the package holds two parts named 'xl/workbook.xml'"),
        ("encrypted.xlsx", compound_file(["EncryptionInfo", "EncryptedPackage", "\x06DataSpaces"]),
         "The workbook is password-protected (encrypted); remove the password in Excel first"),
        ("legacy-xls.xlsx", compound_file(["Workbook", "\x05SummaryInformation"]),
         "The workbook is damaged: the Workbook stream is empty"),
        # The binary workbook's engine reads it and finds XML where its records should be.
        ("binary-xlsb.xlsx", zip_bytes(parts(main_type="application/vnd.ms-excel.sheet.binary.macroEnabled.main")),
         "The workbook is damaged: in part 'xl/workbook.xml', the record at byte"),
    ]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    with open(os.path.join(folder, "expected.tsv"), "w") as table:
        for name, data, description in cases():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
            table.write(f"{name}\t{description}\n")


if __name__ == "__main__":
    main()
