#!/usr/bin/python3
"""Writes the benchmark workbooks in the tool's layout.

Row 1 is the header Virtual_Name..Pool_Lbmode, then one virtual server per
row in columns A to L. Each size comes in three variants: shared strings (a
sharedStrings.xml with count and uniqueCount, every cell t="s", strings in
order of first use, as Excel writes them), inline strings (t="inlineStr"),
and numeric: twelve columns of numbers and dates under built-in and custom
number formats (see NUMERIC_STYLES), the header in inline strings.
The parts are written straight into the ZIP with zlib level 6, in the order
Excel uses; openpyxl would take minutes for a million rows.

    make_workbooks.py [--out DIR] [--rows N ...] [--force]

Files already present are kept unless --force is given. Also writes
header_only.xlsx (the header row alone).
"""

import argparse
import os
import sys
import zipfile

HEADER = ["Virtual_Name", "Vs_Destination", "Vs_IP_Protocol", "Profiles",
          "Translate_Address", "Translate_Port", "Snat_Type", "Persistence",
          "Pool_Name", "Pool_Member", "Pool_Monitor", "Pool_Lbmode"]
COLUMNS = "ABCDEFGHIJKL"
PROFILES = ["http tcp", "tcp", "http clientssl tcp", "fastL4", "http serverssl clientssl tcp"]
PERSISTENCE = ["cookie", "none", "source_addr", "cookie"]
MONITORS = ["http", "tcp", "gateway_icmp", "https"]
LBMODES = ["round-robin", "round-robin", "least-connections-member", "ratio-member"]
PORTS = [443, 80, 443, 8443]

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'

CONTENT_TYPES_HEAD = (
    DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    '<Override PartName="/xl/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>'
    '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>')
SST_TYPE = ('<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>')
CONTENT_TYPES_TAIL = (
    '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
    '<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>'
    '</Types>')

ROOT_RELS = (
    DECL + f'<Relationships xmlns="{PKG_REL_NS}">'
    '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>'
    '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
    '</Relationships>')

WORKBOOK = (
    DECL + f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">'
    '<fileVersion appName="xl" lastEdited="7" lowestEdited="7" rupBuild="22228"/>'
    '<workbookPr defaultThemeVersion="166925"/>'
    '<bookViews><workbookView xWindow="0" yWindow="0" windowWidth="28800" windowHeight="12300"/></bookViews>'
    '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>'
    '<calcPr calcId="191029"/></workbook>')


def workbook_rels(shared):
    rels = (DECL + f'<Relationships xmlns="{PKG_REL_NS}">'
            '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme" Target="theme/theme1.xml"/>'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>')
    if shared:
        rels += ('<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/'
                 '2006/relationships/sharedStrings" Target="sharedStrings.xml"/>')
    return rels + '</Relationships>'


THEME = (DECL + '<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme">'
         '<a:themeElements><a:clrScheme name="Office"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>'
         '<a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1></a:clrScheme></a:themeElements></a:theme>')

STYLES = (
    DECL + f'<styleSheet xmlns="{MAIN_NS}">'
    '<fonts count="1"><font><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font></fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>'
    '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
    '</styleSheet>')

CORE = (DECL + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:creator>bench</dc:creator>'
        '<dcterms:created xsi:type="dcterms:W3CDTF">2024-01-01T00:00:00Z</dcterms:created></cp:coreProperties>')

APP = (DECL + '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
       '<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity></Properties>')


def row_values(i):
    """The twelve texts of data row i (1-based); every row differs from the next."""
    a, b, c = (i >> 16) & 255, (i >> 8) & 255, i & 255
    members = f"10.{64 + (i >> 16) % 64}.{b}.{c}:80 10.{128 + (i >> 16) % 64}.{b}.{c}:80"
    if i % 3 == 0:
        members += f" 10.{192 + (i >> 16) % 64}.{b}.{c}:80"
    return [
        f"vs_{i:05d}",
        f"10.{1 + a}.{b}.{c}:{PORTS[i % 4]}",
        "tcp",
        PROFILES[i % len(PROFILES)],
        "enabled",
        "enabled",
        "automap",
        PERSISTENCE[i % len(PERSISTENCE)],
        f"pool_{i:05d}",
        members,
        MONITORS[i % len(MONITORS)],
        LBMODES[i % len(LBMODES)],
    ]


# The numeric workbook: every data cell a number under a number format.
# Cell formats (s): 1 "0.00" (id 2), 2 "0.00%" (id 10), 3 "#,##0" (id 3),
# 4 "#,##0.00" (own, 164), 5 "mm-dd-yy" (id 14), 6 "h:mm:ss" (id 21),
# 7 "yyyy-mm-dd hh:mm" (own, 165), 8 "# ?/?" (id 12), 9 "0%" (id 9),
# 10 thousands as "#,##0,\"K\"" (own, 166), 11 "#,##0.00;(#,##0.00)" (id 39).
NUMERIC_HEADER = ["Id", "Price", "Share", "Count", "Amount", "Date", "Time", "Stamp",
                  "Fraction", "Rate", "Thousands", "Balance"]
NUMERIC_STYLES = (
    DECL + f'<styleSheet xmlns="{MAIN_NS}">'
    '<numFmts count="3"><numFmt numFmtId="164" formatCode="#,##0.00"/>'
    '<numFmt numFmtId="165" formatCode="yyyy-mm-dd hh:mm"/>'
    '<numFmt numFmtId="166" formatCode="#,##0,&quot;K&quot;"/></numFmts>'
    '<fonts count="1"><font><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font></fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="12"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    + "".join(f'<xf numFmtId="{n}" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
              for n in (2, 10, 3, 164, 14, 21, 165, 12, 9, 166, 39)) +
    '</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
    '</styleSheet>')


