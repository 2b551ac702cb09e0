// The PostgreSQL script output: one script that psql loads in one transaction,
// a CREATE TABLE per form and its rows in COPY's text format.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
class TPostgresScriptWriter {
 public:
  explicit TPostgresScriptWriter(const std::string& path);
  ~TPostgresScriptWriter();
  TPostgresScriptWriter(const TPostgresScriptWriter&) = delete;
  TPostgresScriptWriter& operator=(const TPostgresScriptWriter&) = delete;

  // Starts a table: DROP, CREATE with `columns` (names and PostgreSQL types,
  // all UTF-8) and the COPY line. Names are quoted here.
  void BeginTable(const std::string& name, const std::vector<std::string>& columnNames,
                  const std::vector<std::string>& columnTypes);
  // The values of one row, in column order; EndRow after the last.
  void Null();
  void Text(std::string_view utf8);  // escaped for COPY
  void Integer(int64_t value);
  void Real(double value);           // finite; the shortest text that reads back as `value`
  void Decimal(std::string_view text);  // a number text PostgreSQL reads: digits, '.', 'E'
  void Date(int year, int month, int day);
  void Time(int hour, int minute, int second);
  void EndRow();
  // Ends the COPY of the table.
  void EndTable();

  // COMMIT, close, rename into place.
  void Finish();
  // Closes and removes the temporary file; never raises.
  void Abandon();

  const std::string& Path() const { return path_; }

 private:
  void Separate();
  std::string path_;
  std::string temporary_;
  std::unique_ptr<plat::OutputFile> out_;
  std::string line_;
  bool firstValue_ = true;
  bool inTable_ = false;
  bool copying_ = false;
};
