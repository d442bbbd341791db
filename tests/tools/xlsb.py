"""BIFF12 (.xlsb) at record level, for the .xlsb checking tools: records and their 7-bit headers, wide strings, the
zip package with its content types and relationships, and what a workbook holds (sheets, cells, shared strings,
hyperlinks, styles, sheet protection, binary index)."""
import io
import posixpath
import re
import struct
import zipfile
import zlib
from pathlib import Path
from xml.etree import ElementTree

ROW_HDR, CELL_BLANK, CELL_RK, CELL_ERROR, CELL_BOOL, CELL_REAL, CELL_ST, CELL_ISST = range(8)
FMLA_STRING, FMLA_NUM, FMLA_BOOL, FMLA_ERROR = 0x08, 0x09, 0x0A, 0x0B
SHORT_BLANK, SHORT_RK, SHORT_ERROR, SHORT_BOOL, SHORT_REAL, SHORT_ST, SHORT_ISST = range(0x0C, 0x13)
SST_ITEM, CELL_RSTRING = 0x13, 0x3E
FONT, FMT, FILL, BORDER, XF, STYLE = 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30
FRT_BEGIN, FRT_END, AC_BEGIN, AC_END = 0x23, 0x24, 0x25, 0x26
INDEX_ROW_BLOCK, INDEX_BLOCK, INDEX_PART_END = 0x28, 0x2A, 0x115
BEGIN_SHEET, END_SHEET, BEGIN_BOOK, END_BOOK = 0x81, 0x82, 0x83, 0x84
BEGIN_SHEET_DATA, END_SHEET_DATA, BUNDLE_SH, BEGIN_SST, END_SST = 0x91, 0x92, 0x9C, 0x9F, 0xA0
BEGIN_STYLE_SHEET, END_STYLE_SHEET = 0x116, 0x117
HLINK, SHEET_PROTECTION = 0x1EE, 0x217
BEGIN_FONTS, BEGIN_STYLE_XFS, BEGIN_CELL_XFS, BEGIN_STYLES, BEGIN_FMTS = 0x263, 0x272, 0x269, 0x26B, 0x267

# Cell records: the full ones hold the column and the style at body offsets 0 and 4, the short ones (never
# written by Excel) only the style, at offset 0, their column being the previous cell's + 1.
FULL_CELLS = frozenset(range(CELL_BLANK, FMLA_ERROR + 1)) | {CELL_RSTRING}
SHORT_CELLS = frozenset(range(SHORT_BLANK, SHORT_ISST + 1))
CELLS = FULL_CELLS | SHORT_CELLS

# Begin record -> End record, for the blocks whose balance the tools check.
BLOCKS = {
    BEGIN_SHEET: END_SHEET, BEGIN_BOOK: END_BOOK, 0x85: 0x86, 0x87: 0x88, 0x89: 0x8A, 0x8B: 0x8C, 0x8D: 0x8E,
    0x8F: 0x90, BEGIN_SHEET_DATA: END_SHEET_DATA, BEGIN_SST: END_SST, BEGIN_STYLE_SHEET: END_STYLE_SHEET,
    0x186: 0x187, BEGIN_FMTS: 0x268, BEGIN_FONTS: 0x264, 0x25B: 0x25C, 0x265: 0x266, BEGIN_STYLE_XFS: 0x273,
    BEGIN_CELL_XFS: 0x26A, BEGIN_STYLES: 0x26C, 0x1F9: 0x1FA, 0x1FC: 0x1FD, FRT_BEGIN: FRT_END, AC_BEGIN: AC_END,
    0xB1: 0xB2, 0x161: 0x162, 0x1DF: 0x1E0,
}
ENDS = {end: begin for begin, end in BLOCKS.items()}

