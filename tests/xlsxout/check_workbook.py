#!/usr/bin/python3
"""Reads a workbook with openpyxl, a reader of its own, and compares it with
what the test expects.

  check_workbook.py cells <workbook> <expected.json>
      Every sheet, in order, with its name, its heading row (bold, frozen, under
      an autofilter) and every cell in its kind:
        {"sheets": [{"name": ..., "rows": [[cell, ...], ...]}]}
      where a cell is null (empty), {"s": text}, {"n": number},
      {"d": "yyyy-mm-dd"} or {"t": "hh:mm:ss"}; row 1 holds the headings.
  rows <workbook>
      Prints each sheet's name and its rows, a line each, reading the sheets'
      XML directly (fast for sheets of a million rows).
Prints what differs and exits 1 when anything does.
"""
import datetime
import json
import re
import sys
import zipfile


def unescape(text):
    """A string of the file as Excel reads it: _xHHHH_ is the character HHHH
    (openpyxl leaves the escapes of inline strings as they are)."""
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def cell_kind(cell):
    """The cell's kind and value as the expectation writes them."""
    v = cell.value
    if v is None:
        return None
    if cell.data_type == "s":
        return {"s": unescape(v)}
    if isinstance(v, datetime.datetime):
        if cell.number_format == "yyyy-mm-dd":
            return {"d": v.date().isoformat()}
        return {"datetime": v.isoformat()}
    if isinstance(v, datetime.time):
        return {"t": v.strftime("%H:%M:%S")}
    if isinstance(v, (int, float)) and not isinstance(v, bool):
        if cell.number_format == "hh:mm:ss":
            seconds = round(v * 86400)
            return {"t": "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)}
        return {"n": v}
    return {"other": repr(v)}


def same(got, want):
    if got is None or want is None:
        return got == want
    if "n" in got and "n" in want:
        return float(got["n"]) == float(want["n"])
    return got == want


def check_cells(path, expected_path):
    import openpyxl

    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    book = openpyxl.load_workbook(path)
    problems = []
    names = [s["name"] for s in expected["sheets"]]
    if book.sheetnames != names:
        problems.append("sheets %r, expected %r" % (book.sheetnames, names))
    for want in expected["sheets"]:
        if want["name"] not in book.sheetnames:
            continue
        sheet = book[want["name"]]
        rows = want["rows"]
        if sheet.freeze_panes != "A2":
            problems.append("%s: frozen at %r" % (want["name"], sheet.freeze_panes))
        last = "%s%d" % (openpyxl.utils.get_column_letter(len(rows[0])), len(rows))
        if sheet.auto_filter.ref != "A1:" + last:
            problems.append("%s: autofilter %r, expected A1:%s" % (want["name"], sheet.auto_filter.ref, last))
        if sheet.max_row != len(rows):
            problems.append("%s: %d rows, expected %d" % (want["name"], sheet.max_row, len(rows)))
        for r, row in enumerate(rows, start=1):
            for c, cell in enumerate(row, start=1):
                got = cell_kind(sheet.cell(row=r, column=c))
                if not same(got, cell):
                    problems.append("%s %s: %r, expected %r" % (
                        want["name"], sheet.cell(row=r, column=c).coordinate, got, cell))
                if r == 1 and not sheet.cell(row=r, column=c).font.b:
                    problems.append("%s: heading %d not bold" % (want["name"], c))
            if sheet.max_column > len(row) and sheet.cell(row=r, column=len(row) + 1).value is not None:
                problems.append("%s row %d: more cells than expected" % (want["name"], r))
    for p in problems:
        print(p)
    return 1 if problems else 0


def print_rows(path):
    with zipfile.ZipFile(path) as z:
        book = z.read("xl/workbook.xml").decode("utf-8")
        rels = z.read("xl/_rels/workbook.xml.rels").decode("utf-8")
        targets = dict(re.findall(r'<Relationship Id="([^"]+)" Type="[^"]+" Target="([^"]+)"', rels))
        for name, rid in re.findall(r'<sheet name="([^"]*)" sheetId="\d+" r:id="([^"]+)"', book):
            rows = 0
            tail = b""
            with z.open("xl/" + targets[rid]) as f:
                while True:
                    chunk = f.read(1 << 20)
                    if not chunk:
                        break
                    data = tail + chunk
                    rows += data.count(b"<row ")
                    tail = data[-4:]  # too short to hold a whole one
            print("%s\t%d" % (name, rows))
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "cells":
        return check_cells(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 3 and sys.argv[1] == "rows":
        return print_rows(sys.argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
