#!/usr/bin/python3
"""Reads a workbook with openpyxl, a reader of its own, and compares it with
what the test expects.

  check_workbook.py cells <workbook> <expected.json>
      Every sheet, in order, with its name, its heading row (bold, frozen, under
      an autofilter) and every cell in its kind:
        {"sheets": [{"name": ..., "rows": [[cell, ...], ...]}]}
      where a cell is null (empty), {"s": text}, {"n": number},
      {"d": "yyyy-mm-dd"} or {"t": "hh:mm:ss"}; row 1 holds the headings.
      With "title": the workbook's title, its creator Veldrune2009; every
      sheet printed landscape, a page wide, its heading row on every page;
      a text of several lines set to wrap, no other; each column at least
      as wide as the texts and numbers (as their formats show them) of its
      first rows. With "export": the last sheet
      (its "name") says what the workbook holds: "database", "forms"
      ([form, sheets, live, deleted, kept as text] each) and "warnings".
  rows <workbook>
      Prints each sheet's name and its rows, a line each, reading the sheets'
      XML directly (fast for sheets of a million rows).
  pandas <workbook> <sheet> <text.csv>
      Reads the sheet with pandas (openpyxl) and the lossless text (UTF-8,
      RFC 4180, ISO dates) with pandas, and compares their headings (each
      once) and every value: a number as the same number, a date or a time
      as the text's, an empty cell as an empty value.
  libreoffice <workbook> <sheet> <text.csv> [<sheet> <text.csv>...]
      Converts every sheet to CSV with LibreOffice (soffice --headless, a
      fresh profile of its own, cells as their formats show them) and
      compares each sheet named with its lossless text as "pandas" does: the
      headings, then every value (a number as a number, a date or a time as
      the text's, an empty cell as an empty value). Fails when soffice is
      missing or does not finish in time.
Prints what differs and exits 1 when anything does.
"""
import csv
import datetime
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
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
    if "export" in expected:
        names.append(expected["export"]["name"])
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
    if "title" in expected:
        check_made_for_people(book, expected, problems)
    if "export" in expected:
        check_export_sheet(book, expected["export"], problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


def check_made_for_people(book, expected, problems):
    """Title, creator, print setup, wrapped texts and widths."""
    if book.properties.title != expected["title"]:
        problems.append("title %r, expected %r" % (book.properties.title, expected["title"]))
    if not (book.properties.creator or "").startswith("Veldrune2009 "):
        problems.append("creator %r" % book.properties.creator)
    import openpyxl

    for want in expected["sheets"]:
        if want["name"] not in book.sheetnames:
            continue
        sheet = book[want["name"]]
        name = want["name"]
        if sheet.page_setup.orientation != "landscape":
            problems.append("%s: printed %r" % (name, sheet.page_setup.orientation))
        if not sheet.sheet_properties.pageSetUpPr.fitToPage or sheet.page_setup.fitToWidth not in (None, 1, "1") or \
                sheet.page_setup.fitToHeight not in (0, "0"):
            problems.append("%s: not fitted to the page width (%r, %r)" % (
                name, sheet.page_setup.fitToWidth, sheet.page_setup.fitToHeight))
        if (sheet.print_title_rows or "").replace("$", "") != "1:1":
            problems.append("%s: heading rows printed on every page %r" % (name, sheet.print_title_rows))
        widest = {}
        for r, row in enumerate(sheet.iter_rows(min_row=1, max_row=101), start=1):
            for cell in row:
                if cell.value is None:
                    continue
                if cell.data_type == "n":
                    shown = shown_number(cell)
                    if shown is not None:
                        widest[cell.column_letter] = max(widest.get(cell.column_letter, 0), len(shown))
                    continue
                if cell.data_type != "s":
                    continue
                text = unescape(cell.value)
                several = "\n" in text or "\r" in text
                if r > 1 and bool(cell.alignment.wrap_text) != several:
                    problems.append("%s %s: wrap %r for %r" % (name, cell.coordinate, cell.alignment.wrap_text, text))
                lines = text.replace("\r", "\n").split("\n")
                widest[cell.column_letter] = max(widest.get(cell.column_letter, 0), max(len(l) for l in lines))
        for letter, chars in widest.items():
            width = sheet.column_dimensions[letter].width
            if width < min(chars, 60):
                problems.append("%s column %s: width %r for %d characters" % (name, letter, width, chars))


def shown_number(cell):
    """A number cell's text as its number format shows it; None for a date or a time."""
    v = cell.value
    if not isinstance(v, (int, float)) or isinstance(v, bool):
        return None
    fmt = cell.number_format
    if fmt == "0":
        return "%d" % round(v)
    if re.fullmatch(r"0\.0+", fmt):
        return "%.*f" % (len(fmt) - 2, v)
    if fmt == "General":
        return repr(v)
    return None


def check_export_sheet(book, want, problems):
    """The last sheet: what the workbook holds."""
    if not book.sheetnames or book.sheetnames[-1] != want["name"]:
        problems.append("last sheet %r, expected %r" % (book.sheetnames[-1:], want["name"]))
        return
    rows = [[c for c in r] for r in book[want["name"]].iter_rows(values_only=True)]
    labels = [r[0] for r in rows[:4]]
    if labels != ["Database", "Folder", "Program", "Written"]:
        problems.append("Export: labels %r" % labels)
        return
    if rows[0][1] != want["database"]:
        problems.append("Export: database %r, expected %r" % (rows[0][1], want["database"]))
    if not str(rows[1][1] or "").endswith("/"):
        problems.append("Export: folder %r" % rows[1][1])
    if not re.fullmatch(r"Veldrune2009 \S+", str(rows[2][1])):
        problems.append("Export: program %r" % rows[2][1])
    if not re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", str(rows[3][1])):
        problems.append("Export: time %r" % rows[3][1])
    table = rows[5:]
    heading = list(table[0][:5]) if table else []
    if heading != ["Form", "Sheets", "Live records", "Deleted records", "Values kept as text"]:
        problems.append("Export: form heading %r" % heading)
    forms = [list(r[:5]) for r in table[1:1 + len(want["forms"])]]
    if forms != want["forms"]:
        problems.append("Export: forms %r, expected %r" % (forms, want["forms"]))
    rest = [r[0] for r in table[1 + len(want["forms"]):]]
    if rest[:2] != [None, "Warnings"]:
        problems.append("Export: after the forms %r" % rest[:2])
    warnings = [w for w in rest[2:] if w is not None]
    if warnings != (want["warnings"] or ["None"]):
        problems.append("Export: warnings %r, expected %r" % (warnings, want["warnings"] or ["None"]))


def check_pandas(path, sheet_name, text_path):
    """The sheet read by pandas holds the values of the lossless text."""
    import pandas

    sheet = pandas.read_excel(path, sheet_name=sheet_name, dtype=object, engine="openpyxl")
    text = pandas.read_csv(text_path, dtype=str, keep_default_na=False, encoding="utf-8")
    problems = []
    if list(sheet.columns) != list(text.columns):
        problems.append("headings %r, in the text %r" % (list(sheet.columns), list(text.columns)))
    if len(set(sheet.columns)) != len(sheet.columns):
        problems.append("headings not unique: %r" % list(sheet.columns))
    if len(sheet) != len(text):
        problems.append("%d rows, in the text %d" % (len(sheet), len(text)))
    for r in range(min(len(sheet), len(text))):
        for c in range(min(len(sheet.columns), len(text.columns))):
            got = sheet.iat[r, c]
            want = text.iat[r, c]
            if not same_as_text(got, want):
                problems.append("row %d %s: %r, in the text %r" % (r + 2, text.columns[c], got, want))
    for p in problems:
        print(p)
    return 1 if problems else 0


def same_number(got, want):
    """A number cell's value and the text's number: the same number."""
    try:
        return float(want) == float(got)
    except ValueError:
        return False


def same_as_text(got, want):
    import pandas

    if got is None or pandas.isna(got):  # an empty cell: NaN, or NaT in a column of dates
        return want == ""
    if isinstance(got, str):
        return unescape(got) == want
    if isinstance(got, datetime.datetime):
        return got.time() == datetime.time(0) and got.date().isoformat() == want
    if isinstance(got, datetime.time):
        return got.strftime("%H:%M:%S") == want
    if isinstance(got, (int, float)):
        return same_number(got, want)
    return False


# Every sheet into its own file: comma, double quote, UTF-8 (76), from line 1,
# cells as shown (their number formats), all sheets (-1); LibreOffice 7.2 on.
LIBREOFFICE_CSV = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"
LIBREOFFICE_SECONDS = 90  # below the test's own limit (ctest: 120 s)


def find_soffice():
    for name in ("soffice", "libreoffice"):
        found = shutil.which(name)
        if found:
            return found
    for path in ("/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"):
        if os.access(path, os.X_OK):
            return path
    return None


def read_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.reader(f))


