#!/usr/bin/python3
"""The same job done with openpyxl, for comparison: load each workbook, visit every cell, give each cell
whose text passes a rule a hyperlink and the built-in "Hyperlink" style, and save it into OUTPUT_FOLDER.

The rules are the program's: the text contains "http://", "https://", "www." or ":\\", or the whole text
is an e-mail address ("mailto:" + text) or "mailto:" followed by one (the text). As in the program, a
worksheet takes at most 65,530 links.

usage: openpyxl_convert.py OUTPUT_FOLDER WORKBOOK...
"""
import os
import re
import sys

import openpyxl

EMAIL = re.compile(r'([a-zA-Z0-9_\-])([a-zA-Z0-9_\-\.]*)@(\[((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\.){3}'
                   r'|((([a-zA-Z0-9\-]+)\.)+))([a-zA-Z]{2,}|(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\])')
LIMIT = 65530


def address_for(text):
    """The address the last rule that holds gives, or None."""
    address = None
    if 'http://' in text or 'https://' in text:
        address = text
    if '@' in text and EMAIL.fullmatch(text):
        address = 'mailto:' + text
    elif text.startswith('mailto:') and EMAIL.fullmatch(text[len('mailto:'):]):
        address = text
    if 'www.' in text:
        address = text
    if ':\\' in text:
        address = text
    return address


def convert(source, folder):
    book = openpyxl.load_workbook(source)
    links = 0
    for sheet in book.worksheets:
        on_sheet = 0
        for row in sheet.iter_rows():
            for cell in row:
                value = cell.value
                if value is None:
                    continue
                text = value if isinstance(value, str) else str(value)
                address = address_for(text)
                if address is None or on_sheet >= LIMIT:
                    continue
                cell.hyperlink = address
                cell.style = 'Hyperlink'
                on_sheet += 1
        links += on_sheet
    book.save(os.path.join(folder, os.path.basename(source)))
    return links


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    for source in argv[2:]:
        print('%s: %d links' % (source, convert(source, argv[1])))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
