"""Read DataEase databases (DOS 4.x/5.x, DataEase for Windows) straight into pandas.

The files are only ever read. A form (table) becomes a ``pandas.DataFrame``
whose columns keep the meaning of the fields::

    import veldrune

    with veldrune.open("examples/sample", "Harbour Supplies") as db:
        print([form.name for form in db.forms])
        df, meta = db.read_form("Customers")

Column types:

* integers: pandas' nullable ``Int32`` (fields of 1, 2 or 4 bytes) or ``Int64``
  (8 bytes);
* floating numbers: ``float64``; fixed-point numbers: ``float64`` rounded to
  their decimals as the text export writes them (the decimals are in
  ``meta.decimals``), or ``decimal.Decimal`` objects with
  ``fixed_point="decimal"``;
* dates: ``datetime64[ns]``; times: ``timedelta64[ns]`` (since midnight);
* texts: ``str``, converted from the database's code page;
* choices: ``pandas.Categorical`` whose categories are the choice texts in
  their stored order;
* no value: ``<NA>``, ``NaN`` or ``NaT``.

A value that cannot be given as a value of its column's kind is never dropped
silently: a date that names no real day (or lies outside pandas' datetime
range) or a time outside 00:00:00 to 23:59:59 turns its whole column into the
stored text; a number that is not finite stays NaN or infinite; an 8-byte
integer outside the 64-bit range or a day count outside the years 1 to 9999
becomes a null. Each is counted in ``meta`` and said through ``warnings``
with :class:`DataWarning`, naming the form, the field and the count, as is a
data file that ends before the records its dictionary gives.

Every problem with the files (missing, damaged, unreadable) raises
:class:`Error`, whose message names the file.

Functions and classes: :func:`find_databases`, :func:`open`,
:class:`Database`, :class:`Form`, :class:`Column`, :class:`FormMeta`,
:class:`FormChunks`, :class:`Error`, :class:`DataWarning`.
"""

from __future__ import annotations

import warnings as _warnings
from typing import Iterator, List, Optional, Sequence

from . import _core

__all__ = [
    "Error",
    "DataWarning",
    "DatabaseEntry",
    "Column",
    "Form",
    "ValueNote",
    "FormMeta",
    "FormChunks",
    "Database",
    "find_databases",
    "open",
]

#: Raised for every problem with a database's files; the message names the file.
Error = _core.Error
Error.__doc__ = "A DataEase file is missing, damaged or cannot be read; the message names the file."
Error.__module__ = __name__


class DataWarning(UserWarning):
    """Values of a form that could not be given as values of their kind, or a
    data file that ends before the records its dictionary gives. The message
    names the form, the field and the count; ``meta.notes`` holds the same."""


_SELECTIONS = {"live": "L", "deleted": "D", "all": "A"}

# Why values are not given as values of their kind: the order of the counts
# the library hands over, what became of the values, and the words for them.
_REASONS = [
    ("kept as stored", "dates that name no real day, given as their stored text"),
    ("kept as stored", "dates outside pandas' datetime range (1677 to 2262), given as yyyy-mm-dd text"),
    ("kept as stored", "times outside 00:00:00 to 23:59:59, given as their stored text"),
    ("kept as stored", "numbers that are not finite, kept as NaN or infinity"),
    ("set to null", "values beyond what their field can hold (8-byte integers outside the 64-bit range, "
                    "day counts outside the years 1 to 9999)"),
    ("rounded", "fixed-point numbers with more than 15 significant digits, rounded to the nearest float64"),
]


