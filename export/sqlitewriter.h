// The SQLite output: one database file, one table per form, rows inserted
// through one prepared statement in one transaction per table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// True when this build has the SQLite library (not so for Windows, where
// Debian packages no SQLite for MinGW).
bool SqliteAvailable();

// Writes the database under a temporary name beside `path` and renames it over
// `path` in Finish; Abandon (or destruction without Finish) removes it, so an
// older file of that name stays as it was and no partial database is left.
// Errors raise EInOutError naming the file, with SQLite's message.
class TSqliteWriter {
 public:
  explicit TSqliteWriter(const std::string& path);
  ~TSqliteWriter();
  TSqliteWriter(const TSqliteWriter&) = delete;
  TSqliteWriter& operator=(const TSqliteWriter&) = delete;

  // Creates the table (names UTF-8, quoted here; declared types as given, none
  // when empty), begins its transaction and prepares its insert statement.
  void BeginTable(const std::string& name, const std::vector<std::string>& columnNames,
                  const std::vector<std::string>& columnTypes);
  // The values of one row, in column order; EndRow inserts it.
  void Null();
  void Text(std::string_view utf8);  // the bytes must stay unchanged until EndRow
  void Integer(int64_t value);
  void Real(double value);
  void Date(int year, int month, int day);  // text yyyy-mm-dd
  void Time(int hour, int minute, int second);  // text hh:mm:ss
  void EndRow();
  // Commits the table's transaction.
  void EndTable();

  // Closes the database and renames it into place.
  void Finish();
  // Closes and removes the temporary file; never raises.
  void Abandon();

  const std::string& Path() const { return path_; }

 private:
  [[noreturn]] void Fail(int code, const std::string& what);
  void Exec(const std::string& sql);
  void Check(int code, const char* what);
  void BindText(const char* text, int size, bool copy);
  std::string path_;
  std::string temporary_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  int column_ = 0;
};