def same_shown(got, want):
    """A cell as LibreOffice shows it, and the lossless text's value."""
    # LibreOffice gives a line break in a cell as LF alone.
    if got == want or got == want.replace("\r\n", "\n"):
        return True
    try:
        float(got)
    except ValueError:
        return False
    return same_number(got, want)


def check_libreoffice(path, pairs):
    """Each sheet named, as LibreOffice converts it, holds the values of its lossless text."""
    soffice = find_soffice()
    if soffice is None:
        print("soffice not found: LibreOffice (libreoffice-calc-nogui, scripts/setup.sh test) is not installed")
        return 1
    problems = []
    with tempfile.TemporaryDirectory(prefix="veldrune-libreoffice-") as work:
        profile = pathlib.Path(work, "profile")
        out = os.path.join(work, "out")
        command = [soffice, "-env:UserInstallation=" + profile.as_uri(), "--headless", "--norestore",
                   "--convert-to", LIBREOFFICE_CSV, "--outdir", out, path]
        try:
            run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=LIBREOFFICE_SECONDS,
                                 env=dict(os.environ, HOME=work))
        except subprocess.TimeoutExpired:
            print("soffice did not finish in %d seconds" % LIBREOFFICE_SECONDS)
            return 1
        base = os.path.splitext(os.path.basename(path))[0]
        for sheet, text_path in pairs:
            converted = os.path.join(out, "%s-%s.csv" % (base, sheet))
            if not os.path.exists(converted):
                problems.append("%s: not converted (soffice status %d: %s %s; made %r)" % (
                    sheet, run.returncode, run.stdout.decode(errors="replace").strip(),
                    run.stderr.decode(errors="replace").strip(), sorted(os.listdir(out)) if os.path.isdir(out) else []))
                continue
            got = read_csv(converted)
            want = read_csv(text_path)
            if not got or not want or got[0] != want[0]:
                problems.append("%s: headings %r, in the text %r" % (sheet, got[:1], want[:1]))
                continue
            if len(got) != len(want):
                problems.append("%s: %d rows, in the text %d" % (sheet, len(got), len(want)))
            for r in range(1, min(len(got), len(want))):
                g = got[r]
                if len(g) != len(want[r]):
                    problems.append("%s row %d: %d cells, in the text %d" % (sheet, r + 1, len(g), len(want[r])))
                for c in range(min(len(g), len(want[r]))):
                    if not same_shown(g[c], want[r][c]):
                        problems.append("%s row %d %s: %r, in the text %r" % (sheet, r + 1, want[0][c], g[c], want[r][c]))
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
    if len(sys.argv) == 5 and sys.argv[1] == "pandas":
        return check_pandas(sys.argv[2], sys.argv[3], sys.argv[4])
    if len(sys.argv) >= 5 and len(sys.argv) % 2 == 1 and sys.argv[1] == "libreoffice":
        return check_libreoffice(sys.argv[2], list(zip(sys.argv[3::2], sys.argv[4::2])))
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
