#!/usr/bin/env python3
"""Writes the hand-made inputs of this folder: workbooks that once made the engine fail a promise
(found by reading the code the fuzzer runs), and workbooks as some writers make them, which the engine
once refused or wrote wrong. The fuzzer's own findings sit beside them as it wrote them."""
import io
import os
import struct
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "ooxml", "malformed"))
from make_malformed import DECL, LINK_ROW, MAIN, REL, STYLES, parts, sheet, zip_bytes  # noqa: E402

FOREIGN = 'xmlns:q="urn:example:foreign"'


def styles(fonts, cell_formats):
    return (DECL + f'<styleSheet xmlns="{MAIN}"><fonts count="1">{fonts}</fonts>'
            + STYLES[STYLES.index("<fills"):STYLES.index("<cellXfs")]
            + f'<cellXfs count="1">{cell_formats}</cellXfs>'
            + STYLES[STYLES.index("<cellStyles"):])


FONT = '<font><sz val="11"/><name val="Calibri"/></font>'
XF = '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'

CASES = {
    # A foreign element after the last cell format ended that format's children at its own end tag.
    "styles-foreign-element-after-cell-format.xlsx": styles(FONT, XF + f'<q:ext {FOREIGN}><q:data/></q:ext>'),
    # Children of a foreign element in the fonts list were taken for children of the font before it.
    "styles-foreign-element-after-font.xlsx": styles(FONT + f'<q:ext {FOREIGN}><q:b/></q:ext>', XF),
    # A cell format's own namespace declarations were left behind when it was copied.
    "styles-declaration-on-cell-format.xlsx":
        styles(FONT, f'<xf {FOREIGN} numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" q:flag="1"/>'),
    # The Normal font's own namespace declarations were left behind when it became the hyperlink font.
    "styles-declaration-on-font.xlsx": styles(f'<font {FOREIGN}><sz val="11"/><q:tint val="1"/></font>', XF),
}


MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
X14AC = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"


def block(choice, fallback):
    return (f'<mc:AlternateContent><mc:Choice Requires="x14ac">{choice}</mc:Choice>'
            f'<mc:Fallback>{fallback}</mc:Fallback></mc:AlternateContent>')


def styles_with_blocks():
    """A font and a cell format each in a markup-compatibility block."""
    font = '<font><i/><sz val="11"/><name val="Calibri"/></font>'
    wrapped_xf = '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
    extended_xf = wrapped_xf.replace("/>", ' x14ac:flag="1"/>')
    return (DECL + f'<styleSheet xmlns="{MAIN}" xmlns:mc="{MC}" xmlns:x14ac="{X14AC}" mc:Ignorable="x14ac">'
            f'<fonts count="2">{FONT}{block(font, font)}</fonts>'
            + STYLES[STYLES.index("<fills"):STYLES.index("<cellXfs")]
            + f'<cellXfs count="2">{XF}{block(extended_xf, wrapped_xf)}</cellXfs>'
            + STYLES[STYLES.index("<cellStyles"):])


def local_headers_unlike_central(data):
    """Every local header with zero sizes and CRC under the data-descriptor flag, its name in capitals."""
    data = bytearray(data)
    with zipfile.ZipFile(io.BytesIO(bytes(data))) as archive:
        for info in archive.infolist():
            at = info.header_offset
            flags, = struct.unpack_from("<H", data, at + 6)
            struct.pack_into("<H", data, at + 6, flags | 0x08)
            struct.pack_into("<III", data, at + 14, 0, 0, 0)
            length, = struct.unpack_from("<H", data, at + 26)
            data[at + 30:at + 30 + length] = data[at + 30:at + 30 + length].upper()
    return bytes(data)


def real_writers():
    """Workbooks as some writers make them; each once refused or written wrong."""
    styled_row = '<row r="1"><c r="A1" s="1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>www.b.example</t></is></c></row>'
    general = STYLES.replace("<fonts", '<numFmts count="1"><numFmt numFmtId="164" formatCode="0;-0;0;General"/></numFmts><fonts')
    general = general.replace('<cellXfs count="1">' + XF, '<cellXfs count="2">' + XF + XF.replace('numFmtId="0"', 'numFmtId="164"'))
    workbook_without_id = (DECL + f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets><sheet name="Left" sheetId="2"/>'
                           '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
    return {
        "styles-compatibility-blocks.xlsx": zip_bytes(parts(replace={"xl/styles.xml": styles_with_blocks(),
                                                                     "xl/worksheets/sheet1.xml": sheet(styled_row)})),
        "styles-empty.xlsx": zip_bytes(parts(replace={"xl/styles.xml": DECL + f'<styleSheet xmlns="{MAIN}"/>'})),
        "styles-without-fills-borders-style-formats.xlsx": zip_bytes(parts(replace={
            "xl/styles.xml": DECL + f'<styleSheet xmlns="{MAIN}"><fonts count="1">{FONT}</fonts>'
                             f'<cellXfs count="1">{XF}</cellXfs></styleSheet>'})),
        "number-format-general-text-section.xlsx": zip_bytes(parts(replace={
            "xl/styles.xml": general, "xl/worksheets/sheet1.xml": sheet(styled_row)})),
        "local-headers-unlike-central.xlsx": local_headers_unlike_central(zip_bytes(parts())),
        "backslash-entry-names.xlsx": zip_bytes([(name.replace("/", "\\"), text) for name, text in parts()]),
        "sheet-without-relationship-id.xlsx": zip_bytes(parts(replace={"xl/workbook.xml": workbook_without_id})),
    }


def main():
    for name, styles_part in CASES.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(zip_bytes(parts(replace={"xl/styles.xml": styles_part})))
    # A relationship that is only a fragment names no part at all.
    with open(os.path.join(HERE, "relationship-fragment-only.xlsx"), "wb") as out:
        out.write(zip_bytes(parts(sheet_target="#Sheet1")))
    for name, data in real_writers().items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