NAMES = {
    ROW_HDR: "BrtRowHdr", CELL_BLANK: "BrtCellBlank", CELL_RK: "BrtCellRk", CELL_ERROR: "BrtCellError",
    CELL_BOOL: "BrtCellBool", CELL_REAL: "BrtCellReal", CELL_ST: "BrtCellSt", CELL_ISST: "BrtCellIsst",
    FMLA_STRING: "BrtFmlaString", FMLA_NUM: "BrtFmlaNum", FMLA_BOOL: "BrtFmlaBool", FMLA_ERROR: "BrtFmlaError",
    SHORT_BLANK: "BrtShortBlank", SHORT_RK: "BrtShortRk", SHORT_ERROR: "BrtShortError", SHORT_BOOL: "BrtShortBool",
    SHORT_REAL: "BrtShortReal", SHORT_ST: "BrtShortSt", SHORT_ISST: "BrtShortIsst", SST_ITEM: "BrtSSTItem",
    CELL_RSTRING: "BrtCellRString", FONT: "BrtFont", FMT: "BrtFmt", FILL: "BrtFill", BORDER: "BrtBorder",
    XF: "BrtXF", STYLE: "BrtStyle", FRT_BEGIN: "BrtFRTBegin", FRT_END: "BrtFRTEnd", AC_BEGIN: "BrtACBegin",
    AC_END: "BrtACEnd", INDEX_ROW_BLOCK: "BrtIndexRowBlock", INDEX_BLOCK: "BrtIndexBlock",
    INDEX_PART_END: "BrtIndexPartEnd", BEGIN_SHEET: "BrtBeginSheet", END_SHEET: "BrtEndSheet",
    BEGIN_BOOK: "BrtBeginBook", END_BOOK: "BrtEndBook", 0x93: "BrtWsProp", 0x94: "BrtWsDim",
    BEGIN_SHEET_DATA: "BrtBeginSheetData", END_SHEET_DATA: "BrtEndSheetData", BUNDLE_SH: "BrtBundleSh",
    BEGIN_SST: "BrtBeginSst", END_SST: "BrtEndSst", BEGIN_STYLE_SHEET: "BrtBeginStyleSheet",
    END_STYLE_SHEET: "BrtEndStyleSheet", HLINK: "BrtHLink", SHEET_PROTECTION: "BrtSheetProtection",
    BEGIN_FONTS: "BrtBeginFonts", 0x264: "BrtEndFonts", BEGIN_STYLE_XFS: "BrtBeginCellStyleXFs",
    0x273: "BrtEndCellStyleXFs", BEGIN_CELL_XFS: "BrtBeginCellXFs", 0x26A: "BrtEndCellXFs",
    BEGIN_STYLES: "BrtBeginStyles", 0x26C: "BrtEndStyles", BEGIN_FMTS: "BrtBeginFmts", 0x268: "BrtEndFmts",
    0x1DC: "BrtMargins", 0x1DD: "BrtPrintOptions", 0x1DE: "BrtPageSetup", 0x1DF: "BrtBeginHeaderFooter",
    0xB0: "BrtMergeCell", 0xB1: "BrtBeginMergeCells", 0xB2: "BrtEndMergeCells", 0x1E5: "BrtWsFmtInfo",
    0x400: "BrtRwDescent", 0x85: "BrtBeginWsViews", 0x86: "BrtEndWsViews", 0x89: "BrtBeginWsView",
    0x8A: "BrtEndWsView", 0x98: "BrtSel",
}

# Records that follow the hyperlinks at the top level of a worksheet, in the order the worksheet grammar gives:
# a new BrtHLink goes before the first of them when the sheet has none yet.
AFTER_LINKS = (0x1DD, 0x1DC, 0x1DE, 0x1DF, 0x188, 0x18A, 0x271, 0x25D, 0x288, 0x250, 0x226, 0x227, 0x228, 0x232,
               0x27E, 0x283, 0x22A, 0x294, FRT_BEGIN, AC_BEGIN, END_SHEET)

BUILTIN_HYPERLINK = 8
STYLE_BUILTIN, STYLE_HIDDEN = 0x0001, 0x0002
XF_FONT_ATTRIBUTE = 0x02
MAX_LINKS = 65530
ERRORS = {0x00: "#NULL!", 0x07: "#DIV/0!", 0x0F: "#VALUE!", 0x17: "#REF!", 0x1D: "#NAME?", 0x24: "#NUM!",
          0x2A: "#N/A", 0x2B: "#GETTING_DATA"}

REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
CT_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
RELS_TYPE = "application/vnd.openxmlformats-package.relationships+xml"
HYPERLINK_REL = REL_NS + "/hyperlink"
INDEX_REL = "http://schemas.microsoft.com/office/2006/relationships/xlBinaryIndex"
SHEET_KINDS = {REL_NS + "/worksheet": "worksheet", REL_NS + "/chartsheet": "chartsheet",
               REL_NS + "/dialogsheet": "dialogsheet",
               "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet": "macrosheet"}