# Column A has no style attribute, as spreadsheets leave General cells.
STYLE_ATTRIBUTE = [""] + [f' s="{n}"' for n in range(1, 12)]


def numeric_values(i):
    """The stored values of numeric row i (1-based), as a spreadsheet writes
    them: shortest round-trip decimals."""
    return [
        str(i),
        repr(round(10 + (i * 7919 % 100000) / 100.0 + 0.005 * (i % 3), 4)),
        repr((i * 37 % 10000) / 10000.0),
        str(i * 13 % 5000000),
        repr(round((i * 104729 % 10000000) / 100.0, 2)),
        str(40000 + i % 10000),
        repr((i * 8191 % 86400) / 86400.0),
        repr(40000 + i % 10000 + (i * 613 % 1440) / 1440.0),
        repr((i % 97) + (i % 8) / 8.0),
        repr((i * 11 % 1000) / 1000.0),
        str(i * 1733 % 900000000),
        repr(round(((i * 2654435761) % 2000000 - 1000000) / 100.0, 2)),
    ]


def sheet_head(last_row):
    return (DECL + f'<worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">'
            f'<dimension ref="A1:L{last_row}"/>'
            '<sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>'
            '<sheetFormatPr defaultRowHeight="15"/><sheetData>')


SHEET_TAIL = ('</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" '
              'header="0.3" footer="0.3"/></worksheet>')


def write_package(path, rows, row_cells, styles, strings=None):
    """Writes a one-sheet workbook of the header and `rows` data rows to
    `path`, the parts straight into the ZIP in Excel's order: row_cells(r)
    gives the cells of worksheet row r; `strings`, when given, is the
    shared-string table (text -> index) that row_cells fills."""
    tmp = path + ".part"
    shared = strings is not None
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as zf:
        zf.writestr("[Content_Types].xml",
                    CONTENT_TYPES_HEAD + (SST_TYPE if shared else "") + CONTENT_TYPES_TAIL)
        zf.writestr("_rels/.rels", ROOT_RELS)
        zf.writestr("xl/workbook.xml", WORKBOOK)
        zf.writestr("xl/_rels/workbook.xml.rels", workbook_rels(shared))
        with zf.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as out:
            out.write(sheet_head(rows + 1).encode())
            parts = []
            for r in range(1, rows + 2):
                parts.append(f'<row r="{r}" spans="1:12">' + row_cells(r) + "</row>")
                if len(parts) == 2000:
                    out.write("".join(parts).encode())
                    parts.clear()
            out.write(("".join(parts) + SHEET_TAIL).encode())
        zf.writestr("xl/theme/theme1.xml", THEME)
        zf.writestr("xl/styles.xml", styles)
        if shared:
            with zf.open("xl/sharedStrings.xml", "w", force_zip64=True) as out:
                out.write((DECL + f'<sst xmlns="{MAIN_NS}" count="{len(COLUMNS) * (rows + 1)}" '
                           f'uniqueCount="{len(strings)}">').encode())
                parts = []
                for text in strings:
                    parts.append(f"<si><t>{text}</t></si>")
                    if len(parts) == 10000:
                        out.write("".join(parts).encode())
                        parts.clear()
                out.write(("".join(parts) + "</sst>").encode())
        zf.writestr("docProps/core.xml", CORE)
        zf.writestr("docProps/app.xml", APP)
    os.replace(tmp, path)


def inline_cells(r, texts):
    return "".join(f'<c r="{col}{r}" t="inlineStr"><is><t>{text}</t></is></c>'
                   for col, text in zip(COLUMNS, texts))


def write_numeric_workbook(path, rows):
    """Writes `rows` numeric data rows (plus an inline-string header) to `path`."""
    def cells(r):
        if r == 1:
            return inline_cells(r, NUMERIC_HEADER)
        return "".join(f'<c r="{col}{r}"{STYLE_ATTRIBUTE[style]}><v>{value}</v></c>'
                       for style, (col, value) in enumerate(zip(COLUMNS, numeric_values(r - 1))))
    write_package(path, rows, cells, NUMERIC_STYLES)


def write_workbook(path, rows, shared):
    """Writes `rows` data rows (plus the header) to `path`."""
    strings = {} if shared else None  # text -> shared string index, in order of first use

    def cells(r):
        values = HEADER if r == 1 else row_values(r - 1)
        if not shared:
            return inline_cells(r, values)
        return "".join(f'<c r="{col}{r}" t="s"><v>{strings.setdefault(text, len(strings))}</v></c>'
                       for col, text in zip(COLUMNS, values))
    write_package(path, rows, cells, STYLES, strings)


def label(rows):
    """The size in a file name: 10k, 100k, 1M."""
    if rows and rows % 1000000 == 0:
        return f"{rows // 1000000}M"
    if rows and rows % 1000 == 0:
        return f"{rows // 1000}k"
    return str(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "out"))
    parser.add_argument("--rows", type=int, nargs="*", default=[10000, 100000, 1000000])
    parser.add_argument("--force", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    jobs = [(os.path.join(args.out, "header_only.xlsx"), 0, "shared")]
    for rows in args.rows:
        for variant in ("shared", "inline", "numeric"):
            jobs.append((os.path.join(args.out, f"rows_{label(rows)}_{variant}.xlsx"), rows, variant))
    for path, rows, variant in jobs:
        if os.path.exists(path) and not args.force:
            continue
        print(f"writing {path}", file=sys.stderr, flush=True)
        if variant == "numeric":
            write_numeric_workbook(path, rows)
        else:
            write_workbook(path, rows, variant != "inline")


if __name__ == "__main__":
    main()
