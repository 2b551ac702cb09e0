// What the SQL outputs share: column types from a column's field definition,
// quoted identifiers, unique column names, and the check that tells whether a
// decoded date is one the databases can hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "value.h"

// The declared SQLite type of a column: TEXT, INTEGER, NUMERIC, REAL, DATE,
// TIME, or none (empty) for a column that is not decoded.
std::string SqliteColumnType(const TColumnInfo& column);
// The PostgreSQL type of a column: varchar(n) by the stored size, smallint,
// integer, bigint, numeric(p, s) wide enough for every value of the stored
// form, double precision, date, time, text.
std::string PostgresColumnType(const TColumnInfo& column);

// `name` in double quotes, every double quote inside doubled, NUL bytes left out.
std::string QuoteIdentifier(std::string_view name);

// The names made unique without regard to the case of a-z: a name already
// taken (by an earlier one, or by one of `reserved`) gets "_2", "_3"... added.
// NUL bytes are left out, and a name left empty becomes "_column".
std::vector<std::string> UniqueNames(const std::vector<std::string>& names,
                                     const std::vector<std::string>& reserved = {});
