// The SQLite output: one database file, one table per form, rows inserted
// through one prepared statement in one transaction per table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/formats/sqlwriter.h"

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
  // Rows packed for insertion (TPackedRowEncoder); Rows binds them where
  // they lie and inserts each row.
  TSqlRowEncoding RowEncoding() const override { return TSqlRowEncoding::Packed; }
  void Rows(const char* bytes, size_t count, size_t rows) override;
  // Commits the table's transaction.
  void EndTable() override;
  // Rolls the table's transaction back: the file is as before the table began.
  bool DropTable() noexcept override;

  // Closes the database and renames it into place.
  void Finish() override;
  // Closes and removes the temporary file; never raises.
  void Abandon() noexcept override;

 private:
  [[noreturn]] void Fail(int code, const std::string& what);
  void Exec(const std::string& sql);
  void Check(int code, const char* what);
  std::string path_;
  std::string temporary_;
  sqlite3* db_ = nullptr;
  const char* BindRow(sqlite3_stmt* statement, int first, const char* p, const char* end);
  static constexpr int kManyRows = 32;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* insertMany_ = nullptr;  // manyRows_ rows at once, when more than one
  int manyRows_ = 0;
  int columns_ = 0;  // values in a row of the table begun last
};
