// The optional script keys of lossless output: [Database] CodePage, [Output]
// Encoding, Quoting, Dates=ISO and DeletedColumn; and [Output] Format (CSV,
// SQLite or PostgreSQL). Absent keys change nothing.
#pragma once

#include <string>
#include <vector>

#include "export/core/exportoptions.h"

class TIniFile;

struct TOutputKeys {
  int CodePage = 0;  // 0: not given
  bool EncodingGiven = false;
  TEncoding Encoding = TEncoding::Stored;
  bool QuotingGiven = false;
  TQuoting Quoting = TQuoting::Original;
  bool IsoDates = false;
  bool DeletedColumnGiven = false;
  bool DeletedColumn = false;
  bool FormatGiven = false;
  TOutputFormat Format = TOutputFormat::Csv;

  // True when the script's names are UTF-8, matched against the stored names
  // converted from the code page: with Encoding, and with an SQL format.
  bool NamesAreUtf8() const { return EncodingGiven || Format != TOutputFormat::Csv; }
  // True when a key that changes the text output is present.
  bool ChangesOutput() const { return EncodingGiven || QuotingGiven || IsoDates || DeletedColumnGiven; }
};

// True when a Dates value is the word ISO (any letter case).
bool IsIsoDates(const std::string& datesValue);

// Reads the keys of `script`, checking them and `delimiter` against them.
// `lines` receives the log lines of the keys present, in the order of the
// keys; `errors` one line per refused value. False when a value is refused.
bool ReadOutputKeys(const TIniFile& script, char delimiter, TOutputKeys& keys, std::vector<std::string>& lines,
                    std::vector<std::string>& errors);

// Sets the export options from the keys.
void ApplyOutputKeys(const TOutputKeys& keys, ExportOptions& options);
