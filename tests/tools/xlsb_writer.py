"""Writes .xlsb workbooks laid out as Excel 2016 lays them out (record order, AC and FRT blocks, binary index,
docProps, zip entry order), from a simple description, for the tests' fixtures, the malformed cases, the
benchmark and the samples:

    book = Book()
    sheet = book.sheet("Links")
    sheet.cell("A1", "http://example.com/")            # shared string (BrtCellIsst)
    sheet.cell("A2", Inline("www.example.com"))         # BrtCellSt
    sheet.cell("A3", Formula("info@example.com"))       # BrtFmlaString holding its value
    sheet.cell("A4", 7, number_format='"www.example.com/"0')
    sheet.cell("B4", Short(True))                       # a short cell (BrtShortBool), column = previous + 1
    sheet.link("C1:C2", "http://old.example/")          # an existing link over a range
    book.save("out.xlsb")

Every call is recorded as given; save() lays the parts out, so the same description always gives the same bytes.
"""
import io
import struct
import zipfile
from xml.sax.saxutils import escape, quoteattr

from xlsb import (AC_BEGIN, AC_END, BEGIN_BOOK, BEGIN_CELL_XFS, BEGIN_FMTS, BEGIN_FONTS, BEGIN_SHEET,
                  BEGIN_SHEET_DATA, BEGIN_SST, BEGIN_STYLE_SHEET, BEGIN_STYLE_XFS, BEGIN_STYLES, BORDER, BUNDLE_SH,
                  CELL_BLANK, CELL_BOOL, CELL_ERROR, CELL_ISST, CELL_REAL, CELL_RK, CELL_RSTRING, CELL_ST, END_BOOK,
                  END_SHEET, END_SHEET_DATA, END_SST, END_STYLE_SHEET, FILL, FMLA_BOOL, FMLA_ERROR, FMLA_NUM,
                  FMLA_STRING, FMT, FONT, FRT_BEGIN, FRT_END, HLINK, HYPERLINK_REL, INDEX_BLOCK, INDEX_PART_END,
                  INDEX_REL, INDEX_ROW_BLOCK, PKG_REL_NS, REL_NS, ROW_HDR, SHEET_PROTECTION, SHORT_BLANK, SHORT_BOOL,
                  SHORT_ERROR, SHORT_ISST, SHORT_REAL, SHORT_RK, SHORT_ST, SST_ITEM, STYLE, XF, Record, cell_position,
                  hyperlink_body, hyperlink_style, hyperlink_style_xf, lay_out, link_font, link_xf, nullable_wide,
                  rk_value, wide)

STAMP = (1980, 1, 1, 0, 0, 0)  # what Excel writes into every zip entry
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
MAIN_TYPE = "application/vnd.ms-excel.sheet.binary.macroEnabled.main"
ERROR_CODES = {"#NULL!": 0x00, "#DIV/0!": 0x07, "#VALUE!": 0x0F, "#REF!": 0x17, "#NAME?": 0x1D, "#NUM!": 0x24,
               "#N/A": 0x2A, "#GETTING_DATA": 0x2B}
FIRST_CUSTOM_FORMAT = 164
# Excel 2016's default row height (twips) and row descent for Calibri 11.
ROW_HEIGHT, DESCENT = 0x120, b"\x0B\x00"
NO_THEME_HLINK = "0000FF"


class Inline:
    """Text held in the cell record (BrtCellSt) instead of the shared strings."""

    def __init__(self, text):
        self.text = text


class RichString:
    """Text held in the cell record as a RichStr without runs (BrtCellRString)."""

    def __init__(self, text):
        self.text = text


class Rich:
    """A shared string with formatting runs: characters [bold_from, bold_to) in the bold font."""

    def __init__(self, text, bold_from, bold_to):
        self.text, self.bold_from, self.bold_to = text, bold_from, bold_to


class Phonetic:
    """A shared string with a phonetic reading over all of its text."""

    def __init__(self, text, reading):
        self.text, self.reading = text, reading


class Formula:
    """A formula cell whose formula is its cached value as a constant: text, a number, a bool or an Error."""

    def __init__(self, value):
        self.value = value


class Error:
    def __init__(self, code):
        self.code = code


class Real:
    """A number stored as BrtCellReal even when an RK number could hold it."""

    def __init__(self, value):
        self.value = value


class Blank:
    pass


class Short:
    """The short form of a value (0x0C-0x12): no column, the previous cell's column + 1."""

    def __init__(self, value):
        self.value = value