class DatabaseEntry:
    """One database found in a folder by :func:`find_databases`.

    Attributes: ``name`` (UTF-8, from the release's default code page),
    ``dictionary`` (the data dictionary's file name as the folder lists it),
    ``release`` ("4.x", "5.x", "DfW", "7", "unknown (version N)" or "damaged"),
    ``version`` (3, 5, 6, 7), ``forms`` (their number; None when damaged),
    ``damaged`` and ``problem`` (why, naming the file)."""

    __slots__ = ("name", "dictionary", "release", "version", "forms", "damaged", "problem")

    def __init__(self, d: dict) -> None:
        #: The database's name (UTF-8, from the release's default code page).
        self.name: str = d["name"]
        #: The data dictionary's file name, as the folder lists it.
        self.dictionary: str = d["dictionary"]
        #: "4.x", "5.x", "DfW", "7", "unknown (version N)" or "damaged".
        self.release: str = d["release"]
        #: The dictionary's version code (3, 5, 6, 7).
        self.version: int = d["version"]
        #: Number of forms; None for a damaged dictionary.
        self.forms: Optional[int] = d["forms"]
        #: True when the dictionary cannot be read.
        self.damaged: bool = d["damaged"]
        #: Why it is damaged, naming the file; empty otherwise.
        self.problem: str = d["problem"]

    def __repr__(self) -> str:
        return (f"DatabaseEntry(name={self.name!r}, dictionary={self.dictionary!r}, release={self.release!r}, "
                f"forms={self.forms!r})")


def find_databases(folder: str) -> List[DatabaseEntry]:
    """The DataEase databases of ``folder`` (each a data dictionary
    ``rdrr?aaa.dbm``), sorted by dictionary file, as ``Veldrune2009CL --list``
    shows them. A damaged dictionary is listed with ``damaged`` set.
    Raises :class:`Error` when the folder does not exist."""
    return [DatabaseEntry(d) for d in _core.find_databases(str(folder))]


class Column:
    """One column of a form: a field of its definition, in the order of the
    export's heading line (key fields first; hidden fields are no column).

    Attributes: ``name`` (the heading the text export writes, the DataFrame's
    column name), ``field_name`` (as stored), ``kind`` ("text", "number",
    "date", "time", "choice", "other"), ``number_form`` ("integer", "fixed",
    "floating" or empty), ``dtype`` (the DataFrame column's type: "Int32",
    "Int64", "float64", "datetime64[ns]", "timedelta64[ns]", "str",
    "category" or "none"), ``field_type``, ``sub_type``, ``stored_size``
    (bytes in a record), ``length`` (characters or digits shown),
    ``integer_digits``, ``decimals`` (fixed point: digits after the point),
    ``day_count`` (a date stored as a day count), ``key``, ``decoded`` (False
    for a type without a decoding) and ``choices`` (the choice texts in stored
    order, the categories)."""

    __slots__ = ("name", "field_name", "kind", "number_form", "dtype", "field_type", "sub_type", "stored_size",
                 "length", "integer_digits", "decimals", "day_count", "key", "decoded", "choices")

    def __init__(self, d: dict) -> None:
        #: The column's name: the heading the text export writes.
        self.name: str = d["name"]
        #: The field's name as the definition stores it (UTF-8).
        self.field_name: str = d["field_name"]
        #: "text", "number", "date", "time", "choice" or "other" (a type without a decoding).
        self.kind: str = d["kind"]
        #: Numbers: "integer", "fixed" or "floating"; empty otherwise.
        self.number_form: str = d["number_form"]
        #: The DataFrame column's type: "Int32", "Int64", "float64", "datetime64[ns]",
        #: "timedelta64[ns]", "str", "category" or "none".
        self.dtype: str = d["dtype"]
        self.field_type: int = d["field_type"]
        self.sub_type: int = d["sub_type"]
        #: Bytes the field takes in a record.
        self.stored_size: int = d["stored_size"]
        #: Characters or digits the field shows.
        self.length: int = d["length"]
        #: Numbers: digits before the point.
        self.integer_digits: int = d["integer_digits"]
        #: Fixed-point numbers: digits after the point; None otherwise.
        self.decimals: Optional[int] = d["decimals"]
        #: Dates stored as a day count.
        self.day_count: bool = d["day_count"]
        #: A key field (written first).
        self.key: bool = d["key"]
        #: False when the column's values can never be decoded.
        self.decoded: bool = d["decoded"]
        #: Choices: the choice texts in their stored order (the categories); None otherwise.
        self.choices: Optional[List[str]] = d["choices"]

    def __repr__(self) -> str:
        return f"Column(name={self.name!r}, kind={self.kind!r}, dtype={self.dtype!r})"


