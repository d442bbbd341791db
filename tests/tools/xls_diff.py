"""Lines up the records of an input Workbook stream with those of its converted copy: each input record keeps a
partner (the same bytes, or changed only where a conversion may change it), and every other output record is an
insertion, of a type a conversion may insert."""
import biff

INSERTABLE = (biff.FONT, biff.XF, biff.STYLE, biff.STYLEEXT, biff.HLINK)


class Alignment:
    def __init__(self):
        self.partner = {}   # input index -> output index
        self.inserted = []  # (gap, output index): inserted before input record `gap`
        self.problems = []


def _fits(a, b):
    """Whether output record b can stand for input record a."""
    if a.type != b.type or len(a.body) != len(b.body):
        return False
    if a.body == b.body:
        return True
    allowed = biff.changeable_bytes(a)
    return all(k in allowed for k in range(len(a.body)) if a.body[k] != b.body[k])


def _where(records, i, sheet_names):
    record = records[i]
    place = "the globals" if record.substream == 0 else "sheet %r" % sheet_names.get(record.substream,
                                                                                  record.substream)
    return "%s at 0x%X in %s" % (biff.name(record.type), record.offset, place)


def _difference(a, b):
    if a.type != b.type:
        return "became %s" % biff.name(b.type)
    if len(a.body) != len(b.body):
        return "changed size from %d to %d bytes" % (len(a.body), len(b.body))
    allowed = biff.changeable_bytes(a)
    first = next(k for k in range(len(a.body)) if a.body[k] != b.body[k] and k not in allowed)
    return "changed at body byte %d" % first


def _after_insertions(source, result, i, j):
    """The output index from j on, past insertable records only, whose record can stand for source[i]."""
    k = j
    while k < len(result) and not _fits(source[i], result[k]):
        if result[k].type not in INSERTABLE:
            return None
        k += 1
    return k if k < len(result) else None


def align(source, result, sheet_names):
    """sheet_names maps a substream number to its sheet's name, for messages."""
    aligned, i, j = Alignment(), 0, 0
    while i < len(source) or j < len(result):
        if i == len(source):
            aligned.inserted.append((i, j))
            j += 1
            continue
        if j == len(result):
            aligned.problems.append("%s is missing from the output" % _where(source, i, sheet_names))
            i += 1
            continue
        k = _after_insertions(source, result, i, j)
        if k is not None:
            aligned.inserted.extend((i, n) for n in range(j, k))
            aligned.partner[i] = k
            i, j = i + 1, k + 1
        elif j + 1 < len(result) and _fits(source[i], result[j + 1]):
            aligned.problems.append("an unexpected %s at output 0x%X precedes %s" % (
                biff.name(result[j].type), result[j].offset, _where(source, i, sheet_names)))
            j += 1
        elif i + 1 < len(source) and _after_insertions(source, result, i + 1, j) is not None:
            aligned.problems.append("%s is missing from the output" % _where(source, i, sheet_names))
            i += 1
        else:
            aligned.problems.append("%s %s" % (_where(source, i, sheet_names), _difference(source[i], result[j])))
            aligned.partner[i] = j
            i, j = i + 1, j + 1
    return aligned
