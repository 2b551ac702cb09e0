// What the SQL outputs share: column types from a column's field definition,
// quoted identifiers, unique column names, and the check that tells whether a
// decoded date is one the databases can hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "export/core/value.h"

// The declared SQLite type of a column: TEXT, INTEGER, NUMERIC, REAL, DATE,
// TIME, or none (empty) for a column that is not decoded.
std::string SqliteColumnType(const TColumnInfo& column);
// The PostgreSQL type of a column: varchar(n) by the stored size, smallint,
// integer, bigint, numeric(p, s) wide enough for every value of the stored
// form, double precision, date, time, text.
std::string PostgresColumnType(const TColumnInfo& column);

// `name` in double quotes, every double quote inside doubled, NUL bytes left out.
std::string QuoteIdentifier(std::string_view name);

// What the names of an SQL output must keep clear of.
struct TSqlNaming {
  // A table name that starts with this, in any case of a-z, is kept by the
  // database for itself ("sqlite_", "pg_"); empty: none.
  std::string ReservedTablePrefix;
  // Column names the database keeps for itself (compared without the case of a-z).
  std::vector<std::string> ReservedColumns;
  // The longest name the database keeps whole, in bytes; 0: no limit.
  size_t MaxNameBytes = 0;
};

// `name` (UTF-8) cut to at most `maxBytes` bytes at the start of a character;
// unchanged when `maxBytes` is 0.
std::string CutName(const std::string& name, size_t maxBytes);

// The names made unique without regard to the case of a-z: a name already
// taken (by an earlier one, or by one of `reserved`) gets "_2", "_3"... added.
// NUL bytes are left out, and a name left empty becomes "_column". With
// `maxBytes`, a name is cut to that length, before its "_2" when it has one.
std::vector<std::string> UniqueNames(const std::vector<std::string>& names,
                                     const std::vector<std::string>& reserved = {}, size_t maxBytes = 0);

// The headings of a text file or a sheet made unique as UniqueNames makes
// names unique (a-z compared without case, "_2", "_3"... added, `reserved`
// taken first), but otherwise as given: NUL bytes and empty names stay.
std::vector<std::string> UniqueHeadings(const std::vector<std::string>& names,
                                        const std::vector<std::string>& reserved = {});

// The table name for a form named `name` (UTF-8) that the database accepts:
// NUL bytes left out ("_table" when nothing is left), "_" put before a name
// that starts with the reserved prefix, cut to the longest name, and "_2",
// "_3"... added when `taken` (names upper-cased in a-z) holds it already.
std::string UniqueTableName(const std::string& name, const TSqlNaming& naming,
                            const std::unordered_set<std::string>& taken);
