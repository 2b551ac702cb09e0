// The optional script keys of lossless output, read, checked and echoed.
#include "console/outputkeys.h"

#include "common/codepage.h"
#include "export/formats/makewriter.h"
#include "export/formats/sqlwriter.h"
#include "common/genutils.h"
#include "common/inifile.h"

namespace {

// A key that no script line can hold: tells an absent key from a present one.
const char kAbsent[] = "\n";

// The default is a text no script line can hold, so getting it back means the key is missing. An
// empty value still counts as present, and `value` receives the read text either way.
bool Present(const TIniFile& script, const char* section, const char* key, std::string& value) {
  value = script.ReadString(section, key, kAbsent);
  return value != kAbsent;
}

// The known code pages are joined by ", " for the error message. For example, pages X and Y give
// "X, Y".
std::string CodePageList() {
  std::string list;
  for (const int page : KnownCodePages()) {
    if (!list.empty()) list += ", ";
    list += std::to_string(page);
  }
  return list;
}

// This guards std::stoi: empty text, signs, spaces and anything over five digits are refused, so
// stoi neither throws nor overflows. For example, "01252" passes and converts to 1252.
bool AllDigits(const std::string& s) {
  if (s.empty() || s.size() > 5) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool IsIsoDates(const std::string& datesValue) { return UpperAZ(datesValue) == "ISO"; }

// `keys` is reset, but `lines` and `errors` are only appended to. A refused value leaves its Given
// flag false and its default in place, so the log lines and the delimiter check below treat that
// key as absent.
bool ReadOutputKeys(const TIniFile& script, char delimiter, TOutputKeys& keys, std::vector<std::string>& lines,
                    std::vector<std::string>& errors) {
  keys = TOutputKeys();
  std::string value;
  if (Present(script, "Database", "CodePage", value)) {
    if (AllDigits(value) && IsKnownCodePage(std::stoi(value))) {
      keys.CodePage = std::stoi(value);
    } else {
      errors.push_back("Error: CodePage " + value + " is not known; it takes " + CodePageList() + ".");
    }
  }
  // Values are compared after UpperAZ, so "utf-8" and "UTF-8" both match.
  if (Present(script, "Output", "Encoding", value)) {
    keys.EncodingGiven = true;
    if (UpperAZ(value) == "UTF-8") {
      keys.Encoding = TEncoding::Utf8;
    } else if (UpperAZ(value) == "UTF-8-BOM") {
      keys.Encoding = TEncoding::Utf8Bom;
    } else {
      keys.EncodingGiven = false;
      errors.push_back("Error: Encoding " + value + " is not known; it takes UTF-8 or UTF-8-BOM.");
    }
  }
  if (Present(script, "Output", "Quoting", value)) {
    keys.QuotingGiven = true;
    if (UpperAZ(value) == "RFC4180") {
      keys.Quoting = TQuoting::Rfc4180;
    } else {
      keys.QuotingGiven = false;
      errors.push_back("Error: Quoting " + value + " is not known; it takes RFC4180.");
    }
  }
  // Any Dates value other than ISO is accepted without an error and leaves IsoDates false. Dates
  // also gets no log line.
  if (Present(script, "Output", "Dates", value)) keys.IsoDates = IsIsoDates(value);
  if (Present(script, "Output", "DeletedColumn", value)) {
    keys.DeletedColumnGiven = true;
    if (UpperAZ(value) == "YES") {
      keys.DeletedColumn = true;
    } else if (UpperAZ(value) == "NO") {
      keys.DeletedColumn = false;
    } else {
      keys.DeletedColumnGiven = false;
      errors.push_back("Error: DeletedColumn " + value + " is not known; it takes Yes or No.");
    }
  }

  if (Present(script, "Output", "Format", value)) {
    keys.FormatGiven = true;
    if (UpperAZ(value) == "CSV") {
      keys.Format = TOutputFormat::Csv;
    } else if (UpperAZ(value) == "SQLITE") {
      keys.Format = TOutputFormat::SQLite;
    } else if (UpperAZ(value) == "POSTGRESQL") {
      keys.Format = TOutputFormat::PostgreSQL;
    } else if (UpperAZ(value) == "XLSX") {
      keys.Format = TOutputFormat::Xlsx;
    } else {
      keys.FormatGiven = false;
      errors.push_back("Error: Format " + value + " is not known; it takes CSV, SQLite, PostgreSQL or XLSX.");
    }
  }

  // The note is added when the names are not UTF-8, that is, with no accepted Encoding and the CSV
  // format.
  if (keys.CodePage != 0) {
    lines.push_back("Code Page: " + std::to_string(keys.CodePage) +
                    (keys.NamesAreUtf8() ? "" : " (no effect without Encoding)"));
  }
  if (keys.EncodingGiven) lines.push_back(keys.Encoding == TEncoding::Utf8Bom ? "Encoding: UTF-8-BOM" : "Encoding: UTF-8");
  if (keys.QuotingGiven) lines.push_back("Quoting: RFC4180");
  if (keys.DeletedColumnGiven) lines.push_back(keys.DeletedColumn ? "Deleted Column: Yes" : "Deleted Column: No");
  if (keys.FormatGiven) {
    const std::string name = FormatName(keys.Format);
    lines.push_back("Format: " + name);
    // Presence is checked on the raw script, so even a refused key is listed. For example, an
    // SQLite format with Delimiter and Dates present gives "Ignored for <name>: Dates, Delimiter".
    if (keys.Format != TOutputFormat::Csv) {
      // The keys of delimited text present in the script: the SQL formats and the workbook do not use them.
      std::string ignored;
      for (const char* key : {"Dates", "Delimiter", "TextQualifier", "Quoting", "FileType", "NullNumber", "Encoding",
                              "DeletedColumn"}) {
        if (Present(script, "Output", key, value)) ignored += (ignored.empty() ? "" : ", ") + std::string(key);
      }
      if (!ignored.empty()) lines.push_back("Ignored for " + name + ": " + ignored);
    }
  }

  // A delimiter that would break the quoting, the lines or the UTF-8, by the export's rules.
  ExportOptions options;
  // The options are built exactly as the export will build them, including the UTF-8 promotion for
  // non-CSV formats. This check runs even after earlier errors.
  options.Delimiter = delimiter;
  ApplyOutputKeys(keys, options);
  switch (CheckOptions(options)) {
    case TOptionProblem::DelimiterBreaksQuoting:
      errors.push_back(
          "Error: Delimiter cannot be a double quote, CR or LF with Encoding, Quoting, Dates=ISO or DeletedColumn.");
      break;
    case TOptionProblem::DelimiterNotAscii:
      errors.push_back("Error: Delimiter must be an ASCII character (0 to 127) with Encoding.");
      break;
    case TOptionProblem::None: break;
  }
  // The result is false whenever `errors` is non-empty, including lines the caller put there
  // before the call.
  return errors.empty();
}

// Every key is copied without looking at the Given flags. Absent keys therefore copy their
// defaults: code page 0, Stored, Original, false and Csv.
void ApplyOutputKeys(const TOutputKeys& keys, ExportOptions& options) {
  options.CodePage = keys.CodePage;
  options.Encoding = keys.Encoding;
  options.Quoting = keys.Quoting;
  options.IsoDates = keys.IsoDates;
  options.DeletedColumn = keys.DeletedColumn;
  options.Format = keys.Format;
  // The SQL outputs hold UTF-8: the names of the script are matched as with Encoding.
  if (keys.Format != TOutputFormat::Csv && options.Encoding == TEncoding::Stored) options.Encoding = TEncoding::Utf8;
}