class Form:
    """One form (table) of a database, with its metadata.

    Attributes: ``name``, ``data_file``, ``system`` (one of DataEase's own
    forms), ``record_length``, ``record_count`` (record slots the dictionary
    gives), ``live`` and ``deleted`` (counted by each record's status byte;
    None when the data file cannot be read), ``short`` (the data file ends
    early), ``columns`` (:class:`Column`, in the DataFrame's order),
    ``definition_problem`` and ``data_problem`` (why a file cannot be read)."""

    __slots__ = ("name", "data_file", "system", "record_length", "record_count", "live", "deleted", "short",
                 "columns", "definition_problem", "data_problem")

    def __init__(self, d: dict) -> None:
        #: The form's name (UTF-8, converted from the code page).
        self.name: str = d["name"]
        #: The form's data file in the database folder.
        self.data_file: str = d["data_file"]
        #: One of DataEase's own system forms.
        self.system: bool = d["system"]
        self.record_length: int = d["record_length"]
        #: Record slots the dictionary gives, deleted ones included.
        self.record_count: int = d["record_count"]
        #: Live and deleted records, by each record's status byte; None when the data file cannot be read.
        self.live: Optional[int] = d["live"]
        self.deleted: Optional[int] = d["deleted"]
        #: The data file ends before record_count records.
        self.short: bool = d["short"]
        #: The columns, in the order of the export's heading line.
        self.columns: List[Column] = [Column(c) for c in d["columns"]]
        #: Why the definition could not be read; empty when it could.
        self.definition_problem: str = d["definition_problem"]
        #: Why the data file could not be read; empty when it could.
        self.data_problem: str = d["data_problem"]

    @property
    def fields(self) -> List[Column]:
        """The same as :attr:`columns`."""
        return self.columns

    def __repr__(self) -> str:
        return f"Form(name={self.name!r}, live={self.live!r}, deleted={self.deleted!r}, columns={len(self.columns)})"


class ValueNote:
    """Values of one field not given as values of their kind."""

    __slots__ = ("form", "field", "count", "action", "reason")

    def __init__(self, form: str, field: str, count: int, action: str, reason: str) -> None:
        self.form = form
        #: The column's name.
        self.field = field
        self.count = count
        #: "kept as stored", "set to null" or "rounded".
        self.action = action
        self.reason = reason

    def message(self) -> str:
        """The warning's text: form, field, count and what became of the values."""
        return f"{self.form}: field {self.field}: {self.reason}: {self.count}"

    def __repr__(self) -> str:
        return f"ValueNote({self.message()!r})"


class FormMeta:
    """What a read of a form gives beside its DataFrame.

    Attributes: ``form``, ``data_file``, ``records`` ("live", "deleted",
    "all"), ``code_page``, ``columns`` (:class:`Column`), ``column_names``,
    ``decimals`` (fixed-point columns: digits after the point), ``choices``
    (choice columns: their texts), ``rows`` (given so far), ``record_count``,
    ``records_read``, ``short`` (the data file ended early), ``notes``
    (:class:`ValueNote`: values not given as values of their kind),
    ``text_columns`` (date or time columns given as text) and the totals
    ``values_set_to_null``, ``values_kept_as_stored``, ``numbers_rounded``."""

    def __init__(self, form: Form, columns: List[Column], records: str, code_page: int) -> None:
        #: The form's name.
        self.form: str = form.name
        #: The form's data file.
        self.data_file: str = form.data_file
        #: "live", "deleted" or "all".
        self.records: str = records
        #: The code page the texts were converted from.
        self.code_page: int = code_page
        #: The columns read, in the DataFrame's order (without "_deleted").
        self.columns: List[Column] = columns
        #: The column names, as in the DataFrame.
        self.column_names: List[str] = [c.name for c in columns]
        #: Fixed-point columns: their digits after the point.
        self.decimals = {c.name: c.decimals for c in columns if c.number_form == "fixed"}
        #: Choice columns: their choice texts in stored order.
        self.choices = {c.name: c.choices for c in columns if c.kind == "choice"}
        #: Rows given so far.
        self.rows: int = 0
        #: Record slots the dictionary gives; records read from the data file (selected or not).
        self.record_count: int = form.record_count
        self.records_read: int = 0
        #: The data file ended before record_count records.
        self.short: bool = False
        #: Values not given as values of their kind, per field and reason.
        self.notes: List[ValueNote] = []
        #: Columns given as text instead of dates or times.
        self.text_columns: List[str] = []

    @property
    def values_set_to_null(self) -> int:
        return sum(n.count for n in self.notes if n.action == "set to null")

    @property
    def values_kept_as_stored(self) -> int:
        return sum(n.count for n in self.notes if n.action == "kept as stored")

    @property
    def numbers_rounded(self) -> int:
        return sum(n.count for n in self.notes if n.action == "rounded")

    def __repr__(self) -> str:
        return (f"FormMeta(form={self.form!r}, rows={self.rows}, records={self.records!r}, short={self.short}, "
                f"set_to_null={self.values_set_to_null}, kept_as_stored={self.values_kept_as_stored}, "
                f"rounded={self.numbers_rounded})")


