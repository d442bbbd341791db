#!/usr/bin/env python3
"""Builds the sample workbooks from the tab-separated sheets beside this script.

Each folder here is one workbook; each "<n> <Sheet name>.tsv" in it is one worksheet, in the order of n,
whose first row is a bold header. The packages are written the way Excel writes them (shared strings,
a theme, one cell style per look), with fixed timestamps, so every build makes the same bytes. A folder
whose name ends in ".xls" becomes an Excel 97-2003 workbook of that name instead (written by xlwt), one whose
name ends in ".xlsb" a binary workbook laid out as Excel writes it (by the tests' .xlsb writer).

usage: make_samples.py OUTPUT_FOLDER
"""
import os
import re
import sys
import zipfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = (2026, 1, 1, 0, 0, 0)

MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
PKG = 'http://schemas.openxmlformats.org/package/2006/relationships'
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'


def column_name(index):
    name = ''
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        name = chr(65 + rest) + name
    return name


def text_element(text):
    space = ' xml:space="preserve"' if text != text.strip() else ''
    return '<t%s>%s</t>' % (space, escape(text))


class SharedStrings:
    def __init__(self):
        self.index = {}
        self.items = []
        self.uses = 0

    def add(self, text):
        self.uses += 1
        if text not in self.index:
            self.index[text] = len(self.items)
            self.items.append(text)
        return self.index[text]

    def xml(self):
        items = ''.join('<si>%s</si>' % text_element(t) for t in self.items)
        return DECL + '<sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>' % (
            MAIN, self.uses, len(self.items), items)


def read_sheet(path):
    with open(path, encoding='utf-8') as f:
        return [line.rstrip('\n').split('\t') for line in f if line.strip('\n')]


def sheet_xml(rows, strings, selected):
    widths = {}
    data = []
    for r, row in enumerate(rows, start=1):
        cells = []
        for c, value in enumerate(row):
            if value == '':
                continue
            widths[c] = max(widths.get(c, 8), min(len(value) + 2, 60))
            ref = '%s%d' % (column_name(c), r)
            style = ' s="1"' if r == 1 else ''
            if re.fullmatch(r'-?\d+(\.\d+)?', value):
                cells.append('<c r="%s"%s><v>%s</v></c>' % (ref, style, value))
            else:
                cells.append('<c r="%s"%s t="s"><v>%d</v></c>' % (ref, style, strings.add(value)))
        span = '1:%d' % max(len(row), 1)
        data.append('<row r="%d" spans="%s">%s</row>' % (r, span, ''.join(cells)))
    last = '%s%d' % (column_name(max(len(row) for row in rows) - 1), len(rows))
    cols = ''.join('<col min="%d" max="%d" width="%d" customWidth="1"/>' % (c + 1, c + 1, w)
                   for c, w in sorted(widths.items()))
    view = ' tabSelected="1"' if selected else ''
    return (DECL + '<worksheet xmlns="%s" xmlns:r="%s">' % (MAIN, REL) +
            '<dimension ref="A1:%s"/>' % last +
            '<sheetViews><sheetView%s workbookViewId="0"/></sheetViews>' % view +
            '<sheetFormatPr defaultRowHeight="15"/><cols>%s</cols>' % cols +
            '<sheetData>%s</sheetData>' % ''.join(data) +
            '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
            '</worksheet>')


STYLES = DECL + (
    '<styleSheet xmlns="%s">'
    '<fonts count="2">'
    '<font><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font>'
    '<font><b/><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font>'
    '</fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs>'
    '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
    '<dxfs count="0"/><tableStyles count="0" defaultTableStyle="TableStyleMedium9" defaultPivotStyle="PivotStyleLight16"/>'
    '</styleSheet>') % MAIN

