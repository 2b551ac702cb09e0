// The SQLite database: a temporary file, tables created and filled one
// transaction each, renamed into place at the end.
#include "export/formats/sqlitewriter.h"

#ifdef VELDRUNE_HAVE_SQLITE

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "common/errors.h"
#include "common/platform.h"
#include "export/formats/sqlrowencoders.h"
#include "export/formats/sqlschema.h"

bool SqliteAvailable() { return true; }

// The temporary file is created empty, exclusively, before SQLite opens it:
// SQLite itself would open an entry that someone put there first.
TSqliteWriter::TSqliteWriter(const std::string& path)
    : path_(path), temporary_(plat::CreateTemporaryBeside(path, true)) {
  const int opened = sqlite3_open_v2(plat::Utf8FileName(temporary_).c_str(), &db_,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
  try {
    if (opened != SQLITE_OK) Fail(opened, "Cannot create file");
    // The file becomes the output only whole, by its rename, and a failed run
    // removes it: no journal on disk is needed, nor a sync on the way (the
    // text outputs are not synced either). The journal in memory lets a table
    // that failed be rolled back; no other process is to read the file.
    Exec("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;");
  } catch (...) {
    Abandon();
    throw;
  }
}

TSqliteWriter::~TSqliteWriter() { Abandon(); }

std::string TSqliteWriter::ColumnType(const TColumnInfo& column) const { return SqliteColumnType(column); }

TSqlNaming TSqliteWriter::Naming() const {
  TSqlNaming naming;
  naming.ReservedTablePrefix = "sqlite_";
  return naming;
}

void TSqliteWriter::Fail(int code, const std::string& what) {
  std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  // The system's error counts only for an error of the file itself; SQLite
  // keeps the last one it met, which may belong to an earlier, handled call.
  const int primary = code & 0xFF;
  const bool fileError = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL ||
                         primary == SQLITE_READONLY || primary == SQLITE_PERM;
  int system = db_ != nullptr && fileError ? sqlite3_system_errno(db_) : 0;
  // SQLite asks errno only after the failed call, when it may have changed;
  // the file keeps the code of its failed write (EFBIG, EIO...).
  if (system == 0 && db_ != nullptr && fileError) {
    int last = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_LAST_ERRNO, &last) == SQLITE_OK) system = last;
  }
  throw EInOutError(system, path_, what + ": " + message);
}

void TSqliteWriter::Check(int code, const char* what) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) Fail(code, what);
}

void TSqliteWriter::Exec(const std::string& sql) {
  Check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), "Cannot write file");
}

void TSqliteWriter::BeginTable(const std::string& name, const std::vector<std::string>& columnNames,
                               const std::vector<std::string>& columnTypes) {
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
  Exec("BEGIN; " + create + ";");
  Check(sqlite3_prepare_v2(db_, insert.c_str(), static_cast<int>(insert.size()), &insert_, nullptr),
        "Cannot write file");
  columns_ = static_cast<int>(columnNames.size());
  // The same for kManyRows rows at once, within the parameters a statement may have.
  manyRows_ = std::min(kManyRows, sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1) / std::max(1, columns_));
  if (manyRows_ > 1) {
    const std::string row = insert.substr(insert.rfind(" VALUES (") + 8);
    std::string many = insert;
    for (int k = 1; k < manyRows_; ++k) many += ", " + row;
    Check(sqlite3_prepare_v2(db_, many.c_str(), static_cast<int>(many.size()), &insertMany_, nullptr),
          "Cannot write file");
  }
}

namespace {

// The next value of a packed row, of type T, at `p`; moves `p` past it.
template <typename T>
T TakePacked(const char*& p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  p += sizeof value;
  return value;
}

}  // namespace

