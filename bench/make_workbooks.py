#!/usr/bin/env python3
"""Writes the benchmark workbooks: the same bytes on every run for the same arguments.

Each workbook has three worksheets (half, three tenths and a fifth of the cells), ten columns, a bold
header row, shared strings in first-use order with Excel's count and uniqueCount, a theme, styled cells
(fills, number formats, dates, wrapped text) and about 40% link-like texts that cover every rule, plus
texts that look like links but match none.

usage: make_workbooks.py OUTPUT.xlsx CELLS
       make_workbooks.py --copies FOLDER COUNT CELLS   (COUNT workbooks with different contents)
"""
import os
import random
import sys
import zipfile
from xml.sax.saxutils import escape

STAMP = (2025, 3, 14, 9, 30, 0)
MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
PKG = 'http://schemas.openxmlformats.org/package/2006/relationships'
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
COLUMNS = 10
SHEETS = (('Contacts', 0.5), ('Documents', 0.3), ('Notes', 0.2))

WORDS = ('Quarterly revenue', 'North region', 'Pending review', 'Approved', 'Invoice', 'Draft',
         'Customer since 2019', 'Shipped', 'On hold', 'Returned', 'Warehouse B', 'Budget 2024',
         'Follow up next week', 'Paid in full', 'Overdue', ' Leading space', 'Trailing space ',
         'Tom & Jerry <Ltd>', 'Zürich office', 'Ünïcödé tëxt', 'Line one\nLine two', '"Quoted"')


def column_name(index):
    name = ''
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        name = chr(65 + rest) + name
    return name


def link_like(rng, pool):
    """A text one of the rules turns into a link."""
    n = rng.randrange(pool)
    kind = rng.randrange(8)
    if kind == 0:
        return 'http://www.example%d.com/catalogue/item?id=%d&lang=en' % (n % 997, n)
    if kind == 1:
        return 'See http://intranet.local/tickets/%d for details' % n
    if kind == 2:
        return 'www.supplier%d.org' % n
    if kind == 3:
        return 'www.shop.example/basket/%d#top' % n
    if kind == 4:
        return 'C:\\Reports\\%d\\Summary %d.xlsx' % (2000 + n % 25, n)
    if kind == 5:
        return 'D:\\Projects\\Plan {%d} [final].docx' % n
    if kind == 6:
        return 'first.last%d@example.com' % n
    return 'sales_%d@mail%d.example.co.uk' % (n, n % 89)


def look_alike(rng, pool):
    """A text that resembles a link but matches no rule."""
    n = rng.randrange(pool)
    kind = rng.randrange(5)
    if kind == 0:
        return 'HTTPS://SECURE%d.EXAMPLE.COM/LOGIN' % n
    if kind == 1:
        return 'HTTP://UPPER%d.EXAMPLE.COM' % n
    if kind == 2:
        return 'mailto:x%d@y.z' % n
    if kind == 3:
        return '\\\\fileserver\\share%d\\budget.xlsx' % n
    return 'name%d at example dot com' % n


class SharedStrings:
    def __init__(self):
        self.index = {}
        self.items = []
        self.uses = 0

    def add(self, text):
        self.uses += 1
        found = self.index.get(text)
        if found is None:
            found = self.index[text] = len(self.items)
            self.items.append(text)
        return found

    def xml(self):
        out = [DECL, '<sst xmlns="%s" count="%d" uniqueCount="%d">' % (MAIN, self.uses, len(self.items))]
        for i, text in enumerate(self.items):
            space = ' xml:space="preserve"' if text != text.strip() or '\n' in text else ''
            if i % 500 == 7:
                # Now and then a rich-text item, as Excel writes when part of a cell is formatted.
                half = len(text) // 2
                out.append('<si><r><rPr><b/><sz val="11"/><color theme="1"/><rFont val="Calibri"/>'
                           '<family val="2"/><scheme val="minor"/></rPr><t xml:space="preserve">%s</t></r>'
                           '<r><rPr><sz val="11"/><color theme="1"/><rFont val="Calibri"/><family val="2"/>'
                           '<scheme val="minor"/></rPr><t xml:space="preserve">%s</t></r></si>'
                           % (escape(text[:half]), escape(text[half:])))
            else:
                out.append('<si><t%s>%s</t></si>' % (space, escape(text)))
        out.append('</sst>')
        return ''.join(out)


def cell(rng, ref, column, strings, pool):
    """The markup of one cell: column 0 is an id, 3 a date, 6 an amount; the rest are texts or numbers."""
    if column == 0:
        return '<c r="%s"><v>%d</v></c>' % (ref, rng.randrange(10 ** 6))
    if column == 3:
        return '<c r="%s" s="4"><v>%d</v></c>' % (ref, 43000 + rng.randrange(2000))
    if column == 6:
        return '<c r="%s" s="3"><v>%.2f</v></c>' % (ref, rng.randrange(10 ** 7) / 100)
    roll = rng.random()
    style = (' s="2"' if column == 1 else ' s="5"' if column == 9 else '')
    if roll < 0.5714:  # with the three fixed columns, about 40% of all cells
        text = link_like(rng, pool)
    elif roll < 0.70:
        text = look_alike(rng, pool)
    elif roll < 0.92:
        text = WORDS[rng.randrange(len(WORDS))]
    elif roll < 0.97:
        return '<c r="%s"%s><v>%d</v></c>' % (ref, style, rng.randrange(1000))
    else:
        return '<c r="%s"%s t="b"><v>%d</v></c>' % (ref, style, rng.randrange(2))
    return '<c r="%s"%s t="s"><v>%d</v></c>' % (ref, style, strings.add(text))