def name(record_type):
    return NAMES.get(record_type, "0x%04X" % record_type)


class XlsbError(Exception):
    pass


class Record:
    """One record: where it starts in its part, its type and body, the header bytes it was read with (None for a
    new record, written in the shortest form), and the Begin records of the blocks it sits in."""
    __slots__ = ("offset", "type", "body", "header", "blocks")

    def __init__(self, record_type, body, offset=None, header=None, blocks=()):
        self.type, self.body, self.offset, self.header, self.blocks = record_type, body, offset, header, blocks

    def __repr__(self):
        return "%s at byte %s" % (name(self.type), self.offset)

    def bytes(self):
        return (self.header or header(self.type, len(self.body))) + self.body


def header(record_type, size):
    """The shortest type and size fields: 7 bits a byte, the high bit saying that another byte follows."""
    out = bytearray()
    out += bytes([record_type]) if record_type < 0x80 else bytes([(record_type & 0x7F) | 0x80, record_type >> 7])
    while True:
        byte, size = size & 0x7F, size >> 7
        out.append(byte | (0x80 if size else 0))
        if not size:
            return bytes(out)


def _varint(data, at, most, what, part, start):
    value = 0
    for i in range(most):
        if at >= len(data):
            raise XlsbError("in part '%s', the record at byte %d runs past the end of the part" % (part, start))
        value |= (data[at] & 0x7F) << (7 * i)
        at += 1
        if not data[at - 1] & 0x80:
            return value, at
    raise XlsbError("in part '%s', the record at byte %d has a %s field longer than %d bytes" % (
        part, start, what, most))


def parse(data, part="?"):
    """The records of a part; raises XlsbError when one runs past the end or a block is closed that is not open.
    Blocks left open are no error here (see unbalanced)."""
    records, at, stack = [], 0, []
    while at < len(data):
        start = at
        record_type, at = _varint(data, at, 2, "type", part, start)
        size, at = _varint(data, at, 4, "size", part, start)
        if at + size > len(data):
            raise XlsbError("in part '%s', the record at byte %d runs past the end of the part" % (part, start))
        if record_type in ENDS:
            if not stack or stack[-1] != ENDS[record_type]:
                raise XlsbError("in part '%s', %s at byte %d closes a block that is not open" % (
                    part, name(record_type), start))
            stack.pop()
        records.append(Record(record_type, data[at:at + size], start, data[start:at], tuple(stack)))
        if record_type in BLOCKS:
            stack.append(record_type)
        at += size
    return records


def unbalanced(records):
    """The Begin records whose block the part never ends."""
    stack = []
    for record in records:
        if record.type in ENDS and stack and stack[-1].type == ENDS[record.type]:
            stack.pop()
        elif record.type in BLOCKS:
            stack.append(record)
    return stack


def serialize(records):
    return b"".join(r.bytes() for r in records)


def lay_out(records):
    """Serializes the records and gives each its new offset."""
    out, at = [], 0
    for record in records:
        record.offset = at
        data = record.bytes()
        out.append(data)
        at += len(data)
    return b"".join(out)


# -- strings and cells --------------------------------------------------------------------------------------

