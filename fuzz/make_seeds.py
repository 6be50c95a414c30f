#!/usr/bin/python3
"""Writes the seed corpora of the fuzzing harnesses (fuzz/targets.h).

  make_seeds.py OUT_DIR

OUT_DIR/<harness>/ receives small inputs in each harness's own form, made from
the example workbooks, from workbooks written by openpyxl and XlsxWriter, from
the encrypted-workbook fixture generator of the tests, and from hand-written
cases of each layer. Runs on Debian's python3 (openpyxl, xlsxwriter,
msoffcrypto-tool's olefile).
"""

import hashlib
import io
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

import olefile
import openpyxl
import xlsxwriter

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "xlsx", "crypt", "fixtures")

PARTS = ["[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
         "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/sharedStrings.xml"]


def write(out, harness, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    folder = os.path.join(out, harness)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- workbooks

def openpyxl_book():
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Sheet1"
    sheet.append(["Virtual_Name", "Vs_Destination", "Vs_IP_Protocol", "Profiles",
                  "Translate_Address", "Translate_Port", "Snat_Type", "Persistence",
                  "Pool_Name", "Pool_Member", "Pool_Monitor", "Pool_Lbmode"])
    sheet.append(["vs_1", "10.0.0.1:443", "tcp", "http\ntcp", "enabled", "enabled",
                  "automap", "none", "pool_1", "10.1.0.1:80 10.1.0.2:80", "http",
                  "round-robin"])
    sheet.append([1.5, -2, 1e-7, 12345678901234567, True, "=A2", None, "x"])
    sheet["B3"].number_format = "0.00%"
    sheet["C3"].number_format = "yyyy-mm-dd hh:mm:ss"
    sheet["D3"].number_format = "# ?/?"
    sheet["A5"] = 45000.25
    sheet["A5"].number_format = "[$-409]d-mmm-yy;@"
    other = book.create_sheet("Données (1)")
    other["C7"] = "far"
    buf = io.BytesIO()
    book.save(buf)
    return buf.getvalue()


def xlsxwriter_book():
    buf = io.BytesIO()
    book = xlsxwriter.Workbook(buf, {"in_memory": True})
    sheet = book.add_worksheet("Sheet1")
    sheet.write_row(0, 0, ["Virtual_Name", "Pool_Member", "n"])
    sheet.write_row(1, 0, ["vs_2", "10.2.0.1:80\t10.2.0.2:80", 3.25])
    sheet.write_number(2, 2, 0.5, book.add_format({"num_format": "0.0E+00"}))
    sheet.write_number(3, 2, 44197, book.add_format({"num_format": "dd/mm/yyyy"}))
    sheet.write_rich_string(4, 0, "plain ", book.add_format({"bold": True}), "bold")
    sheet.write_formula(5, 0, "=1+1", None, 2)
    sheet.write_boolean(6, 0, False)
    book.add_worksheet("Second")
    book.close()
    return buf.getvalue()


def stored_copy(book):
    """The same package with every entry stored, a comment, and in ZIP64 form."""
    out = []
    with zipfile.ZipFile(io.BytesIO(book)) as src:
        for compression, zip64 in ((zipfile.ZIP_STORED, False), (zipfile.ZIP_DEFLATED, True)):
            buf = io.BytesIO()
            with zipfile.ZipFile(buf, "w", compression) as dst:
                for info in src.infolist():
                    with dst.open(info.filename, "w", force_zip64=zip64) as f:
                        f.write(src.read(info.filename))
                dst.comment = b"seed"
            out.append(buf.getvalue())
    return out


def workbooks():
    books = []
    for name in ("virtual-servers.xlsx", "template.xlsx"):
        with open(os.path.join(ROOT, "examples", name), "rb") as f:
            books.append(f.read())
    books.append(openpyxl_book())
    books.append(xlsxwriter_book())
    return books


def parts_of(book):
    with zipfile.ZipFile(io.BytesIO(book)) as z:
        names = set(z.namelist())
        return {n: z.read(n) for n in names}


# ---- harness inputs

def zip_seeds(out, books):
    for book in books:
        write(out, "zip", book)
        for copy in stored_copy(book):
            write(out, "zip", copy)
    buf = io.BytesIO()
    zipfile.ZipFile(buf, "w").close()
    write(out, "zip", buf.getvalue())  # an empty archive


def cfb_seeds(out, books):
    runs = [
        ["--method", "agile", "--hash", "SHA1", "--spin-count", "3", "--key-bits", "128"],
        ["--method", "agile", "--hash", "SHA512", "--spin-count", "5"],
        ["--method", "agile", "--hash", "SHA256", "--spin-count", "2", "--sector-size", "4096"],
        ["--method", "agile", "--spin-count", "4", "--scatter", "--password", "other"],
        ["--method", "standard", "--version", "4.2", "--key-bits", "128"],
        ["--method", "standard", "--version", "3.2", "--key-bits", "256"],
    ]
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "plain.xlsx")
        with open(plain, "wb") as f:
            f.write(books[0])
        for i, args in enumerate(runs):
            enc = os.path.join(tmp, "enc%d" % i)
            subprocess.run([sys.executable, os.path.join(FIXTURES, "make_encrypted.py")] + args +
                           [plain, enc], check=True)
            with open(enc, "rb") as f:
                data = f.read()
            write(out, "cfb", b"\0" + data)
            ole = olefile.OleFileIO(enc)
            info = ole.openstream("EncryptionInfo").read()
            package = ole.openstream("EncryptedPackage").read()
            ole.close()
            write(out, "cfb", b"\1" + struct.pack("<H", len(info)) + info + package)


