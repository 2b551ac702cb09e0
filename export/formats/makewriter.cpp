// The rules of a run's options and the writer they ask for.
#include "export/formats/makewriter.h"

#include "export/formats/losslesswriter.h"
#include "export/formats/originalwriter.h"
#include "export/formats/pgscriptwriter.h"
#include "export/formats/sqlitewriter.h"
#include "export/formats/sqlwriter.h"
#include "export/formats/xlsxwriter.h"

// Any one of Encoding not Stored, Quoting not Original, ISO dates or the deleted column is enough
// to switch to the lossless text.
bool IsLosslessText(const ExportOptions& options) {
  return options.Encoding != TEncoding::Stored || options.Quoting != TQuoting::Original || options.IsoDates ||
         options.DeletedColumn;
}

TOptionProblem CheckOptions(const ExportOptions& options) {
  if (options.Format != TOutputFormat::Csv) return TOptionProblem::None;
  // The cast to unsigned char makes a byte such as 0xA7 compare as 167 rather than as a negative
  // value, so the test above 127 catches it.
  const auto d = static_cast<unsigned char>(options.Delimiter);
  if (IsLosslessText(options) && (d == '"' || d == '\r' || d == '\n')) return TOptionProblem::DelimiterBreaksQuoting;
  if (options.Encoding != TEncoding::Stored && d > 127) return TOptionProblem::DelimiterNotAscii;
  return TOptionProblem::None;
}

std::unique_ptr<TWriter> MakeTextWriter(const ExportOptions& options) {
  if (IsLosslessText(options)) return std::make_unique<TLosslessTextWriter>(options);
  return std::make_unique<TOriginalTextWriter>(options);
}

std::unique_ptr<TRunWriter> MakeRunWriter(const ExportOptions& options, const std::string& path) {
  // Only Xlsx gets the workbook; every other format goes on to MakeSqlWriter.
  if (options.Format == TOutputFormat::Xlsx) return std::make_unique<TXlsxWriter>(path);
  return MakeSqlWriter(options.Format, path);
}

std::unique_ptr<TSqlWriter> MakeSqlWriter(TOutputFormat format, const std::string& path) {
  std::unique_ptr<TSqlOutput> output;
  if (format == TOutputFormat::SQLite) {
    output = std::make_unique<TSqliteWriter>(path);
  } else {
    // Any format other than SQLite gets the PostgreSQL script.
    output = std::make_unique<TPostgresScriptWriter>(path);
  }
  // The chosen output is moved into the TSqlWriter, which owns it from then on.
  return std::make_unique<TSqlWriter>(std::move(output));
}
