// The SQLite database: a temporary file, tables created and filled one
// transaction each, renamed into place at the end.
#include "sqlitewriter.h"

#ifdef VELDRUNE_HAVE_SQLITE

#include <sqlite3.h>

#include <charconv>

#include "errors.h"
#include "numberformat.h"
#include "platform.h"
#include "sqlschema.h"

bool SqliteAvailable() { return true; }

// The temporary file is created empty, exclusively, before SQLite opens it:
// SQLite itself would open an entry that someone put there first.
TSqliteWriter::TSqliteWriter(const std::string& path)
    : path_(path), temporary_(plat::CreateTemporaryBeside(path, true)) {
  // Without SQLITE_OPEN_CREATE the open fails unless the file already exists, so SQLite only ever
  // opens the empty file made just above; SQLITE_OPEN_NOFOLLOW also refuses a symbolic link at
  // that path.
  const int opened = sqlite3_open_v2(temporary_.c_str(), &db_,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
  // The destructor does not run when a constructor throws, so Abandon here closes any handle
  // sqlite3_open_v2 left and removes the temporary file.
  try {
    if (opened != SQLITE_OK) Fail(opened, "Cannot create file");
    // The file becomes the output only whole, by its rename: no journal on disk
    // is needed, and one sync per table is enough.
    Exec("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -2048;");
  } catch (...) {
    Abandon();
    throw;
  }
}

// After Finish, db_ is null and temporary_ is empty, so this does nothing; otherwise it removes
// the unfinished database.
TSqliteWriter::~TSqliteWriter() { Abandon(); }

std::string TSqliteWriter::ColumnType(const TColumnInfo& column) const { return SqliteColumnType(column); }

TSqlNaming TSqliteWriter::Naming() const {
  TSqlNaming naming;
  naming.ReservedTablePrefix = "sqlite_";
  return naming;
}

// The text is parsed to the nearest double and bound as a REAL, e.g. "1234.5600" becomes 1234.56.
void TSqliteWriter::Decimal(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  Real(value);
}

void TSqliteWriter::Fail(int code, const std::string& what) {
  // While a handle is open, its message describes the latest error; before that, only the code can
  // be described.
  std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  // The system's error counts only for an error of the file itself; SQLite
  // keeps the last one it met, which may belong to an earlier, handled call.
  const int primary = code & 0xFF;
  const bool fileError = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL ||
                         primary == SQLITE_READONLY || primary == SQLITE_PERM;
  const int system = db_ != nullptr && fileError ? sqlite3_system_errno(db_) : 0;
  throw EInOutError(system, path_, what + ": " + message);
}

void TSqliteWriter::Check(int code, const char* what) {
  // sqlite3_step reports success as SQLITE_DONE or SQLITE_ROW, so one check serves every call.
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) Fail(code, what);
}

void TSqliteWriter::Exec(const std::string& sql) {
  Check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), "Cannot write file");
}

void TSqliteWriter::BeginTable(const std::string& name, const std::vector<std::string>& columnNames,
                               const std::vector<std::string>& columnTypes) {
  // E.g. columns a and b with types TEXT and "" give CREATE TABLE "t" ("a" TEXT, "b") and INSERT
  // INTO "t" VALUES (?, ?); columnTypes needs an entry for each name.
  const std::string table = QuoteIdentifier(name);
  std::string create = "CREATE TABLE " + table + " (";
  std::string insert = "INSERT INTO " + table + " VALUES (";
  for (size_t i = 0; i < columnNames.size(); ++i) {
    create += (i == 0 ? "" : ", ") + QuoteIdentifier(columnNames[i]);
    if (!columnTypes[i].empty()) create += " " + columnTypes[i];
    insert += i == 0 ? "?" : ", ?";
  }
  create += ")";
  insert += ")";
  // The transaction opened here stays open until EndTable's COMMIT, so the table and all its rows
  // are committed together.
  Exec("BEGIN; " + create + ";");
  // The statement names the table, so it can only be prepared after the CREATE; a non-null insert_
  // marks a table as open.
  Check(sqlite3_prepare_v2(db_, insert.c_str(), static_cast<int>(insert.size()), &insert_, nullptr),
        "Cannot write file");
  // Parameters are numbered from 1, and each value raises column_ before binding.
  column_ = 0;
}