def parts_seeds(out, books):
    for book in books:
        parts = parts_of(book)
        write(out, "parts", b"\0".join(parts.get(n, b"") for n in PARTS))
    hostile = [
        '<!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]><r>&b;</r>',
        '<!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]><r>&x;</r>',
    ]
    for xml in hostile:
        for i in range(len(PARTS)):
            write(out, "parts", "\0" * i + xml)
    write(out, "parts", "\0\0" + '<workbook xmlns:r="r"><sheets>' + "".join(
        '<sheet name="S%d" r:id="rId1"/>' % i for i in range(50)) + "</sheets></workbook>")


def worksheet_seeds(out, books):
    for book in books:
        for name, data in parts_of(book).items():
            if name.startswith("xl/worksheets/sheet"):
                write(out, "worksheet", data)
    head = '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
    tail = "</sheetData></worksheet>"
    bodies = [
        '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>2</v></c></row>',
        '<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>',
        '<row r="3"><c r="B3" t="inlineStr"><is><r><t>a</t></r><r><t>_x000D_b</t></r></is></c></row>',
        '<row><c s="1"><v>45000.75</v></c><c s="2"><v>1e999</v></c><c s="3"><v>NaN</v></c>'
        '<c s="9"><v>-0</v></c><c t="b"><v>0</v></c><c t="str"><f>1</f><v></v></c></row>',
        '<row r="2"><c r="A2" t="s"><v>99</v></c><c r="A2" t="s"><v>-1</v></c></row>'
        '<row r="1"><c><v>back</v></c></row>',
        '<row r="x"><c><v>1</v></c></row>',
        '<row r="5" spans="1:3"><c r="$C$5" s="4"><v>0.000123456789012345</v></c>'
        '<c r="aa5" s="7"><v>3.333333333</v></c><c r="AB5" s="8"><v>-123456789012</v></c></row>',
        '<row><c><is><t>in</t></is><v>1</v></c><c t="e"><v>#DIV/0!</v></c></row>',
    ]
    for body in bodies:
        write(out, "worksheet", head + body + tail)


def numfmt_seeds(out):
    codes = [
        None, "General", "0", "0.00", "#,##0", "#,##0.00", "0%", "0.00%", "0.00E+00", "# ?/?",
        "# ??/??", "mm-dd-yy", "d-mmm-yy", "h:mm AM/PM", "h:mm:ss", "m/d/yy h:mm",
        "[h]:mm:ss", "mm:ss.0", "yyyy-mm-dd\\Thh:mm:ss.000", "#,##0 ;[Red](#,##0)",
        '_("$"* #,##0.00_);_("$"* \\(#,##0.00\\);_("$"* "-"??_);_(@_)', "@", '"text"@',
        "[>=100][Red]0.0;[<0]0;General", "0.0,,\"M\"", "#\\ ?/8", "[$-409]dddd, mmmm d, yyyy",
        "0.00_);(0.00)", "00000", "?.??", "A/P h", "[s]", "[m]:ss", "yy;;;", ";;;",
        "[Blue][<=-1]0;[Green]0", "0.0E-0", "#,###.##%%", "\"a\";\"b\";\"c\";\"d\"",
    ]
    texts = ["45000.5", "-1234.5678", "0", "0.000123", "1E+20", "-1e-5", "1e999", "1e-400",
             "abc", "", "12345678901234567890", "0.5", "2958465.9999", "-0.0001", "100"]
    ids = [0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15, 18, 20, 22, 37, 40, 44, 45, 46, 47, 48,
           49, 164, 165]
    i = 0
    for code in codes:
        for text in texts[i % 5::5]:
            num_id = 164 if code is not None else ids[i % len(ids)]
            data = struct.pack("<H", num_id)
            data += (code.encode() + b"\0" if code is not None else b"") + text.encode()
            write(out, "numfmt", data)
        i += 1
    for num_id in ids:
        for text in texts[:6]:
            write(out, "numfmt", struct.pack("<H", num_id) + text.encode())


