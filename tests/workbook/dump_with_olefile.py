#!/usr/bin/env python3
"""Dumps what python3-olefile reads from compound files, to compare with our reader.

dump_with_olefile.py FOLDER FILE...
For the n-th FILE writes FOLDER/n/entries.tsv, one line per directory entry reachable from the root (the
root included): id, type, name as hex of its UTF-8 bytes; and FOLDER/n/ID holding the bytes of each stream.
"""
import os
import sys

import olefile


def main():
    out = sys.argv[1]
    for n, path in enumerate(sys.argv[2:]):
        folder = os.path.join(out, str(n))
        os.makedirs(folder)
        ole = olefile.OleFileIO(path)
        lines = []
        pending = [(ole.root, [])]
        while pending:
            entry, parents = pending.pop()
            lines.append(f"{entry.sid}\t{entry.entry_type}\t{entry.name.encode('utf-8').hex()}\n")
            path_here = parents + [entry.name] if entry is not ole.root else []
            if entry.entry_type == olefile.STGTY_STREAM:
                with open(os.path.join(folder, str(entry.sid)), "wb") as f:
                    f.write(ole.openstream(path_here).read())
            pending += [(kid, path_here) for kid in entry.kids]
        with open(os.path.join(folder, "entries.tsv"), "w") as f:
            f.writelines(lines)


if __name__ == "__main__":
    main()
