# The veldrune package against the lossless text of the same databases, and
# its chunks, offsets, code pages, warnings and errors.
import datetime
import decimal
import math
import os
import pathlib
import pydoc
import random
import shutil
import threading
import warnings

import numpy as np
import pandas as pd
import pytest

import veldrune
from conftest import DATABASES, copy_database


def python_cell(value):
    """A DataFrame cell as a plain value: None for every kind of missing, dates
    as yyyy-mm-dd, times as hh:mm:ss (so that a column given as text compares too)."""
    if value is None or value is pd.NA or value is pd.NaT:
        return None
    if isinstance(value, float) and math.isnan(value):
        return None
    if isinstance(value, pd.Timestamp):
        return value.strftime("%Y-%m-%d")
    if isinstance(value, pd.Timedelta):
        s = int(value.total_seconds())
        return f"{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}"
    if isinstance(value, (np.integer,)):
        return int(value)
    if isinstance(value, (np.floating,)):
        return float(value)
    if isinstance(value, np.bool_):
        return bool(value)
    return value


def cells(df):
    return {name: [python_cell(v) for v in df.iloc[:, i].astype(object)] for i, name in enumerate(df.columns)}


def check_cell(column, value, text, fixed_point="float"):
    """`value` of `column` (a DataFrame cell) against `text`, the lossless text's cell."""
    where = f"column {column.name}: {value!r} against {text!r}"
    v = python_cell(value)
    if column.kind == "text":
        assert v == text, where
    elif column.kind == "other" or not column.decoded:
        assert v is None and text == "", where
    elif text == "":
        assert v is None, where
    elif column.kind == "number" and column.number_form == "integer":
        assert isinstance(v, int) and v == int(text), where
    elif column.kind == "number" and column.number_form == "fixed" and fixed_point == "decimal":
        assert isinstance(value, decimal.Decimal) and value == decimal.Decimal(text), where
    elif column.kind == "number" and column.number_form == "fixed":
        assert v == float(text), where
    elif column.kind == "number":
        expected = float(text)
        if math.isnan(expected):
            assert isinstance(value, float) and math.isnan(value), where
        elif math.isinf(expected):
            assert v == expected, where
        else:  # the text has as many significant digits as the field shows
            digits = min(18, max(2, column.length - 8))
            assert math.isclose(v, expected, rel_tol=10.0 ** (1 - digits), abs_tol=0), where
    elif column.kind in ("date", "time", "choice"):
        assert v == text, where
    else:
        raise AssertionError(f"unknown kind {column.kind}")


@pytest.mark.parametrize("folder", sorted(DATABASES))
@pytest.mark.parametrize("fixed_point", ["float", "decimal"])
def test_every_kind_against_the_lossless_text(testdbs, lossless_of, folder, fixed_point):
    name, form = DATABASES[folder]
    text = lossless_of(testdbs / folder, name, form)
    with veldrune.open(testdbs / folder, name) as db:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", veldrune.DataWarning)
            df, meta = db.read_form(form, records="all", deleted_column=True, fixed_point=fixed_point)
    assert list(df.columns) == text.heading
    assert len(df) == len(text.rows) > 0
    columns = meta.columns + [None]
    for r, row in enumerate(text.rows):
        for c, column in enumerate(columns):
            if column is None:
                assert bool(df.iat[r, c]) == (row[c] == "1")
            else:
                check_cell(column, df.iat[r, c], row[c], fixed_point)
    # The values given as text are those the lossless text counts as kept as stored.
    assert meta.values_kept_as_stored == text.kept


@pytest.mark.parametrize("folder", sorted(DATABASES))
def test_counts_agree_with_the_sql_output(testdbs, sqlite_counts_of, folder):
    name, form = DATABASES[folder]
    nulls, digits = sqlite_counts_of(testdbs / folder, name, form)
    with veldrune.open(testdbs / folder, name) as db:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", veldrune.DataWarning)
            df, meta = db.read_form(form, records="all")
    # Every value SQLite sets to NULL is here null or kept as stored; the rounded ones are the same.
    assert meta.values_set_to_null + meta.values_kept_as_stored == nulls
    assert meta.numbers_rounded == digits


