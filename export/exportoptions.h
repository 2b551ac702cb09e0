// The settings a front end fills once and passes to every export of a run.
#pragma once

#include <functional>
#include <string>

enum class TNullNumber { Zero, Blank };

struct ExportOptions {
  std::string OutputFolder;
  std::string FileType = "csv";
  char StoredDateOrder = 'B';  // 'B' day/month/year, 'A' month/day/year, 'M' year/month/day
  char OutputDates = 'B';
  char Delimiter = ',';
  std::string TextQualifier = "\"";  // no or one character
  TNullNumber NullNumber = TNullNumber::Zero;
  // Called between blocks of records with the records read so far and the
  // form's record count; returning false cancels the export after that block.
  // Empty: no calls.
  std::function<bool(long long recordsRead, long long recordCount)> Progress;
};
