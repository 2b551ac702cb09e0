// The SQLite output: one database file, one table per form, rows inserted
// through one prepared statement in one transaction per table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sqlwriter.h"

struct sqlite3;
struct sqlite3_stmt;

// True when this build has the SQLite library (not so for Windows, where
// Debian packages no SQLite for MinGW).
bool SqliteAvailable();

// Writes the database under a temporary name beside `path` and renames it over
// `path` in Finish; Abandon (or destruction without Finish) removes it, so an
// older file of that name stays as it was and no partial database is left.
// Errors raise EInOutError naming the file, with SQLite's message.
class TSqliteWriter : public TSqlOutput {
 public:
  explicit TSqliteWriter(const std::string& path);
  ~TSqliteWriter() override;
  TSqliteWriter(const TSqliteWriter&) = delete;
  TSqliteWriter& operator=(const TSqliteWriter&) = delete;

  std::string ColumnType(const TColumnInfo& column) const override;
  std::string DeletedType() const override { return "INTEGER"; }
  bool KeepsDecimalDigits() const override { return false; }
  // SQLite keeps every name that starts with "sqlite_" (any case) for itself.
  TSqlNaming Naming() const override;

  // Creates the table (names UTF-8, quoted here; declared types as given, none
  // when empty), begins its transaction and prepares its insert statement.
  void BeginTable(const std::string& name, const std::vector<std::string>& columnNames,
                  const std::vector<std::string>& columnTypes) override;
  // The values of one row, in column order; EndRow inserts it.
  void Null() override;
  void Text(std::string_view stored, const TCodePageConverter& converter) override;
  void Decimal(std::string_view text) override;  // the nearest double
  void Integer(int64_t value) override;
  void Real(double value) override;
  void Date(int year, int month, int day) override;  // text yyyy-mm-dd
  void Time(int hour, int minute, int second) override;  // text hh:mm:ss
  void EndRow() override;
  // Commits the table's transaction.
  void EndTable() override;

  // Closes the database and renames it into place.
  void Finish() override;
  // Closes and removes the temporary file; never raises.
  void Abandon() noexcept override;

 private:
  [[noreturn]] void Fail(int code, const std::string& what);
  void Exec(const std::string& sql);
  void Check(int code, const char* what);
  // Texts of the row, bound when the row ends (the buffer may move before).
  void AddText(const char* utf8, size_t size);
  std::string path_;
  std::string temporary_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  int column_ = 0;
  std::string rowText_;  // the UTF-8 of the row's texts, one after the other
  struct Pending {
    int Column;
    size_t Begin, Size;
  };
  std::vector<Pending> pending_;
};