def test_column_types(testdbs):
    with veldrune.open(testdbs / "kinds5") as db:
        df, meta = db.read_form("Kinds", columns=["Name", "Days", "I1", "I4", "Fixed", "Exp", "F4", "I8", "C",
                                                   "I2", "Small", "Other"])
    expected = {"Name": "object", "Days": "datetime64[ns]", "I1": "Int32", "I4": "Int32", "Fixed": "float64",
                "Exp": "float64", "F4": "float64", "I8": "Int64", "C": "category", "I2": "Int32", "Small": "Int32",
                "Other": "object"}
    assert {k: str(v) for k, v in df.dtypes.items()} == expected
    assert meta.decimals == {"Fixed": 2, "F4": 0}
    # Nulls: <NA> for integers, NaN for floats, NaT for dates, NaN for an empty choice.
    assert df["Small"].isna().any() and df["Fixed"].isna().any() and df["Days"].isna().any()
    assert df["C"].isna().any()
    # The date of a text date that names no real day makes its column text, with the stored characters.
    with veldrune.open(testdbs / "kinds5") as db:
        with pytest.warns(veldrune.DataWarning, match=r"Kinds: field DATE_: dates that name no real day, given as their stored text: \d+"):
            df, meta = db.read_form("Kinds", columns=["Date", "Time"])
    assert df["DATE_"].dtype == object and "3112AB" in set(df["DATE_"])
    assert df["Time"].dtype == object and "25:xx:99" in set(df["Time"])
    assert meta.text_columns == ["DATE_", "Time"]
    # Times of a clean column are timedeltas.
    with veldrune.open(testdbs / "kinds5") as db:
        df, _ = db.read_form("Kinds", records="all", row_offset=1, row_limit=4, columns=["Time"])
    assert str(df["Time"].dtype) == "timedelta64[ns]"
    assert df["Time"].iloc[0] == pd.Timedelta(hours=9, minutes=30, seconds=5)


def test_categories_in_stored_order(testdbs):
    with veldrune.open(testdbs / "kinds5") as db:
        form = db.form("Kinds")
        choice = next(c for c in form.columns if c.name == "C")
        assert choice.choices == ["one", "two", "dr\u00f6i"]
        df, meta = db.read_form("Kinds", columns=["C"], records="all")
    cat = df["C"].cat
    # The stored texts first, in their order, then the bytes beyond them as the export writes them.
    assert list(cat.categories) == ["one", "two", "dr\u00f6i", "Choice_4"]
    stored = [i % 5 for i in range(400)]
    assert [None if pd.isna(v) else v for v in df["C"]] == [
        None if b == 0 else (["one", "two", "dr\u00f6i"][b - 1] if b <= 3 else f"Choice_{b}") for b in stored]
    assert meta.choices == {"C": ["one", "two", "dr\u00f6i"]}


def test_form_metadata(testdbs, sample):
    entries = veldrune.find_databases(sample)
    assert [(e.name, e.dictionary, e.release, e.forms) for e in entries] == [
        ("Harbour Supplies", "RDRRAAAA.DBM", "5.x", 4), ("Old Ledger", "RDRRBAAA.DBM", "4.x", 2)]
    with veldrune.open(testdbs / "kinds5", "Kinds Five") as db:
        assert (db.name, db.release, db.version, db.code_page) == ("Kinds Five", "5.x", 5, 437)
        form = db.form("kinds")
        assert form.name == "Kinds" and form.data_file == "KINDS.DBM"
        deleted = sum(1 for i in range(400) if i % 7 == 3)
        assert (form.record_count, form.live, form.deleted) == (400, 400 - deleted, deleted)
        names = [c.name for c in form.columns]
        assert names[0] == "Name" and "Hidden" not in names  # key first, hidden never
        fixed = next(c for c in form.columns if c.name == "Fixed")
        assert (fixed.kind, fixed.number_form, fixed.decimals, fixed.length, fixed.integer_digits) == (
            "number", "fixed", 2, 9, 6)
    with veldrune.open(testdbs / "dfw", "RDRRAAAA.DBM") as db:
        assert (db.name, db.release, db.code_page) == ("Windows Shop", "DfW", 1252)


def test_records_selection(testdbs):
    with veldrune.open(testdbs / "kinds5") as db:
        live, _ = db.read_form("Kinds", records="live", deleted_column=True)
        deleted, _ = db.read_form("Kinds", records="deleted", deleted_column=True)
        both, meta = db.read_form("Kinds", records="all", deleted_column=True)
    assert not live["_deleted"].any() and deleted["_deleted"].all()
    assert len(live) + len(deleted) == len(both) == 400 == meta.rows
    pd.testing.assert_frame_equal(both[~both["_deleted"]].reset_index(drop=True).drop(columns=["DATE_", "Time"]),
                                  live.drop(columns=["DATE_", "Time"]), check_categorical=False)