def _column_values(pd, np, column: Column, kind: str, data, mask, fixed_point: str):
    """One DataFrame column of the library's buffers."""
    if kind in ("Int32", "Int64"):
        return pd.arrays.IntegerArray(data, mask.view(bool))
    if kind == "float64":
        return data
    if kind == "decimal":
        from decimal import Decimal
        return np.array([None if t is None else Decimal(t) for t in data], dtype=object)
    if kind == "datetime64[ns]":
        return data.view("datetime64[ns]")
    if kind == "timedelta64[ns]":
        return data.view("timedelta64[ns]")
    if kind == "category":
        stored = column.choices or []
        categories: list = []
        place = {}
        lut = np.full(256, -1, dtype=np.int16)
        for i, text in enumerate(stored, start=1):
            if text not in place:  # two equal choice texts: one category
                place[text] = len(categories)
                categories.append(text)
            lut[i] = place[text]
        # Bytes beyond the choice texts, as the text export writes them.
        present = np.bincount(data, minlength=256) if len(data) else np.zeros(256, dtype=np.int64)
        for b in range(len(stored) + 1, 256):
            if present[b]:
                name = f"Choice_{b}"
                if name not in place:
                    place[name] = len(categories)
                    categories.append(name)
                lut[b] = place[name]
        return pd.Categorical.from_codes(lut[data], categories=categories)
    return data  # str, and columns without a decoding (None)


