#!/usr/bin/env python3
"""Writes the .xls benchmark workbook with xlwt: the same bytes on every run for the same arguments.

One worksheet of ROWS rows (60,000 by default, under the format's 65,536) by sixteen columns: an id, a date and an
amount column, and thirteen columns of texts and numbers in which about a third of all cells hold link-like texts
that cover every rule (web addresses, e-mail addresses, "www." texts, drive paths), as in make_workbooks.py, plus
texts that look like links but match none.

usage: make_xls_workbook.py OUTPUT.xls [ROWS]
"""
import random
import sys

import xlwt

from make_workbooks import WORDS, link_like, look_alike

COLUMNS = 16
ROWS = 60000
FLUSH_EVERY = 1000


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    rows = int(argv[2]) if len(argv) == 3 else ROWS
    rng = random.Random(1)
    # Link texts repeat now and then, as the same address does in real lists.
    pool = max(50, rows * COLUMNS // 3)
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Links")
    header = xlwt.easyxf("font: bold on")
    date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    amount = xlwt.easyxf(num_format_str="#,##0.00")
    for column in range(COLUMNS):
        sheet.write(0, column, "Column %d" % (column + 1), header)
    for row in range(1, rows):
        cells = sheet.row(row)
        cells.set_cell_number(0, rng.randrange(10 ** 6))
        cells.set_cell_number(1, 43000 + rng.randrange(2000), date)
        cells.set_cell_number(2, rng.randrange(10 ** 7) / 100, amount)
        for column in range(3, COLUMNS):
            roll = rng.random()
            if roll < 0.41:  # with the three number columns, about a third of all cells
                cells.set_cell_text(column, link_like(rng, pool))
            elif roll < 0.54:
                cells.set_cell_text(column, look_alike(rng, pool))
            elif roll < 0.85:
                cells.set_cell_text(column, WORDS[rng.randrange(len(WORDS))])
            else:
                cells.set_cell_number(column, rng.randrange(1000))
        if row % FLUSH_EVERY == 0:
            sheet.flush_row_data()
    book.save(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