@pytest.mark.parametrize("records", ["live", "all"])
@pytest.mark.parametrize("chunksize", [1, 7, 53, 64, 399, 400, 1000])
def test_chunks_equal_the_whole(testdbs, records, chunksize):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", veldrune.DataWarning)
        with veldrune.open(testdbs / "kinds5") as db:
            whole, meta = db.read_form("Kinds", records=records, deleted_column=True)
            chunks = db.iter_form("Kinds", chunksize=chunksize, records=records, deleted_column=True)
            parts = list(chunks)
    assert all(len(p) <= chunksize for p in parts)
    assert all(len(p) == chunksize for p in parts[:-1])
    joined = pd.concat(parts)
    assert list(joined.index) == list(range(len(whole)))
    assert cells(joined) == cells(whole)
    assert chunks.meta.rows == meta.rows
    assert chunks.meta.values_kept_as_stored == meta.values_kept_as_stored
    # Columns that keep their type in every chunk are equal as frames too.
    steady = ["Name", "Days", "I1", "I4", "Fixed", "Exp", "F4", "I8", "I2", "Small", "_deleted"]
    pd.testing.assert_frame_equal(joined[steady], whole[steady])


def test_chunks_of_the_sample_equal_the_whole(sample):
    with veldrune.open(sample, "Harbour Supplies") as db:
        for form in ("Customers", "Orders"):
            whole, _ = db.read_form(form, records="all")
            joined = pd.concat(list(db.iter_form(form, chunksize=2, records="all")))
            # A chunk without the byte beyond the choice texts has no category Choice_3.
            assert cells(joined) == cells(whole) and list(joined.index) == list(whole.index)
            steady = [c for c in whole.columns if c != "Paid"]
            pd.testing.assert_frame_equal(joined[steady], whole[steady])


@pytest.mark.parametrize("records", ["live", "deleted", "all"])
def test_row_offset_and_limit(testdbs, records):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", veldrune.DataWarning)
        with veldrune.open(testdbs / "kinds5") as db:
            whole, _ = db.read_form("Kinds", records=records)
            expected = cells(whole)
            n = len(whole)
            for offset, limit in [(0, None), (0, 0), (1, 1), (5, 17), (n - 3, 10), (n, None), (n + 5, 4),
                                  (0, n), (13, None), (2000, None)]:
                part, meta = db.read_form("Kinds", records=records, row_offset=offset, row_limit=limit)
                end = n if limit is None else min(n, offset + limit)
                want = {k: v[offset:end] for k, v in expected.items()}
                assert cells(part) == want, (offset, limit)
                assert meta.rows == len(part)
                joined = pd.concat(list(db.iter_form("Kinds", chunksize=6, records=records, row_offset=offset,
                                                     row_limit=limit)))
                assert cells(joined) == want, (offset, limit)


@pytest.mark.parametrize("code_page", [437, 850, 1252])
def test_code_pages(testdbs, lossless_of, code_page):
    for folder in ("kinds5", "dfw"):
        name, _ = DATABASES[folder]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", veldrune.DataWarning)
            with veldrune.open(testdbs / folder, name, code_page=code_page) as db:
                assert db.code_page == code_page
                form = db.form_names[-1]  # the name as this code page reads it
                df, meta = db.read_form(form, records="all", deleted_column=True)
        text = lossless_of(testdbs / folder, name, form, code_page)
        assert list(df.columns) == text.heading
        for c, column in enumerate(meta.columns):
            if column.kind in ("text", "choice"):
                for r, row in enumerate(text.rows):
                    check_cell(column, df.iat[r, c], row[c])
    with veldrune.open(testdbs / "kinds5", code_page=850) as db:
        names = set(db.read_form("Kinds", columns=["Name"])[0]["Name"])
    assert "M\u00fcller" in names  # 0x81 is u-umlaut in 437 and 850
    with veldrune.open(testdbs / "dfw") as db:
        items = list(db.read_form(db.form_names[-1], columns=["Item"], records="all")[0]["Item"])
    assert items[0] == "Cr\u00e8me br\u00fbl\u00e9e" and items[2].startswith("\u20ac")


