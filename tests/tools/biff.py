"""BIFF8 at record level, for the .xls checking tools: the Workbook stream of a compound file, its records and
substreams, the style records and the stream offsets that other records hold."""
import struct

import olefile

BOF, EOF, CONTINUE = 0x0809, 0x000A, 0x003C
FONT, XF, STYLE, STYLEEXT, XFCRC, XFEXT = 0x0031, 0x00E0, 0x0293, 0x0892, 0x087C, 0x087D
BOUNDSHEET8, INDEX, DBCELL, DEFCOLWIDTH, SST, EXTSST = 0x0085, 0x020B, 0x00D7, 0x0055, 0x00FC, 0x00FF
WINDOW2, HLINK, HLINKTOOLTIP, FILEPASS, PROTECT = 0x023E, 0x01B8, 0x0800, 0x002F, 0x0012
LABELSST, LABEL, RSTRING, FORMULA, BOOLERR, NUMBER, RK, MULRK = (
    0x00FD, 0x0204, 0x00D6, 0x0006, 0x0205, 0x0203, 0x027E, 0x00BD)
BLANK, MULBLANK, STRING, ROW = 0x0201, 0x00BE, 0x0207, 0x0208

NAMES = {
    BOF: "BOF", EOF: "EOF", CONTINUE: "CONTINUE", FONT: "FONT", XF: "XF", STYLE: "STYLE", STYLEEXT: "STYLEEXT",
    XFCRC: "XFCRC", XFEXT: "XFEXT", BOUNDSHEET8: "BOUNDSHEET8", INDEX: "INDEX", DBCELL: "DBCELL",
    DEFCOLWIDTH: "DEFCOLWIDTH", SST: "SST", EXTSST: "EXTSST", WINDOW2: "WINDOW2", HLINK: "HLINK",
    HLINKTOOLTIP: "HLINKTOOLTIP", FILEPASS: "FILEPASS", PROTECT: "PROTECT", LABELSST: "LABELSST", LABEL: "LABEL",
    RSTRING: "RSTRING", FORMULA: "FORMULA", BOOLERR: "BOOLERR", NUMBER: "NUMBER", RK: "RK", MULRK: "MULRK",
    BLANK: "BLANK", MULBLANK: "MULBLANK", STRING: "STRING", ROW: "ROW", 0x041E: "FORMAT", 0x0042: "CODEPAGE",
    0x0092: "PALETTE", 0x01B2: "DVAL", 0x01BA: "CODENAME", 0x0867: "FEATHEADR", 0x0868: "FEAT",
    0x0200: "DIMENSIONS", 0x001D: "SELECTION", 0x00E5: "MERGECELLS", 0x00EF: "PHONETICINFO", 0x01B0: "CONDFMT",
    0x01B1: "CF", 0x088B: "PLV", 0x0041: "PANE", 0x00A0: "SCL", 0x089C: "HEADERFOOTER", 0x0081: "WSBOOL",
}

# Cell records whose ixfe sits at body offset 4; MULRK and MULBLANK hold one ixfe per cell.
SINGLE_CELLS = (LABELSST, LABEL, RSTRING, FORMULA, BOOLERR, NUMBER, RK, BLANK)
# The cell records whose ixfe a conversion may change (blank cells never get a link).
LINKABLE_CELLS = (LABELSST, LABEL, RSTRING, FORMULA, BOOLERR, NUMBER, RK, MULRK)
STD_HLINK = bytes.fromhex("D0C9EA79F9BACE118C8200AA004BA90B")
BODY_LIMIT = 8224


def name(record_type):
    return NAMES.get(record_type, "0x%04X" % record_type)


class BiffError(Exception):
    pass


class Record:
    """One record: where it starts, its type and body, the substream it belongs to (0 = globals) and its BOF/EOF
    depth (1 inside a top-level substream, 2 inside an embedded chart)."""
    __slots__ = ("offset", "type", "body", "substream", "depth")

    def __init__(self, offset, record_type, body, substream, depth):
        self.offset, self.type, self.body, self.substream, self.depth = offset, record_type, body, substream, depth

    def __repr__(self):
        return "%s at 0x%X" % (name(self.type), self.offset)


def read_workbook_stream(path):
    with olefile.OleFileIO(path) as ole:
        if not ole.exists("Workbook"):
            raise BiffError("no Workbook stream")
        return ole.openstream("Workbook").read()


