// The settings a front end fills once and passes to every export of a run.
#pragma once

#include <functional>
#include <string>

enum class TNullNumber { Zero, Blank };
// How text reaches the output: the stored bytes unchanged (the original), or
// converted from the database's code page to UTF-8, with or without a byte order mark.
enum class TEncoding { Stored, Utf8, Utf8Bom };
// How values and heading names are quoted: as the original (text values in
// double quotes, nothing escaped) or as RFC 4180 says.
enum class TQuoting { Original, Rfc4180 };
// What the run writes: delimited text files (the original), one SQLite
// database, one PostgreSQL script, or one Excel workbook.
enum class TOutputFormat { Csv, SQLite, PostgreSQL, Xlsx };

struct ExportOptions {
  std::string OutputFolder;
  std::string FileType = "csv";
  char StoredDateOrder = 'B';  // 'B' day/month/year, 'A' month/day/year, 'M' year/month/day
  char OutputDates = 'B';
  char Delimiter = ',';
  std::string TextQualifier = "\"";  // no or one character
  TNullNumber NullNumber = TNullNumber::Zero;
  // The code page of the database's text; 0: 437 for 4.x and 5.x databases, 1252 for DfW and later.
  int CodePage = 0;
  TEncoding Encoding = TEncoding::Stored;
  TQuoting Quoting = TQuoting::Original;
  bool IsoDates = false;       // every date yyyy-mm-dd, whatever OutputDates says
  bool DeletedColumn = false;  // a last column "_deleted": 1 for a deleted record, 0 for a live one
  TOutputFormat Format = TOutputFormat::Csv;
  // Output files named by PortableName (a name any file system takes) instead
  // of the table name without '/' and '\'.
  bool PortableNames = false;
  // Called between blocks of records with the records read so far and the
  // form's record count; returning false cancels the export after that block.
  // Empty: no calls.
  std::function<bool(long long recordsRead, long long recordCount)> Progress;
};