// Binds the values of one packed row at `p` to `statement`'s parameters from
// `first` on; returns the address after the row.
const char* TSqliteWriter::BindRow(sqlite3_stmt* statement, int first, const char* p, const char* end) {
  for (int c = 0; c < columns_ && p < end; ++c) {
    int code = SQLITE_OK;
    const uint8_t tag = static_cast<uint8_t>(*p++);
    switch (tag) {
      case packedrow::kInteger:
        code = sqlite3_bind_int64(statement, first + c, TakePacked<int64_t>(p));
        break;
      case packedrow::kReal:
        code = sqlite3_bind_double(statement, first + c, TakePacked<double>(p));
        break;
      case packedrow::kText: {
        const uint32_t size = TakePacked<uint32_t>(p);
        // The bytes stay where they are until the row is inserted.
        code = sqlite3_bind_text(statement, first + c, p, static_cast<int>(size), SQLITE_STATIC);
        p += size;
        break;
      }
      default:
        code = sqlite3_bind_null(statement, first + c);
        break;
    }
    Check(code, "Cannot write file");
  }
  return p;
}

void TSqliteWriter::Rows(const char* bytes, size_t count, size_t rows) {
  const char* p = bytes;
  const char* const end = bytes + count;
  size_t r = 0;
  // Many rows to a statement while there are as many: one statement's work, not one a row.
  if (insertMany_ != nullptr) {
    for (; rows - r >= static_cast<size_t>(manyRows_); r += static_cast<size_t>(manyRows_)) {
      for (int k = 0; k < manyRows_; ++k) p = BindRow(insertMany_, 1 + k * columns_, p, end);
      Check(sqlite3_step(insertMany_), "Cannot write file");
      sqlite3_reset(insertMany_);
    }
  }
  for (; r < rows; ++r) {
    p = BindRow(insert_, 1, p, end);
    Check(sqlite3_step(insert_), "Cannot write file");
    sqlite3_reset(insert_);
  }
}

void TSqliteWriter::EndTable() {
  if (insert_ == nullptr) return;
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  sqlite3_finalize(insertMany_);
  insertMany_ = nullptr;
  Exec("COMMIT;");
}

bool TSqliteWriter::DropTable() noexcept {
  if (db_ == nullptr) return false;
  if (insert_ != nullptr) sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (insertMany_ != nullptr) sqlite3_finalize(insertMany_);
  insertMany_ = nullptr;
  // Outside a transaction (none was begun, or it ended) there is nothing to take back.
  if (sqlite3_get_autocommit(db_)) return true;
  return sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void TSqliteWriter::Finish() {
  EndTable();
  const int closed = sqlite3_close(db_);
  if (closed != SQLITE_OK) Fail(closed, "Cannot write file");
  db_ = nullptr;
  plat::ReplaceFile(temporary_, path_, true);
  temporary_.clear();
}

void TSqliteWriter::Abandon() noexcept {
  if (insert_ != nullptr) sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (insertMany_ != nullptr) sqlite3_finalize(insertMany_);
  insertMany_ = nullptr;
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  if (!temporary_.empty()) {
    plat::RemoveFile(temporary_, true);
    plat::RemoveFile(temporary_ + "-journal", true);
  }
  temporary_.clear();
}

#else  // no SQLite in this build

#include "common/errors.h"

bool SqliteAvailable() { return false; }

TSqliteWriter::TSqliteWriter(const std::string& path) : path_(path) {
  throw EInOutError(0, path, "SQLite output is not available in this build");
}
TSqliteWriter::~TSqliteWriter() = default;
std::string TSqliteWriter::ColumnType(const TColumnInfo&) const { return std::string(); }
TSqlNaming TSqliteWriter::Naming() const { return TSqlNaming(); }
void TSqliteWriter::BeginTable(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&) {}
void TSqliteWriter::Rows(const char*, size_t, size_t) {}
void TSqliteWriter::EndTable() {}
bool TSqliteWriter::DropTable() noexcept { return false; }
void TSqliteWriter::Finish() {}
void TSqliteWriter::Abandon() noexcept {}

#endif