def json_seeds(out):
    trans = ['{"transId":1700000000000001,"state":"STARTED","timeoutSeconds":120,'
             '"asynExecution":false,"validateOnly":false,"executionTimeout":300,'
             '"selfLink":"https://localhost/mgmt/tm/transaction/1700000000000001?ver=13.1.0",'
             '"kind":"tm:transactionstate","failureReason":""}',
             '{"TRANSID":5,"State":"VALIDATING"} trailing', '{"transId":"1"}', 'null', '[]',
             '{"transId":9223372036854775808}', '{"transId":1.5e3}', '']
    errors = ['{"code":409,"message":"01020066:3: The requested Pool (/Common/p) already exists",'
              '"errorStack":["a","b"],"apiError":3}', '{"code":400,"message":"\\u00e9\\ud83d\\ude00"}',
              '{"code":-1,"errorStack":[null,"x"]}', '{"code":401', '{"message":5}']
    for body in trans:
        write(out, "json", "\0" + body)
    for body in errors:
        write(out, "json", "\1" + body)
    for text in ["plain", "tab\tquote\"back\\slash", "\u2028\u2029<>&", "caf\xe9 \U0001F600"]:
        write(out, "json", "\2" + text)
    write(out, "json", b"\2bad\xff\xc0\x80utf8")
    ok = '{"transId":7,"state":"STARTED"}'
    scripts = [
        b"\x00\x01\x00" + ok.encode() + b"\0" + b"\x00\x01\x00{}\0" + b"\x00\x01\x00{}\0",
        b"\x04\x00/mgmt/tm/transaction\0\0" + b"\x00\x01\x00" + ok.encode() + b"\0",
        b"\x05\x00http://127.0.0.1/x\0\0\x00\x01\x00" + ok.encode() + b"\0",
        b"\x07\x00https://other.example:443/\0\0\x00\x01\x00" + ok.encode() + b"\0",
        b"\x00\x01\x00" + ok.encode() + b"\0\x0c\x01\0" +
        b'{"code":404,"message":"not found","errorStack":[]}\0',
        b"\x0e\x02\0<html>busy</html>\0",
        b"\x00\x05\x00" + ok.encode() + b"\0",
    ]
    for script in scripts:
        write(out, "json", b"\3" + script)


def inflate_seeds(out, books):
    """Raw deflate streams of workbook parts packed in every way zlib can,
    each with its true size, and with sizes one off."""
    texts = []
    for book in books:
        with zipfile.ZipFile(io.BytesIO(book)) as z:
            texts += [z.read(name) for name in z.namelist() if name.endswith(".xml")][:3]
    texts += [b"", b"a", bytes(range(256)) * 4, b"<row/>" * 2000]
    packings = [(6, zlib.Z_DEFAULT_STRATEGY), (1, zlib.Z_DEFAULT_STRATEGY),
                (9, zlib.Z_FIXED), (6, zlib.Z_HUFFMAN_ONLY), (6, zlib.Z_RLE),
                (0, zlib.Z_DEFAULT_STRATEGY)]
    for text in texts:
        text = text[:20000]
        for level, strategy in packings:
            packer = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
            data = packer.compress(text) + packer.flush()
            for size in (len(text), len(text) + 1, max(len(text) - 1, 0)):
                write(out, "inflate", struct.pack("<I", size)[:3] + data)


def flags_seeds(out):
    vectors = [
        [], ["-a=", "-p", "secret"], ["-u", "-p"], ["-a", "--"], ["report", "-f", "book.xlsx"],
        ["-f", "a.xlsx", "--", "-s", "Data"], ["-f", "a.xlsx", "-f", "b.xlsx"], ["-A", "x"],
        ["--x"], ["-ab"], ["---a"], ["-=x"], ["--="], ["-s"], ["-h"], ["--help"],
        ["-help=yes"], ["-a", "10.0.0.5", "-x"], ["--p=pw", "-p=", "-u=admin"],
        ["-p", "a", "-p=b", "--p", "c"], ["-s", "Sheet1", "-f", "/tmp/x.xlsx", "-a", "h:8443"],
    ]
    for args in vectors:
        write(out, "flags", "\0".join(args))


def main():
    out = sys.argv[1]
    books = workbooks()
    zip_seeds(out, books)
    cfb_seeds(out, books)
    parts_seeds(out, books)
    worksheet_seeds(out, books)
    inflate_seeds(out, books)
    numfmt_seeds(out)
    json_seeds(out)
    flags_seeds(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