def rk_number(value):
    """The RkNumber for value, or None when only a BrtCellReal holds it exactly."""
    for scaled, flag in ((value, 0), (value * 100, 1)):
        if float(scaled).is_integer() and -(1 << 29) <= scaled < (1 << 29):
            return ((int(scaled) << 2) | 2 | flag) & 0xFFFFFFFF
        bits = struct.unpack("<Q", struct.pack("<d", float(scaled)))[0]
        if not bits & 0x3FFFFFFFF:
            candidate = (bits >> 32) | flag
            if rk_value(candidate) == value:
                return candidate
    return None


def formula_bytes(value):
    """(record type, value bytes, parsed expression) of a formula that is a constant."""
    if isinstance(value, str):
        ptg = b"\x17" + struct.pack("<H", len(value.encode("utf-16-le")) // 2) + value.encode("utf-16-le")
        return FMLA_STRING, wide(value), ptg
    if isinstance(value, bool):
        return FMLA_BOOL, bytes([value]), b"\x1D" + bytes([value])
    if isinstance(value, Error):
        return FMLA_ERROR, bytes([ERROR_CODES[value.code]]), b"\x1C" + bytes([ERROR_CODES[value.code]])
    return FMLA_NUM, struct.pack("<d", value), b"\x1F" + struct.pack("<d", value)


class Styles:
    """Fonts, number formats, cell XFs and the built-in styles of a book."""

    NORMAL_FONT = bytes.fromhex("DC0000009001000000020000070100000000") + bytes.fromhex("00FF02") + wide("Calibri")
    BOLD_FONT = bytes.fromhex("DC000000BC02000000020000070100000000") + bytes.fromhex("00FF02") + wide("Calibri")
    FILLS = [bytes.fromhex("00000000034000000000" "00FF03410000FFFFFFFF") + bytes(48),
             bytes.fromhex("11000000034000000000" "00FF03410000FFFFFFFF") + bytes(48)]
    BORDER = b"\x00" + (b"\x00\x00\x01" + bytes(7)) * 5
    NORMAL_XF = bytes.fromhex("FFFF0000000000000000000010100000")
    CELL_XF = bytes.fromhex("00000000000000000000000010100000")

    def __init__(self, hlink):
        self.fonts = [self.NORMAL_FONT]
        self.formats = {}  # code -> id
        self.style_xfs = [self.NORMAL_XF]
        self.cell_xfs = [self.CELL_XF]
        self.cell_xf_index = {self.CELL_XF: 0}
        self.styles = []  # (ixf, grbit, builtin, name)
        self.hlink = hlink
        self.bold = None
        self.hyperlink_xf = None

    def font_bold(self):
        if self.bold is None:
            self.bold = len(self.fonts)
            self.fonts.append(self.BOLD_FONT)
        return self.bold

    def add_hyperlink_styles(self, count, hidden):
        """count built-in Hyperlink styles, each with its own style XF and the link font, hidden or visible."""
        font = len(self.fonts)
        self.fonts.append(link_font(self.NORMAL_FONT, self.hlink or NO_THEME_HLINK))
        for _ in range(count):
            self.hyperlink_xf = len(self.style_xfs)
            self.style_xfs.append(hyperlink_style_xf(font))
            record = hyperlink_style(self.hyperlink_xf)
            if hidden:
                record = record[:4] + struct.pack("<H", 3) + record[6:]
            self.styles.append(record)

    def number_format(self, code):
        if isinstance(code, int):
            return code
        if code not in self.formats:
            self.formats[code] = FIRST_CUSTOM_FORMAT + len(self.formats)
        return self.formats[code]

    def cell_xf(self, number_format=None, bold=False, hyperlink=False):
        body = bytearray(self.CELL_XF)
        if number_format is not None:
            struct.pack_into("<H", body, 2, self.number_format(number_format))
            body[14] |= 0x01
        if bold:
            struct.pack_into("<H", body, 4, self.font_bold())
            body[14] |= 0x02
        if hyperlink:
            if self.hyperlink_xf is None:
                raise ValueError("a cell in the Hyperlink style needs a book with the style")
            body = bytearray(link_xf(bytes(body), self.hyperlink_xf,
                                     struct.unpack_from("<H", self.style_xfs[self.hyperlink_xf], 4)[0]))
        body = bytes(body)
        if body not in self.cell_xf_index:
            self.cell_xf_index[body] = len(self.cell_xfs)
            self.cell_xfs.append(body)
        return self.cell_xf_index[body]

    def records(self):
        out = [Record(BEGIN_STYLE_SHEET, b"")]
        if self.formats:
            out.append(Record(BEGIN_FMTS, struct.pack("<I", len(self.formats))))
            out += [Record(FMT, struct.pack("<H", number) + wide(code)) for code, number in self.formats.items()]
            out.append(Record(0x268, b""))
        out.append(Record(BEGIN_FONTS, struct.pack("<I", len(self.fonts))))
        out += [Record(FONT, font) for font in self.fonts]
        out += [Record(AC_BEGIN, bytes.fromhex("010002 0E0080".replace(" ", ""))), Record(0x401, b""),
                Record(AC_END, b""), Record(0x264, b"")]
        out.append(Record(0x25B, struct.pack("<I", len(self.FILLS))))
        out += [Record(FILL, fill) for fill in self.FILLS] + [Record(0x25C, b"")]
        out += [Record(0x265, struct.pack("<I", 1)), Record(BORDER, self.BORDER), Record(0x266, b"")]
        out.append(Record(BEGIN_STYLE_XFS, struct.pack("<I", len(self.style_xfs))))
        out += [Record(XF, xf) for xf in self.style_xfs] + [Record(0x273, b"")]
        out.append(Record(BEGIN_CELL_XFS, struct.pack("<I", len(self.cell_xfs))))
        out += [Record(XF, xf) for xf in self.cell_xfs] + [Record(0x26A, b"")]
        styles = self.styles + [struct.pack("<IHBB", 0, 1, 0, 0xFF) + wide("Normal")]
        out.append(Record(BEGIN_STYLES, struct.pack("<I", len(styles))))
        out += [Record(STYLE, style) for style in styles] + [Record(0x26C, b"")]
        out += [Record(0x1F9, struct.pack("<I", 0)), Record(0x1FA, b""),
                Record(0x1FC, struct.pack("<I", 0) + wide("TableStyleMedium2") + wide("PivotStyleLight16")),
                Record(0x1FD, b"")]
        out += [Record(FRT_BEGIN, bytes.fromhex("020E0000")), Record(0x46B, b""),
                Record(0x476, struct.pack("<I", 0) + wide("SlicerStyleLight1")), Record(0x477, b""),
                Record(0x46C, b""), Record(FRT_END, b"")]
        out += [Record(FRT_BEGIN, bytes.fromhex("030F0000")), Record(0x830, b""),
                Record(0x832, struct.pack("<I", 0) + wide("TimeSlicerStyleLight1")), Record(0x833, b""),
                Record(0x831, b""), Record(FRT_END, b"")]
        out.append(Record(END_STYLE_SHEET, b""))
        return out


class SharedStrings:
    def __init__(self):
        self.index = {}
        self.items = []
        self.uses = 0

    def add(self, item, styles):
        """The index of a str, Rich or Phonetic item."""
        self.uses += 1
        if isinstance(item, Rich):
            runs = ([(0, 0)] if item.bold_from else []) + [(item.bold_from, styles.font_bold())] + (
                [(item.bold_to, 0)] if item.bold_to < len(item.text) else [])
            body = (b"\x01" + wide(item.text) + struct.pack("<I", len(runs)) +
                    b"".join(struct.pack("<HH", *run) for run in runs))
        elif isinstance(item, Phonetic):
            # One phonetic run over the whole text, then the properties: font 0, katakana, left aligned.
            body = (b"\x02" + wide(item.text) + wide(item.reading) + struct.pack("<I", 1) +
                    struct.pack("<HHH", 0, 0, len(item.text)) + struct.pack("<HH", 0, 0x35))
        else:
            body = b"\x00" + wide(item)
        if body not in self.index:
            self.index[body] = len(self.items)
            self.items.append(body)
        return self.index[body]

    def part(self):
        return lay_out([Record(BEGIN_SST, struct.pack("<II", self.uses, len(self.items)))] +
                       [Record(SST_ITEM, item) for item in self.items] + [Record(END_SST, b"")])


class Sheet:
    """A worksheet: its cells by row, links, merged ranges and protection."""

    def __init__(self, book, sheet_name, state, protection, index, descent):
        self.book, self.name, self.state = book, sheet_name, state
        self.protection = protection  # None, or {"insert_hyperlinks": bool, ...}
        self.index, self.descent = index, descent
        self.rows = {}  # row -> [(column or None, value, xf)]
        self.links = []  # (first, last, rel target or None, location, tooltip, display)
        self.merges = []
        self.widths = {}
        self.page_setup = False
        self.mac_frt = False

    def cell(self, reference, value, number_format=None, bold=False, hyperlink_look=False):
        row, column = cell_position(reference)
        xf = self.book.styles.cell_xf(number_format, bold, hyperlink_look)
        if isinstance(value, Short):
            # Readers count a short cell on from the previous cell, some across rows: never first in a row.
            if not self.rows.get(row) or self._columns(self.rows[row])[-1] != column - 1:
                raise ValueError("sheet %r: a short cell must follow the cell before it in its row" % self.name)
            self.rows[row].append((None, value.value, xf))
        else:
            self.rows.setdefault(row, []).append((column, value, xf))

    def row(self, row, values, column=0, xfs=None):
        """Cells of one row from column on, in cell formats xfs (from book.styles.cell_xf(); 0 by default); None
        leaves a cell out. Quicker than cell() for large sheets."""
        cells = self.rows.setdefault(row, [])
        for offset, value in enumerate(values):
            if value is not None:
                cells.append((column + offset, value, xfs[offset] if xfs else 0))

    def link(self, ref, target=None, location="", tooltip="", display=""):
        """An existing link over a cell or range: an external target gets a relationship, else only location."""
        first, _, last = ref.partition(":")
        self.links.append((cell_position(first), cell_position(last or first), target, location, tooltip, display))

    def merge(self, ref):
        first, last = ref.split(":")
        self.merges.append((cell_position(first), cell_position(last)))

    def width(self, column, characters):
        self.widths[column] = characters

    # -- laying it out -----------------------------------------------------------------------------------

    def _cell_record(self, column, value, xf, strings, styles):
        if column is None:
            return self._short_record(value, xf, strings, styles)
        head = struct.pack("<I", column) + struct.pack("<I", xf)[:3] + b"\x00"
        if isinstance(value, bool):
            return Record(CELL_BOOL, head + bytes([value]))
        if isinstance(value, (int, float)):
            rk = rk_number(value)
            if rk is not None:
                return Record(CELL_RK, head + struct.pack("<I", rk))
            return Record(CELL_REAL, head + struct.pack("<d", value))
        if isinstance(value, Real):
            return Record(CELL_REAL, head + struct.pack("<d", value.value))
        if isinstance(value, (str, Rich, Phonetic)):
            return Record(CELL_ISST, head + struct.pack("<I", strings.add(value, styles)))
        if isinstance(value, Inline):
            return Record(CELL_ST, head + wide(value.text))
        if isinstance(value, RichString):
            return Record(CELL_RSTRING, head + b"\x00" + wide(value.text))
        if isinstance(value, Error):
            return Record(CELL_ERROR, head + bytes([ERROR_CODES[value.code]]))
        if isinstance(value, Blank):
            return Record(CELL_BLANK, head)
        if isinstance(value, Formula):
            record_type, cached, expression = formula_bytes(value.value)
            return Record(record_type, head + cached + b"\x00\x00" + struct.pack("<I", len(expression)) +
                          expression + struct.pack("<I", 0))
        raise TypeError("no cell record for %r" % (value,))

    @staticmethod
    def _short_record(value, xf, strings, styles):
        head = struct.pack("<I", xf)[:3] + b"\x00"
        if isinstance(value, bool):
            return Record(SHORT_BOOL, head + bytes([value]))
        if isinstance(value, (int, float)):
            rk = rk_number(value)
            return (Record(SHORT_RK, head + struct.pack("<I", rk)) if rk is not None else
                    Record(SHORT_REAL, head + struct.pack("<d", value)))
        if isinstance(value, (str, Rich, Phonetic)):
            return Record(SHORT_ISST, head + struct.pack("<I", strings.add(value, styles)))
        if isinstance(value, Inline):
            return Record(SHORT_ST, head + wide(value.text))
        if isinstance(value, Error):
            return Record(SHORT_ERROR, head + bytes([ERROR_CODES[value.code]]))
        if isinstance(value, Blank):
            return Record(SHORT_BLANK, head)
        raise TypeError("no short cell record for %r" % (value,))

    def _columns(self, cells):
        """The column of each cell, short ones counted on from the previous cell."""
        columns, previous = [], -1
        for column, _, _ in cells:
            previous = previous + 1 if column is None else column
            columns.append(previous)
        return columns

    def records(self, strings, styles, selected, rel_ids):
        """The sheet part's records, and [(row, row header index, [cell record indexes])] for the index."""
        rows = sorted(self.rows)
        spans = {}
        for row in rows:
            columns = self._columns(self.rows[row])
            if columns != sorted(set(columns)):
                raise ValueError("sheet %r row %d: cells must come in column order" % (self.name, row + 1))
            spans[row] = (columns[0], columns[-1])
        if rows:
            dimension = (rows[0], rows[-1], min(s[0] for s in spans.values()), max(s[1] for s in spans.values()))
        else:
            dimension = (0, 0, 0, 0)
        out = [Record(BEGIN_SHEET, b""),
               Record(0x93, bytes.fromhex("C904020040000000000000FFFFFFFFFFFFFFFF") + wide("")),
               Record(0x94, struct.pack("<IIII", *dimension)),
               Record(0x85, b""),
               Record(0x89, struct.pack("<H", 0x3DC if selected else 0x39C) +
                      bytes(12) + bytes.fromhex("4000000064") + bytes(11)),
               Record(0x98, struct.pack("<IIIII", 3, 0, 0, 0, 1) + struct.pack("<IIII", 0, 0, 0, 0)),
               Record(0x8A, b""), Record(0x86, b"")]
        if self.descent:
            out += [Record(AC_BEGIN, bytes.fromhex("010002 0E0080".replace(" ", ""))),
                    Record(0x415, DESCENT), Record(AC_END, b"")]
        out.append(Record(0x1E5, bytes.fromhex("FFFFFFFF0800") + struct.pack("<H", ROW_HEIGHT) + bytes(4)))
        if self.widths:
            out.append(Record(0x186, b""))
            out += [Record(0x3C, struct.pack("<IIIIH", c, c, min(w, 255) * 256, 0, 2))
                    for c, w in sorted(self.widths.items())]
            out.append(Record(0x187, b""))
        out.append(Record(BEGIN_SHEET_DATA, b""))
        layout = []
        for row in rows:
            if self.descent:
                out += [Record(AC_BEGIN, bytes.fromhex("010002 0E0080".replace(" ", ""))),
                        Record(0x400, DESCENT), Record(AC_END, b"")]
            header_index = len(out)
            out.append(Record(ROW_HDR, struct.pack("<IIH", row, 0, ROW_HEIGHT) + b"\x00\x00\x00" +
                              struct.pack("<III", 1, *spans[row])))
            indexes = []
            for column, value, xf in self.rows[row]:
                indexes.append(len(out))
                out.append(self._cell_record(column, value, xf, strings, styles))
            layout.append((row, header_index, indexes))
        out.append(Record(END_SHEET_DATA, b""))
        out.append(Record(SHEET_PROTECTION, self._protection()))
        if self.merges:
            out.append(Record(0xB1, struct.pack("<I", len(self.merges))))
            out += [Record(0xB0, struct.pack("<IIII", a[0], b[0], a[1], b[1])) for a, b in self.merges]
            out.append(Record(0xB2, b""))
        for (first, last, target, location, tooltip, display), rel_id in zip(self.links, rel_ids):
            out.append(Record(HLINK, hyperlink_body(first[0], first[1], rel_id if target else "", location,
                                                    tooltip, display, last[0], last[1])))
        out.append(Record(0x1DD, b"\x10\x00"))
        out.append(Record(0x1DC, struct.pack("<dddddd", 0.7, 0.7, 0.75, 0.75, 0.3, 0.3)))
        if self.page_setup:
            out.append(Record(0x1DE, bytes.fromhex("0100000064000000FCFFFFFFFCFFFFFF01000000010000000100000001000000"
                                                   "0000FFFFFFFF")))
            out += [Record(0x1DF, struct.pack("<H", 4) + b"\xFF" * 24), Record(0x1E0, b"")]
        if self.mac_frt:
            # Mac Excel 2011 keeps a record with BrtCellBlank's number in an FRT block after the sheet data.
            out += [Record(FRT_BEGIN, bytes.fromhex("020E0100")), Record(CELL_BLANK, bytes.fromhex("000000000800000000")),
                    Record(FRT_END, b"")]
        out.append(Record(END_SHEET, b""))
        return out, layout

    def _protection(self):
        flags = {"objects": 1, "scenarios": 1, "select_locked": 1, "select_unlocked": 1}
        locked = self.protection is not None
        if locked:
            flags = {"objects": 0, "scenarios": 0, "select_locked": 1, "select_unlocked": 1}
            flags.update(self.protection)
        order = ("objects", "scenarios", "format_cells", "format_columns", "format_rows", "insert_columns",
                 "insert_rows", "insert_hyperlinks", "delete_columns", "delete_rows", "select_locked", "sort",
                 "auto_filter", "pivot_tables", "select_unlocked")
        return struct.pack("<HI", 0, int(locked)) + b"".join(struct.pack("<I", int(flags.get(k, 0))) for k in order)


def index_part(records, layout):
    """The binary index of a laid-out sheet: a BrtIndexBlock per 32 rows from the first, each with a
    BrtIndexRowBlock giving the offset of each row's first cell from the block's base (BrtBeginSheetData for the
    first block, the first row's BrtRowHdr for the others)."""
    begin = next(r.offset for r in records if r.type == BEGIN_SHEET_DATA)
    out = []
    blocks = []
    if layout:
        start = layout[0][0]
        while start <= layout[-1][0]:
            block = [entry for entry in layout if start <= entry[0] < start + 32]
            if block:
                blocks.append((start, block))
            start += 32
    if not blocks:
        out.append(Record(INDEX_BLOCK, struct.pack("<IIQII", 0, 32, 0, 0, 0)))
    for number, (start, block) in enumerate(blocks):
        base = begin if number == 0 else records[block[0][1]].offset
        mask = sum(1 << (row - start) for row, _, _ in block)
        column_masks = [1 if cells else 0 for _, _, cells in block]
        offsets = [records[cells[0]].offset - base for _, _, cells in block if cells]
        out.append(Record(INDEX_BLOCK, struct.pack("<IIQII", start, start + 32, 0, 0, 0)))
        out.append(Record(INDEX_ROW_BLOCK, struct.pack("<IQ", mask, base) +
                          struct.pack("<%dH" % len(column_masks), *column_masks) +
                          struct.pack("<%dI" % len(offsets), *offsets)))
    out.append(Record(INDEX_PART_END, b""))
    # Each BrtIndexBlock gives the offset of its BrtIndexRowBlock in this part.
    lay_out(out)
    for block, row_block in zip(out[0::2], out[1::2]):
        if block.type == INDEX_BLOCK and row_block.type == INDEX_ROW_BLOCK:
            block.body = block.body[:8] + struct.pack("<Q", row_block.offset) + block.body[16:]
    return lay_out(out)


class ChartSheet:
    def __init__(self, sheet_name, state):
        self.name, self.state = sheet_name, state

    def part(self):
        return lay_out([Record(BEGIN_SHEET, b""),
                        Record(0x28B, bytes.fromhex("01000040000000000000") + wide("")),
                        Record(0x8B, b""), Record(0x8D, bytes.fromhex("02005800000000000000")), Record(0x8E, b""),
                        Record(0x8C, b""), Record(0x29D, bytes(10)),
                        Record(0x1DC, struct.pack("<dddddd", 0.7, 0.7, 0.75, 0.75, 0.3, 0.3)),
                        Record(END_SHEET, b"")])


def theme_xml(hlink):
    colours = [("dk1", '<a:sysClr val="windowText" lastClr="000000"/>'),
               ("lt1", '<a:sysClr val="window" lastClr="FFFFFF"/>'),
               ("dk2", '<a:srgbClr val="44546A"/>'), ("lt2", '<a:srgbClr val="E7E6E6"/>'),
               ("accent1", '<a:srgbClr val="5B9BD5"/>'), ("accent2", '<a:srgbClr val="ED7D31"/>'),
               ("accent3", '<a:srgbClr val="A5A5A5"/>'), ("accent4", '<a:srgbClr val="FFC000"/>'),
               ("accent5", '<a:srgbClr val="4472C4"/>'), ("accent6", '<a:srgbClr val="70AD47"/>'),
               ("hlink", '<a:srgbClr val="%s"/>' % hlink), ("folHlink", '<a:srgbClr val="954F72"/>')]
    solid = '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
    line = '<a:ln w="%d"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
    return DECL + (
        '<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme">'
        '<a:themeElements><a:clrScheme name="Office">%s</a:clrScheme><a:fontScheme name="Office">'
        '<a:majorFont><a:latin typeface="Calibri Light"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont>'
        '<a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont>'
        '</a:fontScheme><a:fmtScheme name="Office"><a:fillStyleLst>%s</a:fillStyleLst><a:lnStyleLst>%s'
        '</a:lnStyleLst><a:effectStyleLst>%s</a:effectStyleLst><a:bgFillStyleLst>%s</a:bgFillStyleLst>'
        '</a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>') % (
        "".join("<a:%s>%s</a:%s>" % (n, v, n) for n, v in colours), solid * 3,
        "".join(line % w for w in (6350, 12700, 19050)), "<a:effectStyle><a:effectLst/></a:effectStyle>" * 3,
        solid * 3)


def relationships(entries):
    """A rels part from (id, type, target, external) entries."""
    return DECL + '<Relationships xmlns="%s">%s</Relationships>' % (PKG_REL_NS, "".join(
        '<Relationship Id="%s" Type="%s" Target=%s%s/>' % (rel_id, rel_type, quoteattr(target),
                                                            ' TargetMode="External"' if external else "")
        for rel_id, rel_type, target, external in entries))


class Book:
    """A workbook description. hlink: the theme's hyperlink colour, or None for a book without a theme part.
    hyperlink_styles: how many built-in Hyperlink styles styles.bin holds (Mac Excel 2011 wrote twelve),
    hidden_styles: whether they are hidden. rels_default: whether the content types hold a Default for .rels
    (else an Override for each rels part)."""

    def __init__(self, hlink="0563C1", hyperlink_styles=0, hidden_styles=False, rels_default=True):
        self.styles = Styles(hlink)
        self.hlink = hlink
        self.rels_default = rels_default
        if hyperlink_styles:
            self.styles.add_hyperlink_styles(hyperlink_styles, hidden_styles)
        self.sheets = []

    def sheet(self, sheet_name, state=0, protection=None, index=True, descent=True):
        """A worksheet: state 0 visible, 1 hidden, 2 very hidden; protection None (unprotected) or a dict of
        the flags that differ from Excel's protected default (e.g. {"insert_hyperlinks": 1}); index: whether it
        has a binary index part (Excel always writes one); descent: the AC blocks Excel 2010 and later write
        before each row."""
        sheet = Sheet(self, sheet_name, state, protection, index, descent)
        self.sheets.append(sheet)
        return sheet

    def chart_sheet(self, sheet_name, state=0):
        self.sheets.append(ChartSheet(sheet_name, state))

    def save(self, path):
        with open(path, "wb") as out:
            out.write(self.bytes())

    def bytes(self):
        strings = SharedStrings()
        parts, overrides = {}, []
        workbook_rels = []
        sheet_entries = []
        worksheet_number = chart_number = 0
        first_visible = next(i for i, s in enumerate(self.sheets) if s.state == 0)
        for n, sheet in enumerate(self.sheets, start=1):
            rel_id = "rId%d" % n
            if isinstance(sheet, ChartSheet):
                chart_number += 1
                part = "xl/chartsheets/sheet%d.bin" % chart_number
                parts[part] = sheet.part()
                overrides.append((part, "application/vnd.ms-excel.chartsheet"))
                workbook_rels.append((rel_id, REL_NS + "/chartsheet", part[3:], False))
            else:
                worksheet_number += 1
                part = "xl/worksheets/sheet%d.bin" % worksheet_number
                sheet_rels = []
                rel_ids = []
                next_id = 2 if sheet.index else 1
                for _, _, target, _, _, _ in sheet.links:
                    rel_ids.append("rId%d" % next_id if target else "")
                    if target:
                        sheet_rels.append(("rId%d" % next_id, HYPERLINK_REL, target, True))
                        next_id += 1
                records, layout = sheet.records(strings, self.styles, n - 1 == first_visible, rel_ids)
                parts[part] = lay_out(records)
                overrides.append((part, "application/vnd.ms-excel.worksheet"))
                if sheet.index:
                    index = "xl/worksheets/binaryIndex%d.bin" % worksheet_number
                    parts[index] = index_part(records, layout)
                    overrides.append((index, "application/vnd.ms-excel.binIndexWs"))
                    sheet_rels.append(("rId1", INDEX_REL, index.rsplit("/", 1)[1], False))
                if sheet_rels:
                    # Excel lists a sheet's relationships newest first.
                    parts["xl/worksheets/_rels/sheet%d.bin.rels" % worksheet_number] = relationships(
                        sorted(sheet_rels, key=lambda r: -int(r[0][3:])))
                workbook_rels.append((rel_id, REL_NS + "/worksheet", part[3:], False))
            sheet_entries.append((sheet, rel_id))
        count = len(self.sheets)
        if self.hlink:
            parts["xl/theme/theme1.xml"] = theme_xml(self.hlink).encode()
            overrides.append(("xl/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"))
            workbook_rels.append(("rId%d" % (count + 1), REL_NS + "/theme", "theme/theme1.xml", False))
        parts["xl/styles.bin"] = lay_out(self.styles.records())
        parts["xl/sharedStrings.bin"] = strings.part()
        overrides += [("xl/styles.bin", "application/vnd.ms-excel.styles"),
                      ("xl/sharedStrings.bin", "application/vnd.ms-excel.sharedStrings")]
        workbook_rels += [("rId%d" % (count + 2), REL_NS + "/styles", "styles.bin", False),
                          ("rId%d" % (count + 3), REL_NS + "/sharedStrings", "sharedStrings.bin", False)]
        parts["xl/workbook.bin"] = self._workbook_part(sheet_entries, first_visible)
        parts["xl/_rels/workbook.bin.rels"] = relationships(workbook_rels)
        parts["_rels/.rels"] = relationships([
            ("rId3", REL_NS + "/extended-properties", "docProps/app.xml", False),
            ("rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
             "docProps/core.xml", False),
            ("rId1", REL_NS + "/officeDocument", "xl/workbook.bin", False)])
        parts["docProps/core.xml"] = self._core().encode()
        parts["docProps/app.xml"] = self._app().encode()
        overrides += [("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"),
                      ("docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml")]
        if not self.rels_default:
            overrides += [(name, "application/vnd.openxmlformats-package.relationships+xml")
                          for name in parts if name.endswith(".rels")]
        parts["[Content_Types].xml"] = self._content_types(overrides).encode()
        return self._zip({name: data.encode() if isinstance(data, str) else data for name, data in parts.items()})

    def _workbook_part(self, sheet_entries, first_visible):
        records = [Record(BEGIN_BOOK, b""),
                   Record(0x80, bytes(16) + wide("xl") + wide("7") + wide("7") +
                          wide("22228")),
                   Record(0x99, bytes.fromhex("20000100AB800200") + wide("")),
                   Record(AC_BEGIN, bytes.fromhex("0100030F0080")),
                   Record(0x817, wide("C:\\Users\\Public\\Documents\\")),
                   Record(AC_END, b""),
                   Record(0x87, b""),
                   Record(0x9E, struct.pack("<iiIIIIIB", 0, 0, 28800, 12600, 600, 0, first_visible, 0x78)),
                   Record(0x88, b""),
                   Record(0x8F, b"")]
        for tab, (sheet, rel_id) in enumerate(sheet_entries, start=1):
            records.append(Record(BUNDLE_SH, struct.pack("<II", sheet.state, tab) + nullable_wide(rel_id) +
                                  wide(sheet.name)))
        records += [Record(0x90, b""),
                    Record(0x9D, struct.pack("<IIIdIH", 191029, 1, 100, 0.001, 8, 0x6A)),
                    Record(0x9B, b"\x00"),
                    Record(FRT_BEGIN, bytes.fromhex("030F0000")), Record(0x82B, b"\x01"), Record(FRT_END, b""),
                    Record(END_BOOK, b"")]
        return lay_out(records)

    def _content_types(self, overrides):
        defaults = [("bin", MAIN_TYPE)]
        if self.rels_default:
            defaults.append(("rels", "application/vnd.openxmlformats-package.relationships+xml"))
        defaults.append(("xml", "application/xml"))
        return DECL + ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">%s%s</Types>' % (
            "".join('<Default Extension="%s" ContentType="%s"/>' % d for d in defaults),
            "".join('<Override PartName="/%s" ContentType="%s"/>' % o for o in overrides)))

    @staticmethod
    def _core():
        return DECL + (
            '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
            'xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
            '<dc:creator>Veltaro</dc:creator><cp:lastModifiedBy>Veltaro</cp:lastModifiedBy>'
            '<dcterms:created xsi:type="dcterms:W3CDTF">2026-01-01T00:00:00Z</dcterms:created>'
            '<dcterms:modified xsi:type="dcterms:W3CDTF">2026-01-01T00:00:00Z</dcterms:modified>'
            '</cp:coreProperties>')

    def _app(self):
        worksheets = [s.name for s in self.sheets if isinstance(s, Sheet)]
        charts = [s.name for s in self.sheets if isinstance(s, ChartSheet)]
        pairs = [("Worksheets", len(worksheets))] + ([("Charts", len(charts))] if charts else [])
        titles = worksheets + charts
        return DECL + (
            '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" '
            'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">'
            '<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>'
            '<HeadingPairs><vt:vector size="%d" baseType="variant">%s</vt:vector></HeadingPairs>'
            '<TitlesOfParts><vt:vector size="%d" baseType="lpstr">%s</vt:vector></TitlesOfParts>'
            '<Company></Company><LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc>'
            '<HyperlinksChanged>false</HyperlinksChanged><AppVersion>16.0300</AppVersion></Properties>') % (
            2 * len(pairs), "".join('<vt:variant><vt:lpstr>%s</vt:lpstr></vt:variant><vt:variant><vt:i4>%d</vt:i4>'
                                    '</vt:variant>' % pair for pair in pairs),
            len(titles), "".join("<vt:lpstr>%s</vt:lpstr>" % escape(t) for t in titles))

    @staticmethod
    def _zip(parts):
        """The package in Excel's entry order: content types, package rels, workbook rels, workbook, styles,
        sheet rels, theme, sheets, strings, docProps and binary indexes last."""
        def rank(part):
            for n, test in enumerate((lambda p: p == "[Content_Types].xml", lambda p: p == "_rels/.rels",
                                      lambda p: p == "xl/_rels/workbook.bin.rels", lambda p: p == "xl/workbook.bin",
                                      lambda p: p == "xl/styles.bin", lambda p: "/_rels/" in p,
                                      lambda p: p.startswith("xl/theme/"), lambda p: "sheets/sheet" in p,
                                      lambda p: p == "xl/sharedStrings.bin", lambda p: p == "docProps/core.xml",
                                      lambda p: "binaryIndex" in p)):
                if test(part):
                    return n
            return 11
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
            for part in sorted(parts, key=lambda p: (rank(p), p)):
                info = zipfile.ZipInfo(part, STAMP)
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, parts[part], compresslevel=6)
        return out.getvalue()
