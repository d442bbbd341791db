"""What a conversion added to a Workbook stream, checked against how Excel adds links: the Hyperlink style, its
font and XF added once, each link cell's XF derived from its old one, identical XFs shared, and each HLINK well
formed, on one cell that had no link, where Excel puts HLINKs in the sheet."""
import struct
from collections import Counter

import biff
import hlink

XF_LIMIT, FONT_LIMIT, LINKS_PER_SHEET = 4000, 510, 65530
# Records an HLINK is placed before when the sheet has none yet (the sheet's EOF otherwise).
HLINK_NEIGHBOURS = (0x01B2, 0x01BA, 0x0801, 0x086C, 0x0862, 0x0867, 0x0868, 0x0871, 0x0872, 0x089C)


def hlink_gap(records, first, last):
    """The input index before which new HLINKs of the worksheet spanning first..last belong."""
    own = [i for i in range(first, last + 1) if records[i].depth == 1]
    windows = [i for i in own if records[i].type == biff.WINDOW2]
    after = [i for i in own if windows and i > windows[0]]
    links = [i for i in after if records[i].type in (biff.HLINK, biff.HLINKTOOLTIP)]
    if links:
        return links[-1] + 1
    return next((i for i in after if records[i].type in HLINK_NEIGHBOURS), last)


def protected(records, first, last):
    """A worksheet locked against changes that does not allow inserting hyperlinks."""
    own = [r for r in records[first:last + 1] if r.depth == 1]
    locked = any(r.type == biff.PROTECT and struct.unpack_from("<H", r.body)[0] == 1 for r in own)
    allowed = any(r.type == 0x0867 and len(r.body) >= 23 and struct.unpack_from("<H", r.body, 12)[0] == 2
                  and struct.unpack_from("<I", r.body, 19)[0] & 0x80 for r in own)
    return locked and not allowed


class Summary:
    def __init__(self):
        self.inserted = Counter()
        self.relinked = 0
        self.without_look = 0