THEME_COLOURS = [('dk1', '<a:sysClr val="windowText" lastClr="000000"/>'),
                 ('lt1', '<a:sysClr val="window" lastClr="FFFFFF"/>'),
                 ('dk2', '<a:srgbClr val="44546A"/>'), ('lt2', '<a:srgbClr val="E7E6E6"/>'),
                 ('accent1', '<a:srgbClr val="4472C4"/>'), ('accent2', '<a:srgbClr val="ED7D31"/>'),
                 ('accent3', '<a:srgbClr val="A5A5A5"/>'), ('accent4', '<a:srgbClr val="FFC000"/>'),
                 ('accent5', '<a:srgbClr val="5B9BD5"/>'), ('accent6', '<a:srgbClr val="70AD47"/>'),
                 ('hlink', '<a:srgbClr val="0563C1"/>'), ('folHlink', '<a:srgbClr val="954F72"/>')]

SOLID = '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
LINE = '<a:ln w="%d"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
THEME = DECL + (
    '<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme">'
    '<a:themeElements><a:clrScheme name="Office">%s</a:clrScheme>'
    '<a:fontScheme name="Office">'
    '<a:majorFont><a:latin typeface="Calibri Light"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont>'
    '<a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont>'
    '</a:fontScheme>'
    '<a:fmtScheme name="Office"><a:fillStyleLst>%s</a:fillStyleLst><a:lnStyleLst>%s</a:lnStyleLst>'
    '<a:effectStyleLst>%s</a:effectStyleLst><a:bgFillStyleLst>%s</a:bgFillStyleLst></a:fmtScheme>'
    '</a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>') % (
    ''.join('<a:%s>%s</a:%s>' % (n, v, n) for n, v in THEME_COLOURS),
    SOLID * 3, ''.join(LINE % w for w in (6350, 12700, 19050)),
    '<a:effectStyle><a:effectLst/></a:effectStyle>' * 3, SOLID * 3)


def sheet_files(folder):
    return sorted((f for f in os.listdir(folder) if f.endswith('.tsv')), key=lambda f: int(f.split(' ', 1)[0]))


def build(folder, output):
    sheets = sheet_files(folder)
    names = [f.split(' ', 1)[1][:-4] for f in sheets]
    strings = SharedStrings()
    parts = {}
    for n, f in enumerate(sheets, start=1):
        parts['xl/worksheets/sheet%d.xml' % n] = sheet_xml(read_sheet(os.path.join(folder, f)), strings, n == 1)
    count = len(sheets)
    overrides = ''.join(
        '<Override PartName="/xl/worksheets/sheet%d.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % n
        for n in range(1, count + 1))
    parts['[Content_Types].xml'] = DECL + (
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>%s'
        '<Override PartName="/xl/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>'
        '<Override PartName="/xl/styles.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
        '<Override PartName="/xl/sharedStrings.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
        '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
        '<Override PartName="/docProps/app.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/></Types>') % overrides
    parts['_rels/.rels'] = DECL + (
        '<Relationships xmlns="%s">'
        '<Relationship Id="rId3" Type="%s/extended-properties" Target="docProps/app.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" '
        'Target="docProps/core.xml"/>'
        '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>') % (PKG, REL, REL)
    parts['docProps/app.xml'] = DECL + (
        '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" '
        'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">'
        '<Application>Veltaro samples</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>'
        '</Properties>')
    parts['docProps/core.xml'] = DECL + (
        '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
        'xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
        '<dc:creator>Veltaro</dc:creator><cp:lastModifiedBy>Veltaro</cp:lastModifiedBy>'
        '<dcterms:created xsi:type="dcterms:W3CDTF">2026-01-01T00:00:00Z</dcterms:created>'
        '<dcterms:modified xsi:type="dcterms:W3CDTF">2026-01-01T00:00:00Z</dcterms:modified>'
        '</cp:coreProperties>')
    parts['xl/workbook.xml'] = DECL + (
        '<workbook xmlns="%s" xmlns:r="%s"><bookViews><workbookView xWindow="240" yWindow="120" '
        'windowWidth="18000" windowHeight="9000"/></bookViews><sheets>%s</sheets><calcPr calcId="191029"/>'
        '</workbook>') % (MAIN, REL, ''.join(
            '<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (escape(name), n, n)
            for n, name in enumerate(names, start=1)))
    parts['xl/_rels/workbook.xml.rels'] = DECL + '<Relationships xmlns="%s">%s</Relationships>' % (PKG, ''.join(
        ['<Relationship Id="rId%d" Type="%s/worksheet" Target="worksheets/sheet%d.xml"/>' % (n, REL, n)
         for n in range(1, count + 1)] +
        ['<Relationship Id="rId%d" Type="%s/theme" Target="theme/theme1.xml"/>' % (count + 1, REL),
         '<Relationship Id="rId%d" Type="%s/styles" Target="styles.xml"/>' % (count + 2, REL),
         '<Relationship Id="rId%d" Type="%s/sharedStrings" Target="sharedStrings.xml"/>' % (count + 3, REL)]))
    parts['xl/theme/theme1.xml'] = THEME
    parts['xl/styles.xml'] = STYLES
    parts['xl/sharedStrings.xml'] = strings.xml()

    order = ['[Content_Types].xml', '_rels/.rels', 'xl/workbook.xml', 'xl/_rels/workbook.xml.rels'] + \
            ['xl/worksheets/sheet%d.xml' % n for n in range(1, count + 1)] + \
            ['xl/theme/theme1.xml', 'xl/styles.xml', 'xl/sharedStrings.xml', 'docProps/core.xml', 'docProps/app.xml']
    with zipfile.ZipFile(output, 'w') as package:
        for name in order:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            package.writestr(info, parts[name].encode('utf-8'))


