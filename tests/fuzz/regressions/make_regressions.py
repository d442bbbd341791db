#!/usr/bin/env python3
"""Writes the hand-made inputs of this folder: workbooks that once made the engine fail a promise
(found by reading the code the fuzzer runs). The fuzzer's own findings sit beside them as it wrote them."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "ooxml", "malformed"))
from make_malformed import DECL, MAIN, STYLES, parts, zip_bytes  # noqa: E402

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


def main():
    for name, styles_part in CASES.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(zip_bytes(parts(replace={"xl/styles.xml": styles_part})))
    # A relationship that is only a fragment names no part at all.
    with open(os.path.join(HERE, "relationship-fragment-only.xlsx"), "wb") as out:
        out.write(zip_bytes(parts(sheet_target="#Sheet1")))


if __name__ == "__main__":
    main()
