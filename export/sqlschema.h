// What the SQL outputs share: column types from a column's field definition,
// quoted identifiers, unique column names, COPY text escapes and the checks
// that tell whether a decoded date or time is one the databases can hold.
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

// `name` in double quotes, every double quote inside doubled.
std::string QuoteIdentifier(std::string_view name);

// The names made unique without regard to the case of a-z: a name already
// taken (by an earlier one, or by one of `reserved`) gets "_2", "_3"... added.
std::vector<std::string> UniqueNames(const std::vector<std::string>& names,
                                     const std::vector<std::string>& reserved = {});

// Appends `text` with the escapes of COPY's text format: backslash, tab, CR and LF.
void AppendCopyText(std::string& out, std::string_view text);

// True for a day of the Gregorian calendar in the years 1 to 9999.
bool IsRealDay(int year, int month, int day);
// The time of six stored characters hhmmss when they are digits naming a
// time from 00:00:00 to 23:59:59; false otherwise.
bool ReadStoredTime(const uint8_t* stored, int& hour, int& minute, int& second);