void TSqliteWriter::Null() { Check(sqlite3_bind_null(insert_, ++column_), "Cannot write file"); }

void TSqliteWriter::AddText(const char* utf8, size_t size) {
  // Binding waits until EndRow: appending more text may reallocate rowText_ and move the bytes of
  // earlier texts.
  pending_.push_back(Pending{++column_, rowText_.size(), size});
  rowText_.append(utf8, size);
}

void TSqliteWriter::Text(std::string_view stored, const TCodePageConverter& converter) {
  pending_.push_back(Pending{++column_, rowText_.size(), 0});
  converter.Append(rowText_, stored);
  // The converted length is known only after Append, so Size is the growth of rowText_.
  pending_.back().Size = rowText_.size() - pending_.back().Begin;
}

void TSqliteWriter::Integer(int64_t value) {
  Check(sqlite3_bind_int64(insert_, ++column_, value), "Cannot write file");
}

void TSqliteWriter::Real(double value) { Check(sqlite3_bind_double(insert_, ++column_, value), "Cannot write file"); }

void TSqliteWriter::Date(int year, int month, int day) {
  char text[10];
  digits::PutIsoDate(text, year, month, day);
  // The buffer holds exactly the ten characters with no terminator, and all ten are passed.
  AddText(text, sizeof text);
}

void TSqliteWriter::Time(int hour, int minute, int second) {
  char text[8];
  digits::PutIsoTime(text, hour, minute, second);
  AddText(text, sizeof text);
}

void TSqliteWriter::EndRow() {
  for (const Pending& t : pending_) {
    // SQLITE_STATIC is enough because rowText_ stays unchanged until after the step below.
    Check(sqlite3_bind_text(insert_, t.Column, rowText_.data() + t.Begin, static_cast<int>(t.Size), SQLITE_STATIC),
          "Cannot write file");
  }
  Check(sqlite3_step(insert_), "Cannot write file");
  // The reset lets the statement run for the next row.
  sqlite3_reset(insert_);
  column_ = 0;
  pending_.clear();
  rowText_.clear();
}

void TSqliteWriter::EndTable() {
  // With no table open, this does nothing, so Finish may call it whether or not a table is still
  // open.
  if (insert_ == nullptr) return;
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  Exec("COMMIT;");
}

void TSqliteWriter::Finish() {
  EndTable();
  const int closed = sqlite3_close(db_);
  // If the close fails, db_ stays set, and Abandon later closes it with sqlite3_close_v2 and
  // removes the file.
  if (closed != SQLITE_OK) Fail(closed, "Cannot write file");
  db_ = nullptr;
  // The rename comes only after the close, so the file is complete when it takes the name.
  plat::ReplaceFile(temporary_, path_, true);
  // With the name cleared, a later Abandon leaves the renamed output alone.
  temporary_.clear();
}

void TSqliteWriter::Abandon() noexcept {
  if (insert_ != nullptr) sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  if (!temporary_.empty()) {
    plat::RemoveFile(temporary_, true);
    // This also removes the rollback journal SQLite names after the database file, should one be
    // on disk.
    plat::RemoveFile(temporary_ + "-journal", true);
  }
  temporary_.clear();
}

#else  // no SQLite in this build

#include "errors.h"

bool SqliteAvailable() { return false; }

// Because this always throws, no object is ever built, and the empty members below are never
// called.
TSqliteWriter::TSqliteWriter(const std::string& path) : path_(path) {
  throw EInOutError(0, path, "SQLite output is not available in this build");
}
TSqliteWriter::~TSqliteWriter() = default;
std::string TSqliteWriter::ColumnType(const TColumnInfo&) const { return std::string(); }
TSqlNaming TSqliteWriter::Naming() const { return TSqlNaming(); }
void TSqliteWriter::Decimal(std::string_view) {}
void TSqliteWriter::BeginTable(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&) {}
void TSqliteWriter::Null() {}
void TSqliteWriter::Text(std::string_view, const TCodePageConverter&) {}
void TSqliteWriter::Integer(int64_t) {}
void TSqliteWriter::Real(double) {}
void TSqliteWriter::Date(int, int, int) {}
void TSqliteWriter::Time(int, int, int) {}
void TSqliteWriter::EndRow() {}
void TSqliteWriter::EndTable() {}
void TSqliteWriter::Finish() {}
void TSqliteWriter::Abandon() noexcept {}

#endif