def build_xls(folder, output):
    import xlwt

    book = xlwt.Workbook(encoding='utf-8')
    bold = xlwt.easyxf('font: bold on')
    for f in sheet_files(folder):
        sheet = book.add_sheet(f.split(' ', 1)[1][:-4])
        for r, row in enumerate(read_sheet(os.path.join(folder, f))):
            for c, value in enumerate(row):
                if value == '':
                    continue
                number = re.fullmatch(r'-?\d+(\.\d+)?', value)
                sheet.write(r, c, float(value) if number else value, bold if r == 0 else xlwt.Style.default_style)
                sheet.col(c).width = max(sheet.col(c).width, min(len(value) + 2, 60) * 256)
    book.save(output)


def cell_value(text):
    """A sheet's text as the value of its cell: None for none, a number where the text is one."""
    if text == '' or not re.fullmatch(r'-?\d+(\.\d+)?', text):
        return text or None
    return float(text) if '.' in text else int(text)


def build_xlsb(folder, output):
    sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'tools'))
    from xlsb_writer import Book

    book = Book()
    bold = book.styles.cell_xf(bold=True)
    for f in sheet_files(folder):
        sheet = book.sheet(f.split(' ', 1)[1][:-4])
        for r, row in enumerate(read_sheet(os.path.join(folder, f))):
            values = [cell_value(value) for value in row]
            for c, value in enumerate(row):
                sheet.width(c, max(sheet.widths.get(c, 8), min(len(value) + 2, 60)))
            sheet.row(r, values, xfs=[bold] * len(values) if r == 0 else None)
    book.save(output)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    output = sys.argv[1]
    os.makedirs(output, exist_ok=True)
    for name in sorted(os.listdir(HERE)):
        folder = os.path.join(HERE, name)
        if not os.path.isdir(folder) or name.startswith(('.', '_')):
            continue
        if name.endswith('.xls'):
            build_xls(folder, os.path.join(output, name))
        elif name.endswith('.xlsb'):
            build_xlsb(folder, os.path.join(output, name))
        else:
            build(folder, os.path.join(output, name + '.xlsx'))


if __name__ == '__main__':
    main()
