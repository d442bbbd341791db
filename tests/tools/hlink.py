"""HLINK record bodies (the hyperlink object of [MS-OSHARED] 2.3.7 behind a cell range): reading them strictly,
the constraints a link written by the converter must meet, and writing one the way Excel does."""
import re
import struct

from biff import STD_HLINK

URL_MONIKER = bytes.fromhex("E0C9EA79F9BACE118C8200AA004BA90B")
FILE_MONIKER = bytes.fromhex("0303000000000000C000000000000046")
# serialGUID, serialVersion 0 and uriFlags 0xABA5: what Excel appends to every URL moniker it writes.
URL_TAIL = bytes.fromhex("795881F43B1D7F48AF2C825DC485276300000000A5AB0000")

HAS_MONIKER, ABSOLUTE, SITE_DISPLAY, LOCATION, DISPLAY = 0x001, 0x002, 0x004, 0x008, 0x010
GUID, CREATION_TIME, FRAME, MONIKER_AS_STRING = 0x020, 0x040, 0x080, 0x100


class HlinkError(Exception):
    pass


class Hyperlink:
    def __init__(self):
        self.ref = None          # (first row, last row, first column, last column)
        self.flags = 0
        self.display = self.frame = self.location = None
        self.kind = None         # 'url', 'file', 'string' (moniker saved as text) or None
        self.target = None
        self.url_tail = b""
        self.up_levels = 0       # file moniker: count of leading "..\"
        self.ansi_path = None    # file moniker: the 8-bit path (bytes)
        self.end_server = None
        self.unicode_key = None  # file moniker: usKeyValue of the UTF-16 extension, None without it


class _Reader:
    def __init__(self, body):
        self.body, self.at = body, 0

    def take(self, size, what):
        if self.at + size > len(self.body):
            raise HlinkError("%s runs past the end of the record" % what)
        chunk = self.body[self.at:self.at + size]
        self.at += size
        return chunk

    def u16(self, what):
        return struct.unpack("<H", self.take(2, what))[0]

    def u32(self, what):
        return struct.unpack("<I", self.take(4, what))[0]

    def string(self, what):
        """A HyperlinkString: a character count that includes the terminating null, then UTF-16."""
        count = self.u32(what)
        if count == 0 or count > 0x7FFF:
            raise HlinkError("%s has an impossible length %d" % (what, count))
        data = self.take(2 * count, what)
        if data[-2:] != b"\0\0":
            raise HlinkError("%s is not null-terminated" % what)
        return data[:-2].decode("utf-16-le", "replace")


def parse(body):
    """The hyperlink of an HLINK body; HlinkError when the body does not follow the format to its last byte."""
    link, reader = Hyperlink(), _Reader(body)
    link.ref = struct.unpack("<HHHH", reader.take(8, "the cell range"))
    if reader.take(16, "the class id") != STD_HLINK:
        raise HlinkError("wrong hyperlink class id")
    version = reader.u32("the version")
    if version != 2:
        raise HlinkError("stream version %d, not 2" % version)
    link.flags = flags = reader.u32("the flags")
    if flags & (SITE_DISPLAY | DISPLAY):
        link.display = reader.string("the display name")
    if flags & FRAME:
        link.frame = reader.string("the target frame")
    if flags & HAS_MONIKER and flags & MONIKER_AS_STRING:
        link.kind, link.target = "string", reader.string("the moniker string")
    elif flags & HAS_MONIKER:
        _read_moniker(reader, link)
    if flags & LOCATION:
        link.location = reader.string("the location")
    if flags & GUID:
        reader.take(16, "the GUID")
    if flags & CREATION_TIME:
        reader.take(8, "the creation time")
    if reader.at != len(body):
        raise HlinkError("%d bytes after the hyperlink object" % (len(body) - reader.at))
    return link


def _read_moniker(reader, link):
    clsid = reader.take(16, "the moniker class id")
    if clsid == URL_MONIKER:
        size = reader.u32("the URL length")
        data = reader.take(size, "the URL")
        end = next((i for i in range(0, len(data) - 1, 2) if data[i:i + 2] == b"\0\0"), None)
        if end is None:
            raise HlinkError("the URL is not null-terminated")
        link.kind, link.target = "url", data[:end].decode("utf-16-le", "replace")
        link.url_tail = data[end + 2:]
        if len(link.url_tail) not in (0, 24):
            raise HlinkError("the URL moniker has %d bytes after the URL, not 0 or 24" % len(link.url_tail))
    elif clsid == FILE_MONIKER:
        link.kind = "file"
        link.up_levels = reader.u16("the file moniker")
        size = reader.u32("the file moniker path length")
        if size == 0 or size > 32767:
            raise HlinkError("the file moniker path length %d is impossible" % size)
        path = reader.take(size, "the file moniker path")
        if path[-1:] != b"\0":
            raise HlinkError("the file moniker path is not null-terminated")
        link.ansi_path = path[:-1]
        link.end_server = reader.u16("the file moniker")
        if reader.u16("the file moniker") != 0xDEAD:
            raise HlinkError("the file moniker version is not 0xDEAD")
        if any(reader.take(20, "the file moniker")):
            raise HlinkError("the file moniker's reserved bytes are not zero")
        extension = reader.u32("the file moniker extension size")
        if extension:
            path_bytes = reader.u32("the file moniker extension")
            link.unicode_key = reader.u16("the file moniker extension")
            if extension != path_bytes + 6:
                raise HlinkError("the file moniker extension sizes disagree (%d, %d)" % (extension, path_bytes))
            link.target = reader.take(path_bytes, "the Unicode path").decode("utf-16-le", "replace")
        else:
            link.target = link.ansi_path.decode("latin-1")
    else:
        raise HlinkError("unknown moniker class id %s" % clsid.hex())


