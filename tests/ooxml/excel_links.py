"""Excel-made hyperlink workbooks as test fixtures.

strip REFDIR OUTDIR: for each hyperlink*.xlsx whose links are all plain external links on string cells,
writes a copy without the links (no <hyperlinks>, no hyperlink relationships, link cells back to the
default cell format) to OUTDIR and prints "file<TAB>sheet part<TAB>cell ref" lines of the cells to link.
compare REFDIR OUTDIR: checks that every engine output OUTDIR/<file>.out.xlsx carries the same
hyperlinks, relationships and cell formats as Excel's original; prints "ok N" or the differences.
"""
import re
import sys
import zipfile
import xml.etree.ElementTree as ET
from pathlib import Path

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PKG = "{http://schemas.openxmlformats.org/package/2006/relationships}"
HYPERLINK = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink"
ET.register_namespace("", MAIN[1:-1])
ET.register_namespace("r", REL[1:-1])


def rels_name(part):
    folder, _, name = part.rpartition("/")
    return f"{folder}/_rels/{name}.rels"


def sheet_parts(z):
    return sorted(n for n in z.namelist() if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", n))


def links_of(z, part):
    """[(ref, target, location, cell xf attributes, cell font xml)] of a sheet, sorted by ref."""
    root = ET.fromstring(z.read(part))
    rels = {}
    if rels_name(part) in z.namelist():
        for r in ET.fromstring(z.read(rels_name(part))):
            rels[r.get("Id")] = (r.get("Type"), r.get("Target"), r.get("TargetMode"))
    styles = ET.fromstring(z.read("xl/styles.xml"))
    xfs = styles.find(f"{MAIN}cellXfs")
    fonts = styles.find(f"{MAIN}fonts")
    cells = {c.get("r"): c for c in root.iter(f"{MAIN}c")}
    result = []
    for h in root.iter(f"{MAIN}hyperlink"):
        rel = rels.get(h.get(f"{REL}id"))
        cell = cells.get(h.get("ref"))
        xf = xfs[int(cell.get("s", "0"))] if cell is not None else None
        font = ET.tostring(fonts[int(xf.get("fontId", "0"))]) if xf is not None else None
        result.append((h.get("ref"), rel, h.get("location"), h.get("display"), h.get("tooltip"),
                       dict(xf.attrib) if xf is not None else None, font))
    return sorted(result, key=lambda l: l[0])


def shared_strings(z):
    if "xl/sharedStrings.xml" not in z.namelist():
        return []
    root = ET.fromstring(z.read("xl/sharedStrings.xml"))
    return ["".join(t.text or "" for t in si.iter(f"{MAIN}t")) for si in root]


def hyperlink_style(z):
    styles = ET.fromstring(z.read("xl/styles.xml"))
    for style in styles.iter(f"{MAIN}cellStyle"):
        if style.get("builtinId") == "8":
            return style.get("xfId")
    return None


def shows_its_link(text, target, location):
    """The cell text is the address Excel was given (the Target undoes Excel's encoding of it)."""
    base = target[len("file:///"):] if target.startswith("file:///") else target
    address = base.replace("%20", " ") + ("#" + location if location else "")
    return text == address


def eligible(z, part):
    """Plain external links on string cells that show their address and carry the Hyperlink style."""
    links = links_of(z, part)
    style = hyperlink_style(z)
    if not links or style is None:
        return False
    strings = shared_strings(z)
    root = ET.fromstring(z.read(part))
    cells = {c.get("r"): c for c in root.iter(f"{MAIN}c")}
    for ref, rel, location, display, tooltip, xf, font in links:
        cell = cells.get(ref)
        if rel is None or rel[0] != HYPERLINK or rel[2] != "External" or display or tooltip:
            return False
        if cell is None or cell.get("t") != "s" or ":" in ref or xf.get("xfId") != style:
            return False
        if not shows_its_link(strings[int(cell.find(f"{MAIN}v").text)], rel[1], location):
            return False
    return True


def strip(refdir, outdir):
    for path in sorted(Path(refdir).glob("hyperlink*.xlsx")):
        with zipfile.ZipFile(path) as z:
            parts = [p for p in sheet_parts(z) if eligible(z, p)]
            if not parts:
                continue
            out = Path(outdir) / path.name
            with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as w:
                for info in z.infolist():
                    data = z.read(info.filename)
                    sheet = next((p for p in parts if info.filename in (p, rels_name(p))), None)
                    if sheet == info.filename:
                        root = ET.fromstring(data)
                        refs = {l[0] for l in links_of(z, sheet)}
                        root.remove(root.find(f"{MAIN}hyperlinks"))
                        for cell in root.iter(f"{MAIN}c"):
                            if cell.get("r") in refs:
                                cell.attrib.pop("s", None)
                                print(f"{path.name}\t{sheet}\t{cell.get('r')}")
                        data = ET.tostring(root, xml_declaration=True, encoding="UTF-8")
                    elif sheet is not None:
                        root = ET.fromstring(data)
                        for r in [r for r in root if r.get("Type") == HYPERLINK]:
                            root.remove(r)
                        if len(root) == 0:
                            continue
                        data = ET.tostring(root, xml_declaration=True, encoding="UTF-8")
                    copy = zipfile.ZipInfo(info.filename, info.date_time)
                    copy.compress_type = zipfile.ZIP_DEFLATED
                    w.writestr(copy, data)


def compare(refdir, outdir):
    problems = []
    count = 0
    for out in sorted(Path(outdir).glob("*.out.xlsx")):
        original = Path(refdir) / out.name.replace(".out.xlsx", ".xlsx")
        with zipfile.ZipFile(original) as a, zipfile.ZipFile(out) as b:
            for part in sheet_parts(a):
                if not eligible(a, part):
                    continue
                expected, got = links_of(a, part), links_of(b, part)
                # Relationship Ids may differ; compare what they point to.
                def key(links):
                    return [(ref, rel[1:] if rel else None, loc, disp, tip, xf, font)
                            for ref, rel, loc, disp, tip, xf, font in links]
                if key(expected) != key(got):
                    problems.append(f"{out.name} {part}:\n  excel  {key(expected)}\n  engine {key(got)}")
                count += len(expected)
    if problems:
        print("\n".join(problems))
        return 1
    print(f"ok {count}")
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "strip":
        strip(sys.argv[2], sys.argv[3])
    else:
        sys.exit(compare(sys.argv[2], sys.argv[3]))
