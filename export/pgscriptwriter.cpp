// The PostgreSQL script: psql settings, one transaction, DROP / CREATE / COPY per table.
#include "export/pgscriptwriter.h"

#include <charconv>
#include <cstring>

#include "export/numberformat.h"
#include "common/platform.h"
#include "export/sqlschema.h"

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

namespace {

class TCopyRowEncoder final : public TSqlRowEncoder {
 public:
  void Null(TTextBuffer& out) override {
    char* p = Room(out, 2);
    p[0] = '\\';
    p[1] = 'N';
    out.CommitTo(p + 2);
  }
  void Text(TTextBuffer& out, std::string_view stored, const TCodePageConverter& converter) override {
    // Each stored byte gives at most three bytes of UTF-8, or two of an escape.
    // PostgreSQL's text holds no NUL: a text ends at its first, as a stored text does
    // (only a choice text of a damaged definition can hold one).
    stored = stored.substr(0, stored.find('\0'));
    char* p = Room(out, stored.size() * TCodePageConverter::kMaxBytesPerChar);
    for (const char c : stored) {
      const auto b = static_cast<uint8_t>(c);
      if (b >= 0x80) {
        const std::string_view utf8 = converter.Of(b);
        std::memcpy(p, utf8.data(), utf8.size());
        p += utf8.size();
        continue;
      }
      const char escape = c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : 0;
      if (escape != 0) {
        *p++ = '\\';
        *p++ = escape;
      } else {
        *p++ = c;
      }
    }
    out.CommitTo(p);
  }
  void Integer(TTextBuffer& out, int64_t value) override {
    char* p = Room(out, 32);
    *p = '-';
    p += value < 0 ? 1 : 0;
    out.CommitTo(digits::Put64(p, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value)));
  }
  void Real(TTextBuffer& out, double value) override {
    char* p = Room(out, 32);
    out.CommitTo(std::to_chars(p, p + 32, value).ptr);
  }
  void Decimal(TTextBuffer& out, std::string_view text) override {
    char* p = Room(out, text.size());
    std::memcpy(p, text.data(), text.size());
    out.CommitTo(p + text.size());
  }
  void Date(TTextBuffer& out, int year, int month, int day) override {
    char* p = Room(out, 10);
    digits::PutIsoDate(p, year, month, day);
    out.CommitTo(p + 10);
  }
  void Time(TTextBuffer& out, int hour, int minute, int second) override {
    char* p = Room(out, 8);
    digits::PutIsoTime(p, hour, minute, second);
    out.CommitTo(p + 8);
  }
  void EndRow(TTextBuffer& out) override {
    out.Append('\n');
    firstValue_ = true;
  }

 private:
  // Room for `count` more bytes of the row, after the tab that separates values.
  char* Room(TTextBuffer& out, size_t count) {
    char* p = out.Reserve(count + 1);
    if (!firstValue_) *p++ = '\t';
    firstValue_ = false;
    return p;
  }
  bool firstValue_ = true;
};

}  // namespace

std::unique_ptr<TSqlRowEncoder> TPostgresScriptWriter::MakeEncoder() const {
  return std::make_unique<TCopyRowEncoder>();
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