def test_warnings_name_form_field_and_count(testdbs):
    with veldrune.open(testdbs / "kinds5") as db:
        with pytest.warns(veldrune.DataWarning) as caught:
            df, meta = db.read_form("Kinds", records="all")
    messages = [str(w.message) for w in caught]
    notes = {(n.field, n.action): n.count for n in meta.notes}
    def no_real_day(i):  # the text dates make_testdbs stores: day, month, year pairs
        if i % 59 == 0:
            return False  # 000000: no date
        if i % 53 == 0:
            return True  # a year that cannot be read
        y = i % 100
        try:
            datetime.date(2000 + y if y < 30 else 1900 + y, 1 + i % 12, 1 + i % 31)
            return False
        except ValueError:
            return True

    bad_dates = sum(1 for i in range(400) if no_real_day(i))
    assert notes[("DATE_", "kept as stored")] == bad_dates
    assert notes[("Time", "kept as stored")] == sum(1 for i in range(400) if i % 5 == 0)
    assert notes[("Exp", "kept as stored")] == sum(1 for i in range(400) if i % 97 == 0)
    assert f"Kinds: field DATE_: dates that name no real day, given as their stored text: {bad_dates}" in messages
    assert all(w.filename == __file__ for w in caught)  # the warning points at the caller
    assert meta.values_set_to_null == 0


def test_short_data_file(testdbs, tmp_path):
    folder = copy_database(testdbs / "kinds5", tmp_path / "db")
    data = folder / "KINDS.DBM"
    data.write_bytes(data.read_bytes()[: 72 * 100 + 30])  # 100 records and a part of one
    with veldrune.open(folder) as db:
        with pytest.warns(veldrune.DataWarning, match=r"data file KINDS.DBM ends after 100 of 400 records"):
            df, meta = db.read_form("Kinds", records="all", columns=["Name", "I4"])
    assert len(df) == 100 and meta.short and meta.records_read == 100


def test_errors_name_the_file(testdbs, tmp_path, sample):
    with pytest.raises(veldrune.Error, match="nowhere"):
        veldrune.open(tmp_path / "nowhere")
    with pytest.raises(veldrune.Error, match="2 databases"):
        veldrune.open(sample)
    with pytest.raises(veldrune.Error, match="no database named Nobody"):
        veldrune.open(sample, "Nobody")
    with pytest.raises(veldrune.Error, match=str(sample)):
        veldrune.open(sample, "Harbour Supplies", code_page=999)  # no such code page
    with veldrune.open(sample, "Harbour Supplies") as db:
        with pytest.raises(veldrune.Error, match="no form named Nothing"):
            db.read_form("Nothing")
        with pytest.raises(veldrune.Error, match="CONFIG"):
            db.read_form("Configuration")  # its definition lies in the DataEase program folder
        with pytest.raises(KeyError):
            db.read_form("Customers", columns=["Nothing"])
        with pytest.raises(ValueError):
            db.read_form("Customers", records="some")
    assert issubclass(veldrune.Error, Exception)
    folder = copy_database(testdbs / "kinds5", tmp_path / "db")
    (folder / "KINDS.DBM").unlink()
    with veldrune.open(folder) as db:
        with pytest.raises(veldrune.Error, match="KINDS.DBM"):
            db.read_form("Kinds")
    for f in folder.iterdir():
        if f.suffix.lower() == ".tdf":
            f.unlink()
    with veldrune.open(folder) as db:
        with pytest.raises(veldrune.Error, match=r"KINDS"):
            db.read_form("Kinds")


def damaged_copies(testdbs, tmp_path, count):
    """Copies of the generated databases with bytes of their files changed,
    files cut short or missing, or a folder in a file's place."""
    rng = random.Random(20091217)
    for n in range(count):
        folder_name = sorted(DATABASES)[n % len(DATABASES)]
        folder = tmp_path / f"damaged{n}"
        shutil.copytree(testdbs / folder_name, folder)
        files = sorted(p for p in folder.iterdir() if p.is_file())
        victim = files[rng.randrange(len(files))]
        data = bytearray(victim.read_bytes())
        how = rng.randrange(6)
        if how == 0 and data:
            data = data[: rng.randrange(len(data))]
        elif how == 1:
            for _ in range(rng.randrange(1, 12)):
                if data:
                    data[rng.randrange(len(data))] = rng.randrange(256)
        elif how == 2 and len(data) >= 8:
            at = rng.randrange(len(data) - 4)
            data[at:at + 4] = rng.choice([b"\xff\xff\xff\x7f", b"\x00\x00\x00\x80", b"\xff\xff\xff\xff"])
        elif how == 3:
            victim.unlink()
            yield folder_name, folder
            continue
        elif how == 4:
            victim.unlink()
            victim.mkdir()
            yield folder_name, folder
            continue
        else:
            for _ in range(rng.randrange(1, 40)):
                if data:
                    data[rng.randrange(min(len(data), 200))] = rng.randrange(256)
        victim.write_bytes(bytes(data))
        yield folder_name, folder