def wide(text):
    """An XLWideString: the count of UTF-16 units, then the text."""
    data = text.encode("utf-16-le")
    return struct.pack("<I", len(data) // 2) + data


def nullable_wide(text):
    return struct.pack("<I", 0xFFFFFFFF) if text is None else wide(text)


def read_wide(body, at, nullable=False):
    """(text, offset after it); None for a null string when nullable."""
    if at + 4 > len(body):
        raise XlsbError("a string runs past the end of its record")
    count = struct.unpack_from("<I", body, at)[0]
    if nullable and count == 0xFFFFFFFF:
        return None, at + 4
    end = at + 4 + 2 * count
    if end > len(body):
        raise XlsbError("a string runs past the end of its record")
    return body[at + 4:end].decode("utf-16-le", "surrogatepass"), end


def cell_name(row, column):
    letters = ""
    column += 1
    while column:
        column, rest = divmod(column - 1, 26)
        letters = chr(65 + rest) + letters
    return "%s%d" % (letters, row + 1)


def cell_position(reference):
    """(row, column) of "B7"."""
    match = re.fullmatch(r"([A-Z]+)(\d+)", reference)
    column = 0
    for letter in match.group(1):
        column = column * 26 + ord(letter) - 64
    return int(match.group(2)) - 1, column - 1


def style_offset(record_type):
    """Body offset of a cell record's 3-byte style index."""
    return 0 if record_type in SHORT_CELLS else 4


def cell_style(record):
    at = style_offset(record.type)
    return int.from_bytes(record.body[at:at + 3], "little")


def rk_value(rk):
    value = (rk >> 2) if rk & 2 else struct.unpack("<d", struct.pack("<Q", (rk & 0xFFFFFFFC) << 32))[0]
    if rk & 2 and value >= 1 << 29:
        value -= 1 << 30
    return value / 100 if rk & 1 else value


class Cell:
    """A cell record of a worksheet: its place, record index, kind and value (shared string index for isst)."""
    __slots__ = ("row", "column", "index", "record", "kind", "value")

    def __init__(self, row, column, index, record, kind, value):
        self.row, self.column, self.index, self.record, self.kind, self.value = (row, column, index, record, kind,
                                                                                  value)

    @property
    def style(self):
        return cell_style(self.record)

    @property
    def name(self):
        return cell_name(self.row, self.column)


def _cell_value(record):
    """(kind, value) of a cell record: kind is blank, rk, real, error, bool, string, isst or formula-*."""
    body, base = record.body, 4 if record.type in SHORT_CELLS else 8
    kind = {CELL_BLANK: "blank", SHORT_BLANK: "blank", CELL_RK: "number", SHORT_RK: "number",
            CELL_REAL: "number", SHORT_REAL: "number", CELL_ERROR: "error", SHORT_ERROR: "error",
            CELL_BOOL: "bool", SHORT_BOOL: "bool", CELL_ST: "string", SHORT_ST: "string", CELL_ISST: "isst",
            SHORT_ISST: "isst", CELL_RSTRING: "string", FMLA_STRING: "formula-string", FMLA_NUM: "formula-number",
            FMLA_BOOL: "formula-bool", FMLA_ERROR: "formula-error"}[record.type]
    if kind == "blank":
        return kind, None
    if record.type in (CELL_RK, SHORT_RK):
        return kind, rk_value(struct.unpack_from("<I", body, base)[0])
    if record.type in (CELL_REAL, SHORT_REAL, FMLA_NUM):
        return kind, struct.unpack_from("<d", body, base)[0]
    if record.type in (CELL_ERROR, SHORT_ERROR, FMLA_ERROR):
        return kind, ERRORS.get(body[base], "#0x%02X" % body[base])
    if record.type in (CELL_BOOL, SHORT_BOOL, FMLA_BOOL):
        return kind, bool(body[base])
    if record.type in (CELL_ISST, SHORT_ISST):
        return kind, struct.unpack_from("<I", body, base)[0]
    if record.type == CELL_RSTRING:
        return kind, read_wide(body, base + 1)[0]
    return kind, read_wide(body, base)[0]


def cells(records):
    """The Cells of a worksheet's records: those between BrtBeginSheetData and BrtEndSheetData, outside FRT and
    AC blocks."""
    found, row, previous = [], None, -1
    for index, record in enumerate(records):
        if record.blocks[-1:] != (BEGIN_SHEET_DATA,):
            continue
        if record.type == ROW_HDR:
            row, previous = struct.unpack_from("<I", record.body)[0], -1
        elif record.type in CELLS:
            if row is None:
                raise XlsbError("%r comes before any row" % record)
            column = previous + 1 if record.type in SHORT_CELLS else struct.unpack_from("<I", record.body)[0]
            try:
                kind, value = _cell_value(record)
            except (struct.error, XlsbError):
                raise XlsbError("the record at byte %d is shorter than its contents" % record.offset)
            found.append(Cell(row, column, index, record, kind, value))
            previous = column
    return found


class Hyperlink:
    """A BrtHLink record's fields and its record index."""

    def __init__(self, index, record):
        body = record.body
        if len(body) < 16:
            raise XlsbError("%r is shorter than its contents" % record)
        self.index, self.record = index, record
        self.first_row, self.last_row, self.first_column, self.last_column = struct.unpack_from("<IIII", body)
        self.rel_id, at = read_wide(body, 16, nullable=True)
        self.location, at = read_wide(body, at)
        self.tooltip, at = read_wide(body, at)
        self.display, at = read_wide(body, at)
        self.trailing = len(body) - at

    def covers(self, row, column):
        return self.first_row <= row <= self.last_row and self.first_column <= column <= self.last_column

    @property
    def ref(self):
        first, last = cell_name(self.first_row, self.first_column), cell_name(self.last_row, self.last_column)
        return first if first == last else first + ":" + last


def hyperlink_body(row, column, rel_id, location="", tooltip="", display="", last_row=None, last_column=None):
    return (struct.pack("<IIII", row, row if last_row is None else last_row, column,
                        column if last_column is None else last_column) +
            nullable_wide(rel_id) + wide(location) + wide(tooltip) + wide(display))


def top_level(record):
    return record.blocks == (BEGIN_SHEET,)


def hyperlinks(records):
    return [Hyperlink(i, r) for i, r in enumerate(records) if r.type == HLINK and top_level(r)]


def protection(records):
    """(locked, inserting hyperlinks allowed) from BrtSheetProtection; (False, True) without one."""
    for record in records:
        if record.type == SHEET_PROTECTION and top_level(record) and len(record.body) >= 38:
            return bool(struct.unpack_from("<I", record.body, 2)[0]), bool(struct.unpack_from("<I", record.body, 34)[0])
    return False, True


def hyperlink_gap(records):
    """The record index before which a sheet's new BrtHLink records go: after its last one, else before the first
    top-level record after BrtEndSheetData that follows the hyperlinks."""
    links = [i for i, r in enumerate(records) if r.type == HLINK and top_level(r)]
    if links:
        return links[-1] + 1
    end = next((i for i, r in enumerate(records) if r.type == END_SHEET_DATA), None)
    if end is None:
        return None
    return next((i for i in range(end + 1, len(records)) if top_level(records[i]) and
                 records[i].type in AFTER_LINKS), None)


# -- the binary index ---------------------------------------------------------------------------------------

def index_offsets(records):
    """[(row, base, offset)] of a binary index part: each cell offset a BrtIndexRowBlock gives, with its base.
    The base is BrtBeginSheetData or a BrtRowHdr; each offset, added to it, is a cell record's."""
    found, first_row = [], 0
    for record in records:
        if record.type == INDEX_BLOCK:
            first_row = struct.unpack_from("<I", record.body)[0]
        elif record.type == INDEX_ROW_BLOCK:
            mask, base = struct.unpack_from("<IQ", record.body)
            rows = [first_row + i for i in range(32) if mask >> i & 1]
            column_masks = struct.unpack_from("<%dH" % len(rows), record.body, 12)
            at = 12 + 2 * len(rows)
            for row, column_mask in zip(rows, column_masks):
                for _ in range(bin(column_mask).count("1")):
                    found.append((row, base, struct.unpack_from("<I", record.body, at)[0]))
                    at += 4
    return found


# -- the package ----------------------------------------------------------------------------------------------

class Relationship:
    __slots__ = ("id", "type", "target", "mode")

    def __init__(self, rel_id, rel_type, target, mode):
        self.id, self.type, self.target, self.mode = rel_id, rel_type, target, mode

    def key(self):
        return self.id, self.type, self.target, self.mode


def rels_name(part):
    folder, base = posixpath.split(part)
    return posixpath.join(folder, "_rels", base + ".rels")


def parse_relationships(text):
    root = ElementTree.fromstring(text)
    return [Relationship(e.get("Id"), e.get("Type"), e.get("Target"), e.get("TargetMode"))
            for e in root.iter("{%s}Relationship" % PKG_REL_NS)]


def resolve(source_part, target):
    """The part a relationship of source_part points to."""
    if target.startswith("/"):
        return posixpath.normpath(target[1:])
    return posixpath.normpath(posixpath.join(posixpath.dirname(source_part), target))


class Package:
    """The entries of a zip package, inflated, in their order."""

    def __init__(self, source):
        data = source if isinstance(source, bytes) else Path(source).read_bytes()
        self.data = data
        try:
            with zipfile.ZipFile(io.BytesIO(data)) as archive:
                self.infos = archive.infolist()
                names = [i.filename for i in self.infos]
                if len(set(names)) != len(names):
                    raise XlsbError("the package holds a part twice")
                self.parts = {i.filename: archive.read(i) for i in self.infos}
        except (zipfile.BadZipFile, zlib.error, EOFError) as error:
            raise XlsbError("the zip package cannot be read (%s)" % error)
        self.names = names

    def has(self, part):
        return part in self.parts

    def read(self, part):
        if part not in self.parts:
            raise XlsbError("the package has no part '%s'" % part)
        return self.parts[part]

    def relationships(self, part):
        """The relationships of a part ("" for the package's own), [] without a rels part."""
        name_ = "_rels/.rels" if part == "" else rels_name(part)
        return parse_relationships(self.parts[name_]) if name_ in self.parts else []

    def content_types(self):
        """({extension: type}, {part: type})."""
        root = ElementTree.fromstring(self.read("[Content_Types].xml"))
        defaults = {e.get("Extension").lower(): e.get("ContentType") for e in root.iter("{%s}Default" % CT_NS)}
        overrides = {e.get("PartName").lstrip("/"): e.get("ContentType") for e in root.iter("{%s}Override" % CT_NS)}
        return defaults, overrides


# -- the workbook -----------------------------------------------------------------------------------------------

class Sheet:
    __slots__ = ("name", "state", "rel_id", "kind", "part", "index_part")

    def __init__(self, sheet_name, state, rel_id, kind, part, index_part):
        self.name, self.state, self.rel_id, self.kind, self.part, self.index_part = (sheet_name, state, rel_id,
                                                                                      kind, part, index_part)


def bundle_sheet(record):
    """(state, tab id, relationship id, name) of a BrtBundleSh; XlsbError when the fields do not fill it."""
    body = record.body
    try:
        state, tab = struct.unpack_from("<II", body)
        rel_id, at = read_wide(body, 8, nullable=True)
        sheet_name, at = read_wide(body, at)
    except (struct.error, XlsbError):
        at = -1
    if at != len(body):
        raise XlsbError("the sheet record at byte %d is not laid out as Excel 2007 and later write it" % record.offset)
    return state, tab, rel_id, sheet_name


class SharedString:
    __slots__ = ("text", "flags", "runs", "phonetic")

    def __init__(self, text, flags, runs, phonetic):
        self.text, self.flags, self.runs, self.phonetic = text, flags, runs, phonetic


def sst_item(body):
    """A BrtSSTItem: flags (1 runs, 2 phonetic), text, runs [(first char, font)], phonetic text."""
    flags = body[0]
    text, at = read_wide(body, 1)
    runs, phonetic = [], None
    if flags & 1:
        count = struct.unpack_from("<I", body, at)[0]
        runs = [struct.unpack_from("<HH", body, at + 4 + 4 * i) for i in range(count)]
        at += 4 + 4 * count
    if flags & 2:
        phonetic, at = read_wide(body, at)
        count = struct.unpack_from("<I", body, at)[0]
        at += 4 + 6 * count + 4
    if at != len(body):
        raise XlsbError("a shared string is not laid out as its flags say")
    return SharedString(text, flags, runs, phonetic)


class Styles:
    """The records of styles.bin and the indexes of the ones the link look involves."""

    def __init__(self, records):
        self.records = records
        self.fonts = [i for i, r in enumerate(records) if r.type == FONT]
        self.style_xfs = [i for i, r in enumerate(records) if r.type == XF and BEGIN_STYLE_XFS in r.blocks]
        self.cell_xfs = [i for i, r in enumerate(records) if r.type == XF and BEGIN_CELL_XFS in r.blocks]
        self.styles = [i for i, r in enumerate(records) if r.type == STYLE]
        self.formats = {struct.unpack_from("<H", r.body)[0]: read_wide(r.body, 2)[0]
                        for r in records if r.type == FMT}

    def body(self, indexes, number):
        return self.records[indexes[number]].body

    def hyperlink_style(self):
        """The record index of the last built-in Hyperlink BrtStyle, or None."""
        found = [i for i in self.styles if self.records[i].body[6] == BUILTIN_HYPERLINK and
                 struct.unpack_from("<H", self.records[i].body, 4)[0] & STYLE_BUILTIN]
        return found[-1] if found else None


def xf_fields(body):
    """(parent, number format, font, fill, border) of a BrtXF."""
    return struct.unpack_from("<HHHHH", body)


def link_xf(body, style_xf, font):
    """A cell XF with the Hyperlink style applied: the style's XF as parent and its font, the font no longer the
    cell's own, everything else kept."""
    derived = bytearray(body)
    struct.pack_into("<H", derived, 0, style_xf)
    struct.pack_into("<H", derived, 4, font)
    derived[14] &= ~XF_FONT_ATTRIBUTE & 0xFF
    return bytes(derived)


def link_font(font0, rgb):
    """Excel's hyperlink font: the Normal font, underlined (with the old grbit bit), in theme colour 10 (hlink)
    with the theme's colour cached (rgb as "RRGGBB")."""
    font = bytearray(font0)
    struct.pack_into("<H", font, 2, struct.unpack_from("<H", font, 2)[0] | 0x0004)
    font[8] = 1
    font[12:20] = bytes([0x07, 10, 0, 0]) + bytes.fromhex(rgb) + b"\xFF"
    return bytes(font)


def hyperlink_style_xf(font):
    return bytes.fromhex("FFFF0000") + struct.pack("<H", font) + bytes.fromhex("00000000000010103D00")


def hyperlink_style(style_xf):
    return struct.pack("<IHBB", style_xf, STYLE_BUILTIN, BUILTIN_HYPERLINK, 0xFF) + wide("Hyperlink")


def theme_hlink(package, workbook_part):
    """The theme's hlink colour as "RRGGBB", or None without a theme or one."""
    for rel in package.relationships(workbook_part):
        if rel.type == REL_NS + "/theme":
            part = resolve(workbook_part, rel.target)
            if not package.has(part):
                return None
            root = ElementTree.fromstring(package.read(part))
            ns = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
            for hlink in root.iter(ns + "hlink"):
                for colour in hlink:
                    return (colour.get("val") if colour.tag == ns + "srgbClr" else colour.get("lastClr")).upper()
    return None


class Workbook:
    """What the tools read of an .xlsb package."""

    def __init__(self, source):
        self.package = Package(source)
        office = [r for r in self.package.relationships("") if r.type == REL_NS + "/officeDocument"]
        if not office:
            raise XlsbError("the package has no officeDocument relationship")
        self.part = resolve("", office[0].target)
        if not self.package.has(self.part):
            raise XlsbError("a relationship in '_rels/.rels' points to the missing part '%s'" % self.part)
        self.records = self.parse(self.part)
        rels = {r.id: r for r in self.package.relationships(self.part)}
        self.sheets = []
        for record in self.records:
            if record.type != BUNDLE_SH:
                continue
            state, _, rel_id, sheet_name = bundle_sheet(record)
            rel = rels.get(rel_id)
            if rel is None:
                raise XlsbError("sheet '%s' has no relationship '%s'" % (sheet_name, rel_id))
            part = resolve(self.part, rel.target)
            index = [resolve(part, r.target) for r in self.package.relationships(part) if r.type == INDEX_REL]
            self.sheets.append(Sheet(sheet_name, state, rel_id, SHEET_KINDS.get(rel.type, rel.type), part,
                                     index[0] if index else None))
        self.styles_part = self._related(REL_NS + "/styles")
        self.strings_part = self._related(REL_NS + "/sharedStrings")

    def _related(self, rel_type):
        found = [r for r in self.package.relationships(self.part) if r.type == rel_type]
        return resolve(self.part, found[0].target) if found else None

    def parse(self, part):
        try:
            return parse(self.package.read(part), part)
        except XlsbError:
            raise
        except (struct.error, IndexError):
            raise XlsbError("in part '%s', a record is shorter than its contents" % part)

    def worksheets(self):
        return [s for s in self.sheets if s.kind == "worksheet"]

    def sheet(self, sheet_name):
        return next(s for s in self.sheets if s.name == sheet_name)

    def shared_strings(self):
        if self.strings_part is None:
            return []
        return [sst_item(r.body) for r in self.parse(self.strings_part) if r.type == SST_ITEM]

    def styles(self):
        return Styles(self.parse(self.styles_part)) if self.styles_part else None

    def hlink_rgb(self):
        return theme_hlink(self.package, self.part)
