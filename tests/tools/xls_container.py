"""The compound-file side of comparing an .xls with its converted copy: the same storages and streams, every
stream but Workbook byte-identical, every directory entry's name, CLSID, state bits and times unchanged."""
import olefile


def _entries(ole):
    """Each directory entry reachable from the root, by its path of names (the root's path is empty)."""
    found, pending = {}, [((), ole.root)]
    while pending:
        path, entry = pending.pop()
        found[path] = entry
        pending.extend((path + (kid.name,), kid) for kid in entry.kids)
    return found


def _label(path):
    return "/".join(name.encode("unicode_escape").decode() for name in path) or "the root entry"


def problems(input_path, output_path):
    with olefile.OleFileIO(input_path) as source, olefile.OleFileIO(output_path) as result:
        before, after = _entries(source), _entries(result)
        found = []
        for path in sorted(before.keys() - after.keys()):
            found.append("container: %s is missing from the output" % _label(path))
        for path in sorted(after.keys() - before.keys()):
            found.append("container: %s is new in the output" % _label(path))
        for path in sorted(before.keys() & after.keys()):
            old, new = before[path], after[path]
            for field, what in (("name", "name"), ("entry_type", "type"), ("clsid", "CLSID"),
                                ("dwUserFlags", "state bits"), ("createTime", "creation time"),
                                ("modifyTime", "modification time")):
                if getattr(old, field) != getattr(new, field):
                    found.append("container: %s %s %r became %r" % (_label(path), what, getattr(old, field),
                                                                    getattr(new, field)))
            if old.entry_type == olefile.STGTY_STREAM and path != ("Workbook",):
                if source.openstream(list(path)).read() != result.openstream(list(path)).read():
                    found.append("container: stream %s differs" % _label(path))
        return found
