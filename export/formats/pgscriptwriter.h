// The PostgreSQL script output: one script that psql loads in one transaction,
// a CREATE TABLE per form and its rows in COPY's text format.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/formats/sqlwriter.h"
#include "export/core/textbuffer.h"

namespace plat {
class OutputFile;
}

// Writes the script under a temporary name beside `path` and renames it over
// `path` in Finish; Abandon (or destruction without Finish) removes it, so an
// older script of that name stays as it was. Errors of writing raise EInOutError.
//
// A second load of the same script gives the same tables: each table is
// dropped (when it exists) and created again inside the one transaction. A
// table that something else depends on (a view, a foreign key) makes the load
// fail, and then nothing is changed.
class TPostgresScriptWriter : public TSqlOutput {
 public:
  explicit TPostgresScriptWriter(const std::string& path);
  ~TPostgresScriptWriter() override;
  TPostgresScriptWriter(const TPostgresScriptWriter&) = delete;
  TPostgresScriptWriter& operator=(const TPostgresScriptWriter&) = delete;

  std::string ColumnType(const TColumnInfo& column) const override;
  std::string DeletedType() const override { return "smallint"; }
  bool KeepsDecimalDigits() const override { return true; }
  // PostgreSQL looks in pg_catalog first, where every table starts with "pg_";
  // the system columns (xmin, ctid...) are no column's names; a name is cut
  // at 63 bytes.
  TSqlNaming Naming() const override;

  // Starts a table: DROP, CREATE with `columns` (names and PostgreSQL types,
  // all UTF-8) and the COPY line. Names are quoted here.
  void BeginTable(const std::string& name, const std::vector<std::string>& columnNames,
                  const std::vector<std::string>& columnTypes) override;
  // Rows in COPY's text format (TCopyRowEncoder; numeric keeps every digit
  // of a decimal).
  TSqlRowEncoding RowEncoding() const override { return TSqlRowEncoding::CopyText; }
  void Rows(const char* bytes, size_t count, size_t rows) override;
  // Ends the COPY of the table.
  void EndTable() override;

  // COMMIT, close, rename into place.
  void Finish() override;
  // Closes and removes the temporary file; never raises.
  void Abandon() noexcept override;

 private:
  std::string path_;
  std::unique_ptr<plat::OutputFile> out_;  // under a temporary name until Finish
  TTextBuffer rows_;  // whole rows, handed to the file in pieces
  bool inTable_ = false;
  bool copying_ = false;
};
