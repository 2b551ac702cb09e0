// The rules of a run's options and the writer they ask for, in one place: the
// console, both desktop windows and the export run ask here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "export/core/exportoptions.h"
#include "export/core/writer.h"

class TRunWriter;
class TSqlWriter;

// True when the delimited text of `options` is the lossless text (a new
// output key set: Encoding, Quoting, ISO dates or the deleted column); false
// for the original's text, byte for byte as it always was.
bool IsLosslessText(const ExportOptions& options);

// What makes a set of options unusable.
enum class TOptionProblem : uint8_t {
  None,
  DelimiterBreaksQuoting,  // the lossless text with a double quote, CR or LF as delimiter
  DelimiterNotAscii,       // UTF-8 text with a delimiter above 127
};
// The first problem of `options`, None when they can be used. The SQL outputs
// and the workbook use no delimiter.
TOptionProblem CheckOptions(const ExportOptions& options);

// The delimited text writer of `options`: the original's (byte for byte as it
// always was) when IsLosslessText is false, else the lossless text writer
// (UTF-8, RFC 4180 quoting, ISO dates, the deleted column, as set).
std::unique_ptr<TWriter> MakeTextWriter(const ExportOptions& options);
// The run's one writer of `options.Format` (SQLite, PostgreSQL or the
// workbook) writing to `path`; raises EInOutError when its temporary file
// cannot be created.
std::unique_ptr<TRunWriter> MakeRunWriter(const ExportOptions& options, const std::string& path);
// The SQL writer of `format` (SQLite or PostgreSQL) writing to `path`; raises
// EInOutError when its temporary file cannot be created.
std::unique_ptr<TSqlWriter> MakeSqlWriter(TOutputFormat format, const std::string& path);