def test_damaged_databases_raise_errors_and_never_crash(testdbs, tmp_path):
    outcomes = {"read": 0, "error": 0}
    for folder_name, folder in damaged_copies(testdbs, tmp_path, 150):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", veldrune.DataWarning)
            try:
                veldrune.find_databases(folder)
                with veldrune.open(folder) as db:
                    for form in db.forms:
                        df, meta = db.read_form(form.name, records="all", deleted_column=True)
                        assert len(df) == meta.rows
                        for chunk in db.iter_form(form.name, chunksize=33, fixed_point="decimal"):
                            assert len(chunk) <= 33
                outcomes["read"] += 1
            except veldrune.Error as e:
                assert str(folder) in str(e), str(e)  # names the file (or the folder)
                outcomes["error"] += 1
    assert outcomes["read"] > 0 and outcomes["error"] > 0, outcomes


def test_reading_on_two_threads(testdbs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", veldrune.DataWarning)
        with veldrune.open(testdbs / "kinds5") as db:
            whole = cells(db.read_form("Kinds", records="all")[0])
            results = []

            def read():
                results.append(cells(db.read_form("Kinds", records="all")[0]))

            threads = [threading.Thread(target=read) for _ in range(4)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
    assert len(results) == 4 and all(r == whole for r in results)


def test_closed_database(testdbs):
    with veldrune.open(testdbs / "dfw") as db:
        pass
    with pytest.raises(ValueError):
        db.read_form(db.form_names[-1])


def test_help_and_stub():
    text = pydoc.render_doc(veldrune, renderer=pydoc.plaintext)
    for word in ("read_form", "iter_form", "find_databases", "DataWarning", "Categorical", "datetime64[ns]"):
        assert word in text
    for item in (veldrune.open, veldrune.find_databases, veldrune.Database.read_form, veldrune.Database.iter_form,
                 veldrune.Error, veldrune.DataWarning):
        assert item.__doc__
    package = pathlib.Path(veldrune.__file__).parent
    assert (package / "__init__.pyi").exists() and (package / "py.typed").exists()


def test_readme_example(sample):
    with veldrune.open(sample, "Harbour Supplies") as db:
        df, meta = db.read_form("Customers")
    assert len(df) == 6 and str(df["Status"].dtype) == "category"
    assert str(df["Date_Joined"].dtype) == "datetime64[ns]"


def test_values_beyond_their_kind(testdbs, tmp_path, sqlite_counts_of):
    import struct
    folder = copy_database(testdbs / "kinds5", tmp_path / "db")
    data = bytearray((folder / "KINDS.DBM").read_bytes())
    at = lambda record, offset: record * 72 + offset  # noqa: E731 (Kinds: 72-byte records)
    data[at(1, 44):at(1, 52)] = struct.pack("<d", 1e300)  # I8: beyond the 64-bit range
    data[at(2, 24):at(2, 32)] = struct.pack("<d", 12345678901234567.0)  # Fixed: 19 digits with its 2 decimals
    data[at(4, 7):at(4, 11)] = struct.pack("<i", 2_000_000_000)  # Days: beyond the year 9999
    data[at(5, 7):at(5, 11)] = struct.pack("<i", 200_000)  # Days: in the 2320s, beyond datetime64[ns]
    (folder / "KINDS.DBM").write_bytes(bytes(data))
    nulls, digits = sqlite_counts_of(folder, "Kinds Five", "Kinds")
    with veldrune.open(folder) as db:
        with pytest.warns(veldrune.DataWarning) as caught:
            df, meta = db.read_form("Kinds", records="all", columns=["I8", "Fixed", "Days"])
        exact, _ = db.read_form("Kinds", records="all", columns=["Fixed"], fixed_point="decimal")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", veldrune.DataWarning)
            _, every = db.read_form("Kinds", records="all")
    notes = {(n.field, n.action): n.count for n in meta.notes}
    assert notes == {("I8", "set to null"): 1, ("Fixed", "rounded"): 1, ("Days", "set to null"): 1,
                     ("Days", "kept as stored"): 1}
    assert pd.isna(df["I8"][1]) and df["Fixed"][2] == 12345678901234567.0
    assert exact["Fixed"][2] == decimal.Decimal("12345678901234568.00")  # the double nearest the number
    assert df["Days"].dtype == object and df["Days"][5].startswith("232") and df["Days"][4] is None
    assert len(caught) == 4
    # SQLite sets the same values to NULL and rounds the same numbers (the date of
    # the 2320s is a date to it, text here).
    assert every.values_set_to_null + every.values_kept_as_stored - 1 == nulls
    assert every.numbers_rounded == digits == 1