def sheet_xml(rng, rows, strings, pool, selected):
    last = '%s%d' % (column_name(COLUMNS - 1), rows)
    out = [DECL, '<worksheet xmlns="%s" xmlns:r="%s" '
           'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="x14ac xr xr2 xr3" '
           'xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac" '
           'xmlns:xr="http://schemas.microsoft.com/office/spreadsheetml/2014/revision" '
           'xmlns:xr2="http://schemas.microsoft.com/office/spreadsheetml/2015/revision2" '
           'xmlns:xr3="http://schemas.microsoft.com/office/spreadsheetml/2016/revision3" '
           'xr:uid="{00000000-0001-0000-0000-000000000000}">' % (MAIN, REL),
           '<dimension ref="A1:%s"/><sheetViews><sheetView %sworkbookViewId="0"/></sheetViews>'
           '<sheetFormatPr defaultRowHeight="15" x14ac:dyDescent="0.25"/>'
           '<cols><col min="1" max="1" width="10.7109375" customWidth="1"/>'
           '<col min="2" max="10" width="42.7109375" customWidth="1"/></cols><sheetData>'
           % (last, 'tabSelected="1" ' if selected else '')]
    span = '1:%d' % COLUMNS
    header = ''.join('<c r="%s1" s="1" t="s"><v>%d</v></c>' % (column_name(c), strings.add('Column %d' % (c + 1)))
                     for c in range(COLUMNS))
    out.append('<row r="1" spans="%s" x14ac:dyDescent="0.25">%s</row>' % (span, header))
    for r in range(2, rows + 1):
        cells = ''.join(cell(rng, '%s%d' % (column_name(c), r), c, strings, pool) for c in range(COLUMNS))
        out.append('<row r="%d" spans="%s" x14ac:dyDescent="0.25">%s</row>' % (r, span, cells))
    out.append('</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" '
               'footer="0.3"/></worksheet>')
    return ''.join(out)


STYLES = (DECL + '<styleSheet xmlns="%s" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
          'mc:Ignorable="x14ac x16r2 xr" xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac" '
          'xmlns:x16r2="http://schemas.microsoft.com/office/spreadsheetml/2015/02/main" '
          'xmlns:xr="http://schemas.microsoft.com/office/spreadsheetml/2014/revision">'
          '<numFmts count="1"><numFmt numFmtId="164" formatCode="#,##0.00\\ &quot;EUR&quot;"/></numFmts>'
          '<fonts count="2" x14ac:knownFonts="1">'
          '<font><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font>'
          '<font><b/><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font>'
          '</fonts><fills count="3"><fill><patternFill patternType="none"/></fill>'
          '<fill><patternFill patternType="gray125"/></fill>'
          '<fill><patternFill patternType="solid"><fgColor theme="4" tint="0.79998168889431442"/>'
          '<bgColor indexed="64"/></patternFill></fill></fills>'
          '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
          '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
          '<cellXfs count="6"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
          '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
          '<xf numFmtId="0" fontId="0" fillId="2" borderId="0" xfId="0" applyFill="1"/>'
          '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
          '<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
          '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1">'
          '<alignment wrapText="1"/></xf></cellXfs>'
          '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
          '<dxfs count="0"/><tableStyles count="0" defaultTableStyle="TableStyleMedium2" '
          'defaultPivotStyle="PivotStyleLight16"/></styleSheet>' % MAIN)


def theme_xml():
    colours = (('dk1', '<a:sysClr val="windowText" lastClr="000000"/>'),
               ('lt1', '<a:sysClr val="window" lastClr="FFFFFF"/>'),
               ('dk2', '<a:srgbClr val="44546A"/>'), ('lt2', '<a:srgbClr val="E7E6E6"/>'),
               ('accent1', '<a:srgbClr val="4472C4"/>'), ('accent2', '<a:srgbClr val="ED7D31"/>'),
               ('accent3', '<a:srgbClr val="A5A5A5"/>'), ('accent4', '<a:srgbClr val="FFC000"/>'),
               ('accent5', '<a:srgbClr val="5B9BD5"/>'), ('accent6', '<a:srgbClr val="70AD47"/>'),
               ('hlink', '<a:srgbClr val="0563C1"/>'), ('folHlink', '<a:srgbClr val="954F72"/>'))
    scheme = ''.join('<a:%s>%s</a:%s>' % (n, v, n) for n, v in colours)
    fill = '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
    line = '<a:ln w="6350"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
    return (DECL + '<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme">'
            '<a:themeElements><a:clrScheme name="Office">%s</a:clrScheme>'
            '<a:fontScheme name="Office"><a:majorFont><a:latin typeface="Calibri Light"/><a:ea typeface=""/>'
            '<a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/>'
            '<a:cs typeface=""/></a:minorFont></a:fontScheme><a:fmtScheme name="Office">'
            '<a:fillStyleLst>%s%s%s</a:fillStyleLst><a:lnStyleLst>%s%s%s</a:lnStyleLst>'
            '<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/>'
            '</a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>'
            '<a:bgFillStyleLst>%s%s%s</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>'
            % ((scheme,) + (fill,) * 3 + (line,) * 3 + (fill,) * 3))