class FormChunks:
    """The rows of a form in DataFrames of at most ``chunksize`` rows
    (:meth:`Database.iter_form`). Iterate over it; :attr:`meta` holds what
    was read so far (the counts add up over the chunks). The index of each
    chunk continues the one before, so ``pandas.concat`` of the chunks equals
    :meth:`Database.read_form` with the same arguments."""

    def __init__(self, db: "Database", form: str, chunksize: Optional[int], columns, records: str,
                 deleted_column: bool, row_offset: int, row_limit: Optional[int], fixed_point: str) -> None:
        if chunksize is not None and (not isinstance(chunksize, int) or chunksize < 1):
            raise ValueError("chunksize must be a whole number of 1 or more")
        if records not in _SELECTIONS:
            raise ValueError("records must be 'live', 'deleted' or 'all'")
        if fixed_point not in ("float", "decimal"):
            raise ValueError("fixed_point must be 'float' or 'decimal'")
        if not isinstance(row_offset, int) or row_offset < 0:
            raise ValueError("row_offset must be a whole number of 0 or more")
        if row_limit is not None and (not isinstance(row_limit, int) or row_limit < 0):
            raise ValueError("row_limit must be None or a whole number of 0 or more")
        info = db._form_info(form)
        if info.definition_problem and not info.columns:
            problem = info.definition_problem
            path = db.folder + info.data_file
            raise Error(problem if db.folder in problem else f"{path} (form {info.name}): {problem}")
        chosen = _choose(info.columns, columns)
        self._db = db
        self._form = info
        self._chunksize = -1 if chunksize is None else chunksize
        self._columns = [info.columns[i] for i in chosen]
        self._deleted_column = deleted_column
        self._fixed_point = fixed_point
        self._reader = _core.Reader(db._handle, form, chosen, _SELECTIONS[records], row_offset,
                                    -1 if row_limit is None else row_limit, fixed_point == "decimal")
        self._done = False
        self._first = True
        self._stacklevel = 4  # warnings point at the caller's line (read_form sets 5)
        #: What was read so far (:class:`FormMeta`).
        self.meta = FormMeta(info, self._columns, records, db.code_page)

    def __iter__(self) -> "FormChunks":
        return self

    def __next__(self):
        if self._done:
            raise StopIteration
        df = self._chunk()
        if df is None:
            raise StopIteration
        return df

    def _chunk(self):
        import numpy as np
        import pandas as pd
        rows, parts, deleted = self._reader.next(self._chunksize)
        if rows == 0 and not self._first:
            self._done = True
            self._update([part[3] for part in parts])
            return None
        self._first = False
        data = {}
        for i, (column, (kind, values, mask, counts)) in enumerate(zip(self._columns, parts)):
            data[i] = _column_values(pd, np, column, kind, values, mask, self._fixed_point)
            if kind == "str" and column.kind in ("date", "time") and column.name not in self.meta.text_columns:
                self.meta.text_columns.append(column.name)
        start = self.meta.rows
        names = [c.name for c in self._columns]
        if self._deleted_column:
            data[len(names)] = deleted.view(bool)
            names.append("_deleted")
        index = pd.RangeIndex(start, start + rows)
        arrays = [data.pop(i) for i in range(len(names))]
        counts = [part[3] for part in parts]
        del parts  # the library's buffers now belong to the arrays alone
        df = _frame(pd, arrays, names, index)
        self.meta.rows += rows
        self._update(counts)
        if self._reader.at_end:
            self._done = True
        return df

    def _update(self, counts_per_column) -> None:
        read = self._reader.counts()
        self.meta.records_read = read["records_read"]
        was_short = self.meta.short
        self.meta.short = read["short"]
        for column, reasons in zip(self._columns, counts_per_column):
            for reason, n in enumerate(reasons):
                if not n:
                    continue
                action, words = _REASONS[reason]
                note = ValueNote(self.meta.form, column.name, n, action, words)
                _warnings.warn(note.message(), DataWarning, stacklevel=self._stacklevel)
                for old in self.meta.notes:
                    if old.field == note.field and old.reason == note.reason:
                        old.count += n
                        break
                else:
                    self.meta.notes.append(note)
        if self.meta.short and not was_short:
            _warnings.warn(f"{self.meta.form}: data file {self.meta.data_file} ends after "
                           f"{self.meta.records_read} of {self.meta.record_count} records", DataWarning,
                           stacklevel=self._stacklevel)


def _frame(pd, arrays, names, index):
    """A DataFrame of ``arrays`` without copying them: one block per column
    (pandas would otherwise copy the columns of one type into one block, for
    a while twice the memory). Falls back to the plain constructor where
    pandas' internals differ."""
    try:
        from pandas.core.internals.construction import arrays_to_mgr
        mgr = arrays_to_mgr(arrays, pd.Index(names), index, verify_integrity=False, typ="block",
                            consolidate=False)
        return pd.DataFrame(mgr)
    except (ImportError, TypeError, AttributeError):
        df = pd.concat([pd.Series(a, index=index, copy=False) for a in arrays], axis=1, copy=False)
        df.columns = names
        return df


def _choose(columns: List[Column], wanted) -> List[int]:
    """The indices of the columns named in ``wanted`` (their names or field names), in that order."""
    if wanted is None:
        return list(range(len(columns)))
    if isinstance(wanted, str):
        wanted = [wanted]
    chosen = []
    for name in wanted:
        for i, c in enumerate(columns):
            if c.name == name or c.field_name == name:
                chosen.append(i)
                break
        else:
            raise KeyError(f"no column named {name!r}; the columns are {[c.name for c in columns]}")
    return chosen