def parse(stream):
    """The records of a Workbook stream and the bytes after the last substream's EOF (Excel pads with zeros)."""
    records, at, depth, substream = [], 0, 0, -1
    while at < len(stream):
        if depth == 0 and records and not any(stream[at:]):
            break
        if at + 4 > len(stream):
            raise BiffError("record header at 0x%X runs past the end" % at)
        record_type, size = struct.unpack_from("<HH", stream, at)
        if at + 4 + size > len(stream):
            raise BiffError("%s at 0x%X runs past the end" % (name(record_type), at))
        if record_type == BOF:
            if depth == 0:
                substream += 1
            depth += 1
        elif depth == 0:
            raise BiffError("%s at 0x%X is outside any substream" % (name(record_type), at))
        records.append(Record(at, record_type, stream[at + 4:at + 4 + size], substream, depth))
        if record_type == EOF:
            depth -= 1
        at += 4 + size
    if depth:
        raise BiffError("the stream ends inside a substream")
    return records, stream[at:]


def serialize(records):
    return b"".join(struct.pack("<HH", r.type, len(r.body)) + r.body for r in records)


def substreams(records):
    """(first, last) record indexes of each top-level substream, globals first."""
    spans = []
    for i, record in enumerate(records):
        if record.depth == 1 and record.type == BOF:
            spans.append([i, None])
        elif record.depth == 1 and record.type == EOF:
            spans[-1][1] = i
    return [tuple(span) for span in spans]


def substream_kind(records, first):
    """'worksheet', 'dialog', 'chart', 'macro', 'workspace' or 'globals' for the substream starting at first."""
    dt = struct.unpack_from("<H", records[first].body, 2)[0]
    if dt == 0x0010:
        for record in records[first:]:
            if record.type == 0x0081 and record.depth == 1:
                return "dialog" if record.body[0] & 0x10 else "worksheet"
            if record.type == EOF and record.depth == 1:
                break
        return "worksheet"
    return {0x0005: "globals", 0x0020: "chart", 0x0040: "macro", 0x0100: "workspace"}.get(dt, "0x%04X" % dt)


def in_globals(records, record_type):
    return [r for r in records if r.substream == 0 and r.type == record_type]


def font_record_index(ifnt):
    """Font index 4 does not exist: the fifth FONT record is font 5."""
    return ifnt if ifnt < 4 else ifnt - 1


def font_number(record_index):
    return record_index if record_index < 4 else record_index + 1


def xf_font(body):
    return struct.unpack_from("<H", body, 0)[0]


def xf_parent(body):
    return struct.unpack_from("<H", body, 4)[0] >> 4


def link_xf(body, font, parent):
    """A cell XF with the Hyperlink style applied: font and parent from the style, the font no longer the cell's
    own (fAtrFnt cleared), everything else kept."""
    flags = struct.unpack_from("<H", body, 4)[0]
    derived = bytearray(body)
    struct.pack_into("<H", derived, 0, font)
    struct.pack_into("<H", derived, 4, (flags & 0x000F) | (parent << 4))
    derived[9] &= ~0x08 & 0xFF
    return bytes(derived)


def hyperlink_font(font0):
    """Excel's hyperlink font: the Normal font, underlined (also the old grbit bit), palette colour 12."""
    font = bytearray(font0)
    struct.pack_into("<H", font, 2, struct.unpack_from("<H", font, 2)[0] | 0x0004)
    struct.pack_into("<H", font, 4, 12)
    font[10] = 1
    return bytes(font)


def hyperlink_style_xf(font):
    return struct.pack("<H", font) + bytes.fromhex("0000F4FF000000F40000000000000000C020")


def hyperlink_style(xf_index):
    return struct.pack("<H", 0x8000 | xf_index) + b"\x08\xFF"


HYPERLINK_STYLEEXT = (bytes.fromhex("9208") + bytes(10) + bytes.fromhex("010208FF0900")
                      + "Hyperlink".encode("utf-16-le") + bytes(4))


def builtin_style(body):
    """istyBuiltIn of a built-in STYLE, None for a user-defined one."""
    ixfe = struct.unpack_from("<H", body, 0)[0]
    return body[2] if ixfe & 0x8000 else None


def style_xf(body):
    return struct.unpack_from("<H", body, 0)[0] & 0x0FFF


def _crc_table():
    table = []
    for i in range(256):
        value = i << 24
        for _ in range(8):
            value = ((value << 1) ^ 0xAF) if value & 0x80000000 else value << 1
            value &= 0xFFFFFFFF
        table.append(value)
    return table