def workbook(path, cells, seed):
    rng = random.Random(seed)
    strings = SharedStrings()
    # Link texts repeat now and then, as the same address does in real lists.
    pool = max(50, int(cells * 0.3))
    sheets = []
    for i, (name, share) in enumerate(SHEETS):
        rows = max(2, round(cells * share / COLUMNS))
        sheets.append((name, sheet_xml(rng, rows, strings, pool, i == 0)))

    n = len(sheets)
    content_types = (DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                     '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                     '<Default Extension="xml" ContentType="application/xml"/>'
                     '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-'
                     'officedocument.spreadsheetml.sheet.main+xml"/>'
                     + ''.join('<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="application/vnd.'
                               'openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % (i + 1)
                               for i in range(n)) +
                     '<Override PartName="/xl/theme/theme1.xml" ContentType="application/vnd.openxmlformats-'
                     'officedocument.theme+xml"/>'
                     '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-'
                     'officedocument.spreadsheetml.styles+xml"/>'
                     '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-'
                     'officedocument.spreadsheetml.sharedStrings+xml"/>'
                     '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-'
                     'package.core-properties+xml"/>'
                     '<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-'
                     'officedocument.extended-properties+xml"/></Types>')
    root_rels = (DECL + '<Relationships xmlns="%s">'
                 '<Relationship Id="rId3" Type="%s/extended-properties" Target="docProps/app.xml"/>'
                 '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/'
                 'metadata/core-properties" Target="docProps/core.xml"/>'
                 '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>'
                 % (PKG, REL, REL))
    book = (DECL + '<workbook xmlns="%s" xmlns:r="%s"><fileVersion appName="xl" lastEdited="7" '
            'lowestEdited="7" rupBuild="27328"/><workbookPr defaultThemeVersion="166925"/><bookViews>'
            '<workbookView xWindow="-120" yWindow="-120" windowWidth="29040" windowHeight="15840"/></bookViews>'
            '<sheets>%s</sheets><calcPr calcId="191029"/></workbook>'
            % (MAIN, REL, ''.join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (name, i + 1, i + 1)
                                  for i, (name, _) in enumerate(sheets))))
    book_rels = (DECL + '<Relationships xmlns="%s">%s'
                 '<Relationship Id="rId%d" Type="%s/theme" Target="theme/theme1.xml"/>'
                 '<Relationship Id="rId%d" Type="%s/styles" Target="styles.xml"/>'
                 '<Relationship Id="rId%d" Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>'
                 % (PKG, ''.join('<Relationship Id="rId%d" Type="%s/worksheet" Target="worksheets/sheet%d.xml"/>'
                                 % (i + 1, REL, i + 1) for i in range(n)),
                    n + 1, REL, n + 2, REL, n + 3, REL))
    core = (DECL + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/'
            'core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:creator>Bench</dc:creator>'
            '<dcterms:created xsi:type="dcterms:W3CDTF">2025-03-14T09:30:00Z</dcterms:created>'
            '</cp:coreProperties>')
    app = (DECL + '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
           '<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity></Properties>')

    entries = [('[Content_Types].xml', content_types), ('_rels/.rels', root_rels),
               ('docProps/app.xml', app), ('docProps/core.xml', core), ('xl/workbook.xml', book),
               ('xl/_rels/workbook.xml.rels', book_rels), ('xl/theme/theme1.xml', theme_xml()),
               ('xl/styles.xml', STYLES)]
    entries += [('xl/worksheets/sheet%d.xml' % (i + 1), xml) for i, (_, xml) in enumerate(sheets)]
    entries.append(('xl/sharedStrings.xml', strings.xml()))

    temporary = path + '.part'
    with zipfile.ZipFile(temporary, 'w') as package:
        for name, text in entries:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            package.writestr(info, text.encode('utf-8'), compresslevel=6)
    os.replace(temporary, path)


def main(argv):
    if len(argv) == 5 and argv[1] == '--copies':
        folder, count, cells = argv[2], int(argv[3]), int(argv[4])
        os.makedirs(folder, exist_ok=True)
        for i in range(count):
            workbook(os.path.join(folder, 'book%03d.xlsx' % i), cells, 1000 + i)
        return 0
    if len(argv) == 3:
        workbook(argv[1], int(argv[2]), 1)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
