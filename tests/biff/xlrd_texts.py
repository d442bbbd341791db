"""Prints the text cells of .xls workbooks as xlrd reads them, one per line: file, sheet, row, column, text.

xlrd_texts.py WORKBOOK...
Rows and columns are 1-based; line breaks and tabs in texts are written as \\n and \\t. Cells whose number
format has a text section (which shows the text otherwise, or hides it) are left out: xlrd gives the stored
text only.
xlrd offers worksheets and dialog sheets (not chart or macro sheets).
"""
import sys

import xlrd


def escaped(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t").replace("\r", "\\r")


def has_text_section(book, cell):
    code = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
    return "@" in code or code.count(";") >= 3


def main():
    for path in sys.argv[1:]:
        book = xlrd.open_workbook(path, on_demand=True, formatting_info=True)
        for index in range(book.nsheets):
            sheet = book.get_sheet(index)
            for row in range(sheet.nrows):
                for column in range(sheet.ncols):
                    cell = sheet.cell(row, column)
                    if cell.ctype == xlrd.XL_CELL_TEXT and cell.value != "" and not has_text_section(book, cell):
                        print("\t".join([path.rsplit("/", 1)[-1], sheet.name, str(row + 1), str(column + 1),
                                         escaped(cell.value)]))
            book.unload_sheet(index)
    return 0


if __name__ == "__main__":
    sys.exit(main())