class Additions:
    """The insertions and cell changes an alignment found, and what is wrong with them."""

    def __init__(self, source, result, aligned, sheet_names):
        self.source, self.result, self.aligned, self.names = source, result, aligned, sheet_names
        self.found, self.summary = [], Summary()
        self.new = {j for _, j in aligned.inserted}
        self.source_xfs = [r.body for r in biff.in_globals(source, biff.XF)]
        self.result_xfs = [r.body for r in biff.in_globals(result, biff.XF)]
        self.source_fonts = [r.body for r in biff.in_globals(source, biff.FONT)]
        self.result_fonts = [r.body for r in biff.in_globals(result, biff.FONT)]
        spans = biff.substreams(source)
        self.worksheets = {number: span for number, span in enumerate(spans)
                           if number and biff.substream_kind(source, span[0]) == "worksheet"}
        self.style_xf = self.style_font = None
        self.style_added = False
        self.relinked = set()
        self.new_xfs_used = set()

    def where(self, number, row, column):
        return "%s!%s" % (self.names.get(number, number), biff.cell_name(row, column))

    def check(self):
        hlinks = self.placement()
        self.hyperlink_style()
        self.fonts()
        self.link_cells()
        self.new_xfs()
        self.hlinks(hlinks)
        return self.found, self.summary

    def placement(self):
        """Each insertion where Excel puts it; returns the new HLINKs with their sheet numbers."""
        source = self.source

        def last_in_globals(*types):
            return max((i for i, r in enumerate(source) if r.substream == 0 and r.type in types), default=None)

        after = {biff.FONT: ("FONT", last_in_globals(biff.FONT)), biff.XF: ("XF", last_in_globals(biff.XF))}
        after[biff.STYLE] = after[biff.STYLEEXT] = ("STYLE or STYLEEXT", last_in_globals(biff.STYLE, biff.STYLEEXT))
        gaps = {hlink_gap(source, *span): number for number, span in self.worksheets.items()}
        hlinks = []
        for gap, j in self.aligned.inserted:
            record = self.result[j]
            self.summary.inserted[biff.name(record.type)] += 1
            if record.type == biff.HLINK:
                number = gaps.get(gap, source[min(gap, len(source) - 1)].substream)
                if gap not in gaps:
                    self.found.append("new HLINK at output 0x%X is not where Excel puts HLINKs in sheet %r" % (
                        record.offset, self.names.get(number, number)))
                hlinks.append((number, record))
            elif after[record.type][1] is None or gap != after[record.type][1] + 1:
                self.found.append("new %s at output 0x%X is not right after the last %s of the globals" % (
                    biff.name(record.type), record.offset, after[record.type][0]))
        return hlinks

    def hyperlink_style(self):
        """The Hyperlink style kept when the input had it, else added once with Excel's bytes."""
        result, found = self.result, self.found
        styles = [(i, r) for i, r in enumerate(result) if r.substream == 0 and r.type == biff.STYLE
                  and biff.builtin_style(r.body) == 8]
        for j in self.new:
            if result[j].type == biff.STYLE and biff.builtin_style(result[j].body) != 8:
                found.append("new STYLE at output 0x%X is not the built-in Hyperlink style" % result[j].offset)
        if len(styles) > 1:
            found.append("the output holds %d Hyperlink styles" % len(styles))
        added = [(i, r) for i, r in styles if i in self.new]
        self.style_added = bool(added)
        source_has_styleext = bool(biff.in_globals(self.source, biff.STYLEEXT))
        for j in self.new:
            if result[j].type == biff.STYLEEXT and (not added or j != added[0][0] + 1 or not source_has_styleext):
                found.append("new STYLEEXT at output 0x%X does not belong to a new Hyperlink STYLE" %
                             result[j].offset)
        if not styles:
            return
        self.style_xf = biff.style_xf(styles[0][1].body)
        if self.style_xf >= len(self.result_xfs):
            found.append("the Hyperlink STYLE names XF %d of %d" % (self.style_xf, len(self.result_xfs)))
            self.style_xf = None
            return
        self.style_font = biff.xf_font(self.result_xfs[self.style_xf])
        if not added:
            return
        j, style = added[0]
        wanted = biff.hyperlink_style(self.style_xf)
        if style.body != wanted:
            found.append("new Hyperlink STYLE is %s, not %s" % (style.body.hex(" "), wanted.hex(" ")))
        if self.style_xf < len(self.source_xfs):
            found.append("new Hyperlink STYLE uses the input's XF %d" % self.style_xf)
        elif self.result_xfs[self.style_xf] != biff.hyperlink_style_xf(self.style_font):
            found.append("Hyperlink style XF %d is %s, not Excel's %s" % (
                self.style_xf, self.result_xfs[self.style_xf].hex(" "),
                biff.hyperlink_style_xf(self.style_font).hex(" ")))
        index = biff.font_record_index(self.style_font)
        if index >= len(self.result_fonts) or self.result_fonts[index] != biff.hyperlink_font(self.source_fonts[0]):
            found.append("Hyperlink font %d is not the Normal font underlined in colour 12" % self.style_font)
        if source_has_styleext:
            if j + 1 not in self.new or result[j + 1].type != biff.STYLEEXT:
                found.append("new Hyperlink STYLE is not followed by its STYLEEXT")
            elif result[j + 1].body != biff.HYPERLINK_STYLEEXT:
                found.append("new STYLEEXT is %s, not Excel's" % result[j + 1].body.hex(" "))

    def fonts(self):
        new_fonts = [j for j in self.new if self.result[j].type == biff.FONT]
        if not new_fonts:
            return
        if len(new_fonts) > 1:
            self.found.append("%d new FONT records, the Hyperlink style needs one" % len(new_fonts))
        if not self.style_added or self.style_font is None or \
                biff.font_record_index(self.style_font) < len(self.source_fonts):
            self.found.append("a new FONT that no new Hyperlink style uses")
        if len(self.result_fonts) > FONT_LIMIT:
            self.found.append("%d FONT records, more than Excel's %d" % (len(self.result_fonts), FONT_LIMIT))

    def link_cells(self):
        """Cells whose XF changed: only the ixfe, to the old XF with the Hyperlink style's font and parent."""
        for i, j in self.aligned.partner.items():
            old, new = self.source[i], self.result[j]
            if old.body == new.body or old.type not in biff.LINKABLE_CELLS:
                continue
            for row, column, at in biff.cells(old):
                before, after = biff.ixfe_at(old, at), biff.ixfe_at(new, at)
                if before == after:
                    continue
                where = self.where(old.substream, row, column)
                self.relinked.add((old.substream, row, column))
                self.summary.relinked += 1
                self.new_xfs_used.add(after)
                if self.style_xf is None:
                    self.found.append("%s changed its XF, but the output has no Hyperlink style" % where)
                elif before >= len(self.source_xfs) or after >= len(self.result_xfs):
                    self.found.append("%s changed its XF from %d to %d, beyond the XF table" % (where, before, after))
                elif self.result_xfs[after] != biff.link_xf(self.source_xfs[before], self.style_font, self.style_xf):
                    self.found.append("%s: XF %d is not XF %d with the Hyperlink style's font and parent" % (
                        where, after, before))

    def new_xfs(self):
        """New XFs are the style's and link cells' only, none twice, none a copy of an old one."""
        seen = {}
        indexes = range(len(self.source_xfs), len(self.result_xfs))
        for index in indexes:
            body = self.result_xfs[index]
            if body in seen:
                self.found.append("new XF %d repeats new XF %d" % (index, seen[body]))
            seen.setdefault(body, index)
            if index != self.style_xf and body in self.source_xfs:
                self.found.append("new XF %d repeats the input's XF %d" % (index, self.source_xfs.index(body)))
            if index != self.style_xf and index not in self.new_xfs_used:
                self.found.append("new XF %d is used by no link cell" % index)
        if indexes and len(self.result_xfs) > XF_LIMIT:
            self.found.append("%d XF records, more than Excel 97-2003's %d" % (len(self.result_xfs), XF_LIMIT))

    def hlinks(self, hlinks):
        """Each new HLINK well formed, on a text cell of an unprotected worksheet that had no link, with the
        Hyperlink look unless the format limits left no room for it."""
        if self.style_xf is not None:
            room = len(self.result_xfs) < XF_LIMIT
        else:
            room = len(self.result_fonts) < FONT_LIMIT and len(self.result_xfs) + 2 <= XF_LIMIT
        existing = {}
        for record in self.source:
            if record.type == biff.HLINK and record.depth == 1:
                existing.setdefault(record.substream, []).append(biff.hlink_ref(record.body))
        cells = {(r.substream, row, column): (r.type, biff.ixfe_at(r, at))
                 for r in self.result if r.depth == 1 for row, column, at in biff.cells(r)}
        taken, per_sheet = set(), Counter()
        for number, record in hlinks:
            per_sheet[number] += 1
            try:
                link = hlink.parse(record.body)
            except hlink.HlinkError as error:
                self.found.append("new HLINK at output 0x%X is malformed: %s" % (record.offset, error))
                continue
            row, column = link.ref[0], link.ref[2]
            where = self.where(number, row, column)
            if len(record.body) > biff.BODY_LIMIT:
                self.found.append("HLINK of %s has %d bytes, more than %d" % (where, len(record.body),
                                                                             biff.BODY_LIMIT))
            self.found += ["HLINK of %s %s" % (where, problem) for problem in hlink.converter_problems(link)]
            if number in self.worksheets and protected(self.source, *self.worksheets[number]):
                self.found.append("%s got a link on a protected sheet" % where)
            if any(r1 <= row <= r2 and c1 <= column <= c2 for r1, r2, c1, c2 in existing.get(number, [])):
                self.found.append("%s got a second link; it already had one" % where)
            if (number, row, column) in taken:
                self.found.append("%s got two new links" % where)
            taken.add((number, row, column))
            cell = cells.get((number, row, column))
            if cell is None or cell[0] not in biff.LINKABLE_CELLS:
                self.found.append("%s got a link but holds no text cell" % where)
            elif (number, row, column) not in self.relinked and not self.has_look(cell[1]):
                self.summary.without_look += 1
                if room:
                    self.found.append("%s got a link without the Hyperlink format, though formats were left" % where)
        for number, count in per_sheet.items():
            if count + len(existing.get(number, [])) > LINKS_PER_SHEET:
                self.found.append("sheet %r holds %d links, more than %d" % (
                    self.names.get(number, number), count + len(existing.get(number, [])), LINKS_PER_SHEET))
        for number, row, column in sorted(self.relinked - taken):
            self.found.append("%s changed its XF but got no new link" % self.where(number, row, column))

    def has_look(self, xf_index):
        """A cell XF that already is a child of the Hyperlink style with its font."""
        if self.style_xf is None or xf_index >= len(self.result_xfs):
            return False
        xf = self.result_xfs[xf_index]
        return biff.xf_font(xf) == self.style_font and biff.xf_parent(xf) == self.style_xf


def check(source, result, aligned, sheet_names):
    """(problems, Summary) of the insertions and cell changes the alignment found."""
    return Additions(source, result, aligned, sheet_names).check()


def xfcrc_problems(source, result):
    """XFCRC follows the XFs when it matched the input's, and stays as it was when it was already stale."""
    found = []
    source_xfs = [r.body for r in biff.in_globals(source, biff.XF)]
    result_xfs = [r.body for r in biff.in_globals(result, biff.XF)]
    for old, new in zip(biff.in_globals(source, biff.XFCRC), biff.in_globals(result, biff.XFCRC)):
        if biff.xfcrc_fields(old.body) == (len(source_xfs), biff.mso_crc32(b"".join(source_xfs))):
            wanted = (len(result_xfs), biff.mso_crc32(b"".join(result_xfs)))
            if biff.xfcrc_fields(new.body) != wanted:
                found.append("XFCRC holds %d XFs, checksum 0x%08X; the output's XFs give %d, 0x%08X" % (
                    biff.xfcrc_fields(new.body) + wanted))
        elif new.body != old.body:
            found.append("XFCRC changed, though it did not match the input's XFs")
    return found
