// The PostgreSQL script: psql settings, one transaction, DROP / CREATE / COPY per table.
#include "export/formats/pgscriptwriter.h"

#include "common/platform.h"
#include "export/formats/sqlschema.h"

namespace {

// Stops psql at the first error even when the user leaves out -v ON_ERROR_STOP=1;
// the notices of DROP TABLE IF EXISTS on a first load are not shown.
const char kHeader[] =
    "-- PostgreSQL script written by Veldrune2009: load with psql -v ON_ERROR_STOP=1 -f <this file>\n"
    "\\set ON_ERROR_STOP on\n"
    "SET client_encoding = 'UTF8';\n"
    "SET client_min_messages = warning;\n"
    "BEGIN;\n";

// Rows are handed to the output file in pieces of about this size.
constexpr size_t kChunkBytes = 256 * 1024;

}  // namespace

TPostgresScriptWriter::TPostgresScriptWriter(const std::string& path) : path_(path) {
  out_ = std::make_unique<plat::OutputFile>(path, true, plat::OutputFile::Mode::WholeOrNothing);
  try {
    out_->Write(kHeader, sizeof kHeader - 1);
  } catch (...) {
    Abandon();
    throw;
  }
}

TPostgresScriptWriter::~TPostgresScriptWriter() { Abandon(); }

std::string TPostgresScriptWriter::ColumnType(const TColumnInfo& column) const { return PostgresColumnType(column); }

TSqlNaming TPostgresScriptWriter::Naming() const {
  TSqlNaming naming;
  // An unqualified "pg_class" names pg_catalog's table, whatever the script creates.
  naming.ReservedTablePrefix = "pg_";
  // oid is one only before PostgreSQL 12.
  naming.ReservedColumns = {"tableoid", "xmin", "cmin", "xmax", "cmax", "ctid", "oid"};
  naming.MaxNameBytes = 63;  // NAMEDATALEN - 1: longer names are cut by the server
  return naming;
}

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
  rows_.Clear();
}

void TPostgresScriptWriter::Rows(const char* bytes, size_t count, size_t /*rows*/) {
  if (!copying_) return;
  if (rows_.Size() == 0 && count >= kChunkBytes) {
    out_->Write(bytes, count);
    return;
  }
  rows_.Append(bytes, count);
  if (rows_.Size() >= kChunkBytes) {
    out_->Write(rows_.Data(), rows_.Size());
    rows_.Clear();
  }
}

void TPostgresScriptWriter::EndTable() {
  out_->Write(rows_.Data(), rows_.Size());
  rows_.Clear();
  if (inTable_ && copying_) out_->Write("\\.\n", 3);
  inTable_ = false;
  copying_ = false;
}

void TPostgresScriptWriter::Finish() {
  EndTable();
  out_->Write("\nCOMMIT;\n", 9);
  out_->Commit();
  out_.reset();
}

void TPostgresScriptWriter::Abandon() noexcept {
  if (out_) out_->Discard();
  out_.reset();
}