class Database:
    """One open DataEase database (see :func:`open`). Usable as a context
    manager; its files are open only while a form is read."""

    def __init__(self, folder: str, name_or_dictionary: Optional[str] = None,
                 code_page: Optional[int] = None) -> None:
        self._handle = _core.Database(str(folder), name_or_dictionary or "", code_page or 0)
        self._forms = None
        self._infos = {}
        self._closed = False

    @property
    def name(self) -> str:
        """The database's name (UTF-8)."""
        return self._handle.name

    @property
    def release(self) -> str:
        """"4.x", "5.x", "DfW" or "7"."""
        return self._handle.release

    @property
    def version(self) -> int:
        """The dictionary's version code: 3 (4.x), 5 (5.x), 6 (DfW), 7."""
        return self._handle.version

    @property
    def code_page(self) -> int:
        """The code page the texts are converted from (given, else 437 for 4.x and 5.x, 1252 for DfW)."""
        return self._handle.code_page

    @property
    def folder(self) -> str:
        return self._handle.folder

    @property
    def dictionary(self) -> str:
        """The data dictionary's file name."""
        return self._handle.dictionary

    @property
    def form_names(self) -> List[str]:
        """The forms' names, sorted as the dictionary sorts them."""
        return list(self._handle.form_names())

    @property
    def forms(self) -> List[Form]:
        """Every form with its metadata (reads each definition and counts each
        data file's live and deleted records on first use)."""
        if self._forms is None:
            self._forms = [self._form_info(n) for n in self.form_names]
        return self._forms

    def form(self, name: str) -> Form:
        """The form named ``name`` (as listed, or as stored; the case of a-z does not matter)."""
        return self._form_info(name)

    def _form_info(self, name: str) -> Form:
        self._check()
        if name not in self._infos:
            self._infos[name] = Form(self._handle.form_info(name))
        return self._infos[name]

    def _check(self) -> None:
        if self._closed:
            raise ValueError("the database is closed")

    def read_form(self, form: str, columns: Optional[Sequence[str]] = None, records: str = "live",
                  deleted_column: bool = False, row_offset: int = 0, row_limit: Optional[int] = None,
                  fixed_point: str = "float"):
        """Reads form ``form`` into a DataFrame; returns ``(df, meta)``.

        ``columns``: the columns to read (names or field names), in the order
        given; None: all. ``records``: "live", "deleted" or "all".
        ``deleted_column``: adds a last column ``_deleted`` (True for a deleted
        record). ``row_offset``, ``row_limit``: of the selected records, skip
        the first ``row_offset`` and give at most ``row_limit``.
        ``fixed_point``: "float" (float64 rounded to the field's decimals) or
        "decimal" (``decimal.Decimal`` objects, exact as the text export).
        ``meta`` is a :class:`FormMeta`. Raises :class:`Error` for a missing
        or damaged file, ``KeyError`` for an unknown column."""
        chunks = FormChunks(self, form, None, columns, records, deleted_column, row_offset, row_limit,
                            fixed_point)
        chunks._stacklevel = 5
        df = next(chunks)
        return df, chunks.meta

    def iter_form(self, form: str, chunksize: int = 100_000, columns: Optional[Sequence[str]] = None,
                  records: str = "live", deleted_column: bool = False, row_offset: int = 0,
                  row_limit: Optional[int] = None, fixed_point: str = "float") -> FormChunks:
        """The rows of form ``form`` in DataFrames of at most ``chunksize``
        rows, read as they are asked for (memory for one chunk at a time).
        The other arguments are those of :meth:`read_form`. Each chunk decides
        on its own whether a date or time column falls back to text, and
        adds categories ``Choice_<n>`` only for bytes beyond the choice texts
        that it holds. The returned :class:`FormChunks` has ``meta``."""
        self._check()
        return FormChunks(self, form, chunksize, columns, records, deleted_column, row_offset, row_limit,
                          fixed_point)

    def close(self) -> None:
        """Forgets the database; reading it afterwards raises ValueError."""
        self._closed = True

    def __enter__(self) -> "Database":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"Database(name={self.name!r}, release={self.release!r}, folder={self.folder!r})"


def open(folder: str, name_or_dictionary: Optional[str] = None, code_page: Optional[int] = None) -> Database:
    """Opens a DataEase database of ``folder``: the one ``name_or_dictionary``
    names (its name, compared without the case of a-z, or its dictionary
    file), or the folder's only database when None. ``code_page``: the code
    page its texts are stored in (default 437 for 4.x and 5.x, 1252 for DataEase
    for Windows). Raises :class:`Error` naming the folder or file."""
    return Database(folder, name_or_dictionary, code_page)
