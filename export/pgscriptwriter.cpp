// The PostgreSQL script: psql settings, one transaction, DROP / CREATE / COPY per table.
#include "pgscriptwriter.h"

#include <charconv>

#include "filereplace.h"
#include "platform.h"
#include "sqlschema.h"

namespace {

// Stops psql at the first error even when the user leaves out -v ON_ERROR_STOP=1;
// the notices of DROP TABLE IF EXISTS on a first load are not shown.
const char kHeader[] =
    "-- PostgreSQL script written by Veldrune2009: load with psql -v ON_ERROR_STOP=1 -f <this file>\n"
    "\\set ON_ERROR_STOP on\n"
    "SET client_encoding = 'UTF8';\n"
    "SET client_min_messages = warning;\n"
    "BEGIN;\n";

void PutTwo(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

TPostgresScriptWriter::TPostgresScriptWriter(const std::string& path)
    : path_(path), temporary_(TemporaryNameBeside(path)) {
  out_ = std::make_unique<plat::OutputFile>(temporary_);
  try {
    out_->Write(kHeader, sizeof kHeader - 1);
  } catch (...) {
    Abandon();
    throw;
  }
}

TPostgresScriptWriter::~TPostgresScriptWriter() { Abandon(); }

std::string TPostgresScriptWriter::ColumnType(const TColumnInfo& column) const { return PostgresColumnType(column); }

void TPostgresScriptWriter::BeginTable(const std::string& name, const std::vector<std::string>& columnNames,
                                       const std::vector<std::string>& columnTypes) {
  const std::string table = QuoteIdentifier(name);
  std::string text = "\nDROP TABLE IF EXISTS " + table + ";\nCREATE TABLE " + table + " (";
  std::string list;
  for (size_t i = 0; i < columnNames.size(); ++i) {
    text += i == 0 ? "\n  " : ",\n  ";
    text += QuoteIdentifier(columnNames[i]) + " " + columnTypes[i];
    list += (i == 0 ? "" : ", ") + QuoteIdentifier(columnNames[i]);
  }
  text += columnNames.empty() ? ");\n" : "\n);\n";
  // A table without columns has no rows to copy.
  copying_ = !columnNames.empty();
  if (copying_) text += "COPY " + table + " (" + list + ") FROM stdin;\n";
  out_->Write(text);
  inTable_ = true;
  firstValue_ = true;
  line_.clear();
}

void TPostgresScriptWriter::Separate() {
  if (!firstValue_) line_ += '\t';
  firstValue_ = false;
}

void TPostgresScriptWriter::Null() {
  Separate();
  line_ += "\\N";
}

void TPostgresScriptWriter::Text(std::string_view utf8) {
  Separate();
  AppendCopyText(line_, utf8);
}

void TPostgresScriptWriter::Integer(int64_t value) {
  Separate();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  line_.append(buf, r.ptr);
}

void TPostgresScriptWriter::Real(double value) {
  Separate();
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  line_.append(buf, r.ptr);
}

void TPostgresScriptWriter::Decimal(std::string_view text, double) {
  Separate();
  line_ += text;
}

void TPostgresScriptWriter::Date(int year, int month, int day) {
  Separate();
  char buf[8];
  const auto r = std::to_chars(buf, buf + sizeof buf, 10000 + year);  // four digits with leading zeros
  line_.append(buf + 1, r.ptr);
  line_ += '-';
  PutTwo(line_, month);
  line_ += '-';
  PutTwo(line_, day);
}

void TPostgresScriptWriter::Time(int hour, int minute, int second) {
  Separate();
  PutTwo(line_, hour);
  line_ += ':';
  PutTwo(line_, minute);
  line_ += ':';
  PutTwo(line_, second);
}

void TPostgresScriptWriter::EndRow() {
  line_ += '\n';
  if (copying_) out_->Write(line_);
  line_.clear();
  firstValue_ = true;
}

void TPostgresScriptWriter::EndTable() {
  if (inTable_ && copying_) out_->Write("\\.\n", 3);
  inTable_ = false;
  copying_ = false;
}

void TPostgresScriptWriter::Finish() {
  EndTable();
  out_->Write("\nCOMMIT;\n", 9);
  out_->Close();
  out_.reset();
  ReplaceFile(temporary_, path_);
  temporary_.clear();
}

void TPostgresScriptWriter::Abandon() noexcept {
  if (out_) {
    try {
      out_->Close();
    } catch (...) {
      // The file goes anyway.
    }
    out_.reset();
  }
  if (!temporary_.empty()) RemoveFileQuietly(temporary_);
  temporary_.clear();
}
