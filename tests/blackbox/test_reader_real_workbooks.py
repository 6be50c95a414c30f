"""The workbook reader against workbooks written at test time by real
spreadsheet libraries (openpyxl and XlsxWriter): the Rows that the reader gives
must be the ones the row-building and cell-text rules prescribe for what those
programs wrote.

Runs tests/xlsx/dump (built as xlsx_dump under LTM_BUILD_DIR), which prints a
sheet's Rows as one JSON array a line.
"""

import datetime
import json
import os
import pathlib
import subprocess

import openpyxl
import pytest
import xlsxwriter


@pytest.fixture(scope="module")
def dump_binary():
    build_dir = os.environ.get("LTM_BUILD_DIR")
    if not build_dir:
        pytest.fail("LTM_BUILD_DIR is not set: run these tests through ctest")
    candidates = [pathlib.Path(build_dir) / "tests" / "xlsx_dump"]
    candidates += sorted(pathlib.Path(build_dir).rglob("xlsx_dump"))
    for candidate in candidates:
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate
    pytest.fail(f"xlsx_dump is not built under {build_dir}")


def dump(binary, path, sheet):
    """Returns (status, rows or the failure line, warnings)."""
    done = subprocess.run([str(binary), str(path), sheet], capture_output=True,
                          timeout=60, check=False)
    out = done.stdout.decode("utf-8")
    warnings = done.stderr.decode("utf-8").splitlines()
    if done.returncode != 0:
        return done.returncode, out, warnings
    return 0, [json.loads(line) for line in out.splitlines()], warnings


def test_openpyxl_workbook(tmp_path, dump_binary):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Virtual Servers"
    sheet["A1"] = "Virtual_Name"
    sheet["B1"] = "Vs_Destination"
    sheet["A2"] = "  vs_web  "
    sheet["B2"] = "10.1.2.3:443"
    sheet["D2"] = "http\nclientssl"          # C2 absent
    sheet["A4"] = 80                          # row 3 missing
    sheet["B4"] = 0.1
    sheet["C4"] = 0.30000000000000004
    sheet["D4"] = 1e20
    sheet["E4"] = 123456789012345678
    sheet["F4"] = True
    sheet["G4"] = False
    sheet["A5"] = "=B5+1"                     # a formula without a stored result
    sheet["A6"] = 2.7
    sheet["A6"].number_format = "0"           # built-in id 1
    sheet["B6"] = 3.14159
    sheet["B6"].number_format = "0.00"        # built-in id 2
    sheet["C6"] = datetime.date(2023, 1, 1)
    sheet["C6"].number_format = "mm-dd-yy"    # built-in id 14
    sheet["D6"] = 0.25
    sheet["D6"].number_format = "0%"          # built-in id 9
    sheet["E6"] = True
    sheet["E6"].number_format = "0.00"        # booleans take no format
    sheet["N7"] = "column N"
    sheet["A9"].number_format = "0.00"        # formatting only: cut from the end
    sheet["B10"] = ""
    hidden = book.create_sheet("Hidden")
    hidden["A1"] = "hidden text"
    hidden.sheet_state = "hidden"
    path = tmp_path / "openpyxl.xlsx"
    book.save(path)

    status, rows, warnings = dump(dump_binary, path, "Virtual Servers")
    assert (status, warnings) == (0, [])
    assert rows == [
        ["Virtual_Name", "Vs_Destination"],
        ["  vs_web  ", "10.1.2.3:443", "", "http\nclientssl"],
        [],
        ["80", "0.1", "0.3", "1E+20", "1.23456789012346E+17", "TRUE", "FALSE"],
        [""],
        ["2", "3.14", "01-01-23", "25%", "TRUE"],
        [""] * 13 + ["column N"],
    ]
    assert dump(dump_binary, path, "Hidden")[:2] == (0, [["hidden text"]])
    assert dump(dump_binary, path, "virtual servers")[:2] == (
        1, "sheet virtual servers is not exist\n")


def test_xlsxwriter_workbook(tmp_path, dump_binary):
    path = tmp_path / "xlsxwriter.xlsx"
    book = xlsxwriter.Workbook(str(path))
    sheet = book.add_worksheet("Sheet1")
    bold = book.add_format({"bold": True})
    money = book.add_format({"num_format": "0.00"})
    sheet.write_row(0, 0, ["Virtual_Name", "Pool_Member"], bold)
    sheet.write_rich_string(1, 0, "vs_", bold, "rich", "_name")
    sheet.write_string(1, 1, "10.0.0.1:80 10.0.0.2:80")
    sheet.write_formula(1, 2, "=1+1", None, 2)
    sheet.write_formula(1, 3, '="a"&"b"', None, "ab")
    sheet.write_boolean(1, 4, True)
    sheet.write_number(2, 0, 80, money)
    sheet.write_string(2, 1, "80", money)     # a text that reads as a number
    sheet.write_string(2, 2, "round robin", money)
    sheet.merge_range(3, 0, 3, 2, "merged", bold)
    sheet.write_blank(4, 0, None, bold)       # formatting only
    sheet.write_blank(5, 3, None, money)
    book.close()

    status, rows, warnings = dump(dump_binary, path, "Sheet1")
    assert (status, warnings) == (0, [])
    assert rows == [
        ["Virtual_Name", "Pool_Member"],
        ["vs_rich_name", "10.0.0.1:80 10.0.0.2:80", "2", "ab", "TRUE"],
        ["80.00", "80.00", "round robin"],
        ["merged"],
    ]
    assert dump(dump_binary, path, "Sheet/1")[:2] == (0, rows)


def test_xlsxwriter_inline_strings(tmp_path, dump_binary):
    # In constant-memory mode XlsxWriter writes inline strings, row by row.
    path = tmp_path / "inline.xlsx"
    book = xlsxwriter.Workbook(str(path), {"constant_memory": True})
    sheet = book.add_worksheet("Servers")
    expected = []
    for r in range(300):
        row = [f"vs_{r:04d}", f"10.1.{r // 250}.{r % 250}:443", "tcp", f" spaced {r} "]
        sheet.write_row(r, 0, row)
        expected.append(row)
    # XlsxWriter writes the carriage return as the escape _x000D_, which
    # reads back as a carriage return; the line feed stays a line feed.
    sheet.write_string(300, 5, "carriage\r\nreturn")
    expected.append(["", "", "", "", "", "carriage\r\nreturn"])
    book.close()

    status, rows, warnings = dump(dump_binary, path, "Servers")
    assert (status, warnings) == (0, [])
    assert rows == expected


def test_open_failures(tmp_path, dump_binary):
    empty = tmp_path / "empty.xlsx"
    empty.write_bytes(b"")
    assert dump(dump_binary, empty, "Sheet1")[:2] == (1, "zip: not a valid zip file\n")
    missing = str(tmp_path) + "//missing.xlsx"
    assert dump(dump_binary, missing, "Sheet1")[:2] == (
        1, f"open {tmp_path}/missing.xlsx: no such file or directory\n")
    assert dump(dump_binary, tmp_path, "Sheet1")[:2] == (
        1, f"read {tmp_path}: is a directory\n")
