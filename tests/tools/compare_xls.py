"""Compares an .xls workbook with the converter's output of it, stream by stream and record by record.

compare_xls.py INPUT.xls OUTPUT.xls

Allowed differences: inserted FONT, XF, STYLE, STYLEEXT and HLINK records; in BOUNDSHEET8, INDEX and EXTSST the
stream offsets that moved; XFCRC; the XF index of cells that got a link. Every other stream, directory entry and
record must be unchanged, the moved offsets must be right, the additions as Excel makes them.
Prints "ok: ..." with what was inserted, or one line per problem (exit status 1).
"""
import sys

import biff
import xls_additions
import xls_container
import xls_diff
import xls_offsets

PADDED_SIZE = 4096


def compare(input_path, output_path):
    """(problems, summary line)."""
    problems = xls_container.problems(input_path, output_path)
    streams = []
    for label, path in (("input", input_path), ("output", output_path)):
        try:
            stream = biff.read_workbook_stream(path)
            records = biff.parse(stream)[0]
        except biff.BiffError as error:
            return problems + ["%s: %s" % (label, error)], None
        if biff.in_globals(records, biff.FILEPASS):
            return problems + ["%s: encrypted (FILEPASS), its records cannot be compared" % label], None
        streams.append((stream, records))
    (source_stream, source), (result_stream, result) = streams
    names = biff.sheet_names(source)
    aligned = xls_diff.align(source, result, names)
    problems += aligned.problems
    problems += xls_offsets.problems(result, names)
    problems += xls_offsets.moved_problems(source, result, aligned.partner)
    problems += xls_additions.xfcrc_problems(source, result)
    found, summary = xls_additions.check(source, result, aligned, names)
    problems += found
    content = result[-1].offset + 4 + len(result[-1].body)
    if len(source_stream) >= PADDED_SIZE > len(result_stream):
        problems.append("the Workbook stream shrank to %d bytes (%d of records); the input kept it at %d or more"
                        % (len(result_stream), content, PADDED_SIZE))
    inserted = ", ".join("%s %d" % item for item in sorted(summary.inserted.items())) or "nothing"
    line = "inserted %s; %d cells relinked" % (inserted, summary.relinked)
    if summary.without_look:
        line += "; %d new links without the Hyperlink format" % summary.without_look
    return problems, line


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    problems, line = compare(argv[1], argv[2])
    if problems:
        print("\n".join(problems))
        return 1
    print("ok: " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