CRC_TABLE = _crc_table()


def mso_crc32(data):
    crc = 0
    for byte in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ CRC_TABLE[(crc >> 24) ^ byte]
    return crc


def xfcrc_fields(body):
    """(cxfs, crc) of an XFCRC record."""
    return struct.unpack_from("<HI", body, 14)


def cells(record):
    """(row, column, ixfe body offset) of each cell a cell record holds."""
    if record.type in SINGLE_CELLS:
        row, column = struct.unpack_from("<HH", record.body, 0)
        return [(row, column, 4)]
    if record.type in (MULRK, MULBLANK):
        row, first = struct.unpack_from("<HH", record.body, 0)
        width = 6 if record.type == MULRK else 2
        count = (len(record.body) - 6) // width
        return [(row, first + k, 4 + width * k) for k in range(count)]
    return []


def cell_name(row, column):
    """'B3' for row 2, column 1 (both from 0)."""
    name, column = "", column + 1
    while column:
        column, rest = divmod(column - 1, 26)
        name = chr(65 + rest) + name
    return "%s%d" % (name, row + 1)


def cell_position(name):
    """(row, column) from 0 of a cell name such as 'B3'."""
    letters = name.rstrip("0123456789")
    column = 0
    for letter in letters:
        column = column * 26 + ord(letter) - 64
    return int(name[len(letters):]) - 1, column - 1


def ixfe_at(record, at):
    return struct.unpack_from("<H", record.body, at)[0]


def hlink_ref(body):
    """(first row, last row, first column, last column) of an HLINK or HLINKTOOLTIP."""
    start = 2 if len(body) >= 10 and struct.unpack_from("<H", body, 0)[0] == HLINKTOOLTIP else 0
    return struct.unpack_from("<HHHH", body, start)


def boundsheet_position(body):
    return struct.unpack_from("<I", body, 0)[0]


def boundsheet_name(body):
    count, high = body[6], body[7] & 1
    return body[8:8 + count * (2 if high else 1)].decode("utf-16-le" if high else "latin-1", "replace")


def sheet_names(records):
    """Substream number -> sheet name."""
    return {number: boundsheet_name(r.body)
            for number, r in enumerate(in_globals(records, BOUNDSHEET8), start=1)}


def index_fields(body):
    """(ibXF, [rgibRw...]) of an INDEX record."""
    ib_xf = struct.unpack_from("<I", body, 12)[0]
    count = (len(body) - 16) // 4
    return ib_xf, list(struct.unpack_from("<%dI" % count, body, 16))


def extsst_buckets(body):
    """[(ib, cbOffset)] of an EXTSST record."""
    count = (len(body) - 2) // 8
    return [struct.unpack_from("<IH", body, 2 + 8 * k) for k in range(count)]


# Byte ranges of a record's body that a conversion may change, by record type.
def changeable_bytes(record):
    if record.type == BOUNDSHEET8:
        return set(range(0, 4))
    if record.type == INDEX:
        return set(range(12, len(record.body)))
    if record.type == EXTSST:
        return {2 + 8 * k + b for k in range((len(record.body) - 2) // 8) for b in range(4)}
    if record.type == XFCRC:
        return set(range(14, 20))
    if record.type in LINKABLE_CELLS:
        return {at + b for _, _, at in cells(record) for b in range(2)}
    return set()


def lay_out(records):
    """Gives records their offsets in a new stream and points every stream offset they hold (BOUNDSHEET8, INDEX,
    EXTSST) at where its record went. A record's offset on entry is where it was (None for a new one)."""
    at, moved = 0, {}
    for record in records:
        if record.offset is not None:
            moved[record.offset] = at
        record.offset = at
        at += 4 + len(record.body)
    for record in records:
        body = bytearray(record.body)
        if record.type == BOUNDSHEET8:
            struct.pack_into("<I", body, 0, moved[boundsheet_position(record.body)])
        elif record.type == INDEX:
            ib_xf, rows = index_fields(record.body)
            struct.pack_into("<I", body, 12, moved[ib_xf] if ib_xf else 0)
            for k, row in enumerate(rows):
                struct.pack_into("<I", body, 16 + 4 * k, moved[row])
        elif record.type == EXTSST:
            for k, (ib, cb) in enumerate(extsst_buckets(record.body)):
                struct.pack_into("<I", body, 2 + 8 * k, moved[ib - cb] + cb)
        record.body = bytes(body)
    return serialize(records)
