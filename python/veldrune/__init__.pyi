# Type stub of the veldrune package.
from typing import Any, Dict, Iterator, List, Literal, Optional, Sequence, Tuple

import pandas

Records = Literal["live", "deleted", "all"]
FixedPoint = Literal["float", "decimal"]

class Error(Exception): ...
class DataWarning(UserWarning): ...

class DatabaseEntry:
    name: str
    dictionary: str
    release: str
    version: int
    forms: Optional[int]
    damaged: bool
    problem: str

def find_databases(folder: str) -> List[DatabaseEntry]: ...

class Column:
    name: str
    field_name: str
    kind: str
    number_form: str
    dtype: str
    field_type: int
    sub_type: int
    stored_size: int
    length: int
    integer_digits: int
    decimals: Optional[int]
    day_count: bool
    key: bool
    decoded: bool
    choices: Optional[List[str]]

class Form:
    name: str
    data_file: str
    system: bool
    record_length: int
    record_count: int
    live: Optional[int]
    deleted: Optional[int]
    short: bool
    columns: List[Column]
    definition_problem: str
    data_problem: str
    @property
    def fields(self) -> List[Column]: ...

class ValueNote:
    form: str
    field: str
    count: int
    action: str
    reason: str
    def message(self) -> str: ...

class FormMeta:
    form: str
    data_file: str
    records: str
    code_page: int
    columns: List[Column]
    column_names: List[str]
    decimals: Dict[str, Optional[int]]
    choices: Dict[str, Optional[List[str]]]
    rows: int
    record_count: int
    records_read: int
    short: bool
    notes: List[ValueNote]
    text_columns: List[str]
    @property
    def values_set_to_null(self) -> int: ...
    @property
    def values_kept_as_stored(self) -> int: ...
    @property
    def numbers_rounded(self) -> int: ...

class FormChunks(Iterator[pandas.DataFrame]):
    meta: FormMeta
    def __iter__(self) -> FormChunks: ...
    def __next__(self) -> pandas.DataFrame: ...

class Database:
    @property
    def name(self) -> str: ...
    @property
    def release(self) -> str: ...
    @property
    def version(self) -> int: ...
    @property
    def code_page(self) -> int: ...
    @property
    def folder(self) -> str: ...
    @property
    def dictionary(self) -> str: ...
    @property
    def form_names(self) -> List[str]: ...
    @property
    def forms(self) -> List[Form]: ...
    def form(self, name: str) -> Form: ...
    def read_form(
        self,
        form: str,
        columns: Optional[Sequence[str]] = ...,
        records: Records = ...,
        deleted_column: bool = ...,
        row_offset: int = ...,
        row_limit: Optional[int] = ...,
        fixed_point: FixedPoint = ...,
    ) -> Tuple[pandas.DataFrame, FormMeta]: ...
    def iter_form(
        self,
        form: str,
        chunksize: int = ...,
        columns: Optional[Sequence[str]] = ...,
        records: Records = ...,
        deleted_column: bool = ...,
        row_offset: int = ...,
        row_limit: Optional[int] = ...,
        fixed_point: FixedPoint = ...,
    ) -> FormChunks: ...
    def close(self) -> None: ...
    def __enter__(self) -> Database: ...
    def __exit__(self, *exc: Any) -> None: ...

def open(folder: str, name_or_dictionary: Optional[str] = ..., code_page: Optional[int] = ...) -> Database: ...
