#!/usr/bin/env python3
"""Writes the .xlsb benchmark workbook with the tests' .xlsb writer: the same bytes on every run for the same
arguments.

Three worksheets (half, three tenths and a fifth of the cells) of ten columns under a bold header row, laid out as
Excel 2016 writes them (binary index, row AC blocks), with the cell mix of make_workbooks.py: an id, a date and an
amount column, and texts in shared strings (now and then a rich one) of which about 40% of all cells are link-like
texts covering every rule and about 9% look like links but match none, plus a few numbers and booleans.

usage: make_xlsb_workbook.py OUTPUT.xlsb CELLS
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "tools"))

from make_workbooks import COLUMNS, SHEETS, WORDS, link_like, look_alike  # noqa: E402
from xlsb_writer import Book, Rich  # noqa: E402

RICH_EVERY = 500


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    cells = int(argv[2])
    rng = random.Random(1)
    # Link texts repeat now and then, as the same address does in real lists.
    pool = max(50, int(cells * 0.3))
    book = Book(hyperlink_styles=0)
    header = book.styles.cell_xf(bold=True)
    date = book.styles.cell_xf(number_format=14)
    amount = book.styles.cell_xf(number_format='#,##0.00\\ "EUR"')
    xfs = [0, 0, 0, date, 0, 0, amount, 0, 0, 0]
    texts = 0
    for name, share in SHEETS:
        sheet = book.sheet(name)
        for column in range(COLUMNS):
            sheet.width(column, 11 if column == 0 else 43)
        sheet.row(0, ["Column %d" % (c + 1) for c in range(COLUMNS)], xfs=[header] * COLUMNS)
        for row in range(1, max(2, round(cells * share / COLUMNS))):
            values = [rng.randrange(10 ** 6), None, None, 43000 + rng.randrange(2000), None, None,
                      rng.randrange(10 ** 7) / 100, None, None, None]
            for column in (1, 2, 4, 5, 7, 8, 9):
                roll = rng.random()
                if roll < 0.5714:  # with the three fixed columns, about 40% of all cells
                    text = link_like(rng, pool)
                elif roll < 0.70:
                    text = look_alike(rng, pool)
                elif roll < 0.92:
                    text = WORDS[rng.randrange(len(WORDS))]
                elif roll < 0.97:
                    values[column] = rng.randrange(1000)
                    continue
                else:
                    values[column] = bool(rng.randrange(2))
                    continue
                texts += 1
                # Now and then a rich-text item, as Excel writes when part of a cell is formatted.
                values[column] = Rich(text, 0, len(text) // 2) if texts % RICH_EVERY == 7 else text
            sheet.row(row, values, xfs=xfs)
    temporary = argv[1] + ".part"
    book.save(temporary)
    os.replace(temporary, argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