def converter_problems(link):
    """Why a parsed link is not one the converter may write: a single cell, an absolute moniker as Excel writes it,
    nothing Excel does not write for a typed address."""
    problems = []
    first_row, last_row, first_column, last_column = link.ref
    if first_row != last_row or first_column != last_column:
        problems.append("covers a range, not one cell")
    if last_row > 0xFFFF or last_column > 0xFF:
        problems.append("lies outside the grid")
    if link.flags & (HAS_MONIKER | ABSOLUTE) != HAS_MONIKER | ABSOLUTE:
        problems.append("flags 0x%X lack the absolute moniker bits 0x3" % link.flags)
    if bool(link.flags & SITE_DISPLAY) != bool(link.flags & DISPLAY):
        problems.append("flags 0x%X set only one of the display name bits 0x14" % link.flags)
    if link.flags & (GUID | CREATION_TIME | FRAME | 0x200) or link.flags >> 10:
        problems.append("flags 0x%X hold bits Excel does not write for an address" % link.flags)
    if link.kind == "url" and link.url_tail and link.url_tail != URL_TAIL:
        problems.append("the URL moniker's 24 trailing bytes differ from Excel's")
    if link.kind == "file":
        if link.up_levels:
            problems.append("the file moniker is relative (%d levels up)" % link.up_levels)
        if link.end_server != 0xFFFF:
            problems.append("the drive path's file moniker has endServer 0x%X, not 0xFFFF" % link.end_server)
        if link.unicode_key is not None and link.unicode_key != 3:
            problems.append("the file moniker's Unicode path has key %d, not 3" % link.unicode_key)
        if link.unicode_key is None and any(b >= 0x80 for b in link.ansi_path):
            problems.append("the non-ASCII file path has no Unicode extension")
    if link.display is not None and "\0" in link.display:
        problems.append("the display name holds a null character")
    return problems


def _string(text):
    return struct.pack("<I", len(text) + 1) + text.encode("utf-16-le") + b"\0\0"


def is_path(address):
    """A drive path (file moniker) or a network path (moniker saved as text), not a URL."""
    return bool(re.match(r"[A-Za-z]:\\", address)) or address.startswith("\\\\")


def split_location(address):
    """(address, location): a URL's part after its first '#' is its location; paths keep theirs."""
    if is_path(address) or "#" not in address:
        return address, None
    return tuple(address.split("#", 1))


def build(ref, address, display=None):
    """An HLINK body for a range (first row, last row, first column, last column) as Excel writes it: a URL moniker
    (with its tail), a file moniker for a drive path, the string form for a network path; the part after '#' of a
    URL goes into the location."""
    flags = HAS_MONIKER | ABSOLUTE | (SITE_DISPLAY | DISPLAY if display is not None else 0)
    location = None
    if re.match(r"[A-Za-z]:\\", address):
        try:
            ansi, extension = address.encode("ascii"), b""
        except UnicodeEncodeError:
            ansi = address.encode("cp1252", "replace")
            wide = address.encode("utf-16-le")
            extension = struct.pack("<IH", len(wide), 3) + wide
        moniker = (FILE_MONIKER + struct.pack("<HI", 0, len(ansi) + 1) + ansi + b"\0"
                   + struct.pack("<HH", 0xFFFF, 0xDEAD) + bytes(20) + struct.pack("<I", len(extension)) + extension)
    elif address.startswith("\\\\"):
        flags |= MONIKER_AS_STRING
        moniker = _string(address)
    else:
        address, location = split_location(address)
        if location is not None:
            flags |= LOCATION
        url = address.encode("utf-16-le") + b"\0\0"
        moniker = URL_MONIKER + struct.pack("<I", len(url) + len(URL_TAIL)) + url + URL_TAIL
    body = struct.pack("<HHHH", *ref) + STD_HLINK + struct.pack("<II", 2, flags)
    if display is not None:
        body += _string(display)
    body += moniker
    if location is not None:
        body += _string(location)
    return body
