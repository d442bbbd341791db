"""The absolute stream offsets a Workbook stream holds, checked against where their records really are: each
sheet's BOUNDSHEET8 position, each INDEX's DBCELL list and DEFCOLWIDTH position, each EXTSST bucket's string."""
import biff


def _sst_starts(records):
    """Offsets of the SST record and of the CONTINUE records that carry it on."""
    starts, inside = set(), False
    for record in records:
        if record.type == biff.SST and record.substream == 0:
            inside = True
        elif record.type != biff.CONTINUE:
            inside = False
        if inside:
            starts.add(record.offset)
    return starts


def problems(records, sheet_names, label="output"):
    found = []
    spans = biff.substreams(records)
    sheets = biff.in_globals(records, biff.BOUNDSHEET8)
    if len(sheets) != len(spans) - 1:
        found.append("%s: %d BOUNDSHEET8 records for %d sheet substreams" % (label, len(sheets), len(spans) - 1))
    for number, (sheet, (first, _)) in enumerate(zip(sheets, spans[1:]), start=1):
        position = biff.boundsheet_position(sheet.body)
        if position != records[first].offset:
            found.append("%s: BOUNDSHEET8 of sheet %r holds 0x%X, its BOF is at 0x%X" % (
                label, sheet_names.get(number), position, records[first].offset))
    for number, (first, last) in enumerate(spans[1:], start=1):
        own = [r for r in records[first:last + 1] if r.depth == 1]
        indexes = [r for r in own if r.type == biff.INDEX]
        if not indexes:
            continue
        ib_xf, rows = biff.index_fields(indexes[0].body)
        dbcells = [r.offset for r in own if r.type == biff.DBCELL]
        if len(rows) != len(dbcells):
            found.append("%s: INDEX of sheet %r lists %d DBCELLs, the sheet has %d" % (
                label, sheet_names.get(number), len(rows), len(dbcells)))
        for k, (listed, real) in enumerate(zip(rows, dbcells)):
            if listed != real:
                found.append("%s: INDEX of sheet %r holds 0x%X for DBCELL %d, it is at 0x%X" % (
                    label, sheet_names.get(number), listed, k, real))
                break
        widths = [r.offset for r in own if r.type == biff.DEFCOLWIDTH]
        if ib_xf and ib_xf not in widths[:1]:
            found.append("%s: INDEX of sheet %r holds DEFCOLWIDTH position 0x%X, it is at %s" % (
                label, sheet_names.get(number), ib_xf, ", ".join("0x%X" % w for w in widths) or "nowhere"))
    starts = _sst_starts(records)
    for extsst in biff.in_globals(records, biff.EXTSST):
        for bucket, (ib, cb_offset) in enumerate(biff.extsst_buckets(extsst.body)):
            if ib - cb_offset not in starts:
                found.append("%s: EXTSST bucket %d points at 0x%X, %d bytes into no SST or CONTINUE record" % (
                    label, bucket, ib, cb_offset))
    return found


def moved_problems(source, result, partner):
    """Offsets that did resolve in the input must point at the same records in the output; an INDEX without a
    DEFCOLWIDTH position keeps 0."""
    found = []
    at = {record.offset: i for i, record in enumerate(source)}
    for i, record in enumerate(source):
        if i not in partner:
            continue
        new = result[partner[i]]
        if record.type == biff.EXTSST:
            for bucket, ((ib, cb), (new_ib, _)) in enumerate(zip(biff.extsst_buckets(record.body),
                                                                 biff.extsst_buckets(new.body))):
                target = at.get(ib - cb)
                if target in partner and new_ib != result[partner[target]].offset + cb:
                    found.append("output: EXTSST bucket %d points at 0x%X, its string is at 0x%X" % (
                        bucket, new_ib, result[partner[target]].offset + cb))
        elif record.type == biff.INDEX and biff.index_fields(record.body)[0] == 0:
            if biff.index_fields(new.body)[0] != 0:
                found.append("output: INDEX at 0x%X gained a DEFCOLWIDTH position the input did not hold" %
                             new.offset)
    return found

