// The Excel workbook: one workbook for the run, a sheet per form, each value a
// cell of its kind (numbers, dates, times and texts), written by libxlsxwriter
// in its constant-memory mode so that a form of any size takes little memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/codepage.h"
#include "export/core/columnplan.h"
#include "export/formats/sqlwriter.h"
#include "export/core/storeddecoder.h"
#include "export/core/writer.h"

// True when this build has libxlsxwriter (not so for Windows yet).
bool XlsxAvailable();

// Rows of records a sheet holds below its heading row.
inline constexpr long long kSheetRecordRows = 1048575;
// The most characters (UTF-16 units, as Excel counts) of a sheet name.
inline constexpr size_t kSheetNameMax = 31;

// The names of a workbook's sheets: each valid for Excel and unique in it
// without regard to letter case.
class TSheetNames {
 public:
  // The sheet name for a form named `name` (UTF-8), taken: each of the characters
  // []:*?/\ and each control character becomes '_', an apostrophe at the start or the
  // end becomes '_', an empty name becomes "_", Excel's own "History" gets a
  // '_' after it; cut to 31 characters; "_2", "_3"... added (the name cut
  // before it) when a sheet of the workbook has the name already.
  std::string Take(const std::string& name);
  // The name of the `n`th sheet (2, 3...) of the form whose first sheet is
  // `first`: "<first> (n)", `first` cut to leave room; made unique as above.
  std::string TakeContinuation(const std::string& first, long long n);

  // `name` with letter case folded for comparing sheet names (a-z, the
  // letters of Latin-1, Greek and Cyrillic).
  static std::string Folded(std::string_view name);

 private:
  // `base` + `suffix` with `base` cut so that the whole fits, taken unless
  // already taken (then false).
  bool TryTake(const std::string& base, const std::string& suffix, std::string& name);
  std::unordered_set<std::string> taken_;  // folded
};

// What a finished workbook must hold in each sheet, in the order of the sheets.
struct TSheetCheck {
  long long Rows = 0;            // rows written, the heading included
  bool EveryRowHasCell = false;  // every row holds a cell, so each is in the sheet's XML
  long long RowBytes = 0;        // bytes of its rows known before the close (at least that many)
};
// Why the workbook `path` is not whole, or the empty text: it must read back
// as a whole zip archive (ReadZipArchive), each XML part must end with its
// root, and each sheet of `sheets` must be there with its rows.
std::string WorkbookProblem(const std::string& path, const std::vector<TSheetCheck>& sheets);

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// Writes the workbook under a temporary name beside `path` and renames it over
// `path` when the run is finished; AbandonRun (or destruction without
// FinishRun) removes it, so that an older workbook of that name stays as it
// was. Values a cell cannot hold as their kind (a date that names no real day
// or lies before 1900, a time outside 00:00:00 to 23:59:59, a number that is
// not finite, beyond Excel's range or of more than 15 significant digits, an
// 8-byte integer beyond the 64-bit range, a day count outside the years 1 to
// 9999) are written as text cells of their stored characters or number and
// counted (TValueCounts::KeptAsStored). Errors raise EInOutError naming the file.
class TXlsxWriter : public TRunWriter {
 public:
  explicit TXlsxWriter(const std::string& path);
  ~TXlsxWriter() override;
  TXlsxWriter(const TXlsxWriter&) = delete;
  TXlsxWriter& operator=(const TXlsxWriter&) = delete;

  // False once a form has begun with its database: rows are then decoded
  // straight from their records.
  bool NeedsValues() const override { return !context_.has_value(); }
  void BeginForm(const TFormStart& form) override;
  void Row(const TRow& row) override;
  void EndForm(TFormEnd end) override;
  void FailForm() noexcept override;
  TValueCounts ValueCounts() const override;
  void FinishRun() override;
  void AbandonRun() noexcept override;

  // A warning about the form begun last that the run tells (a short data
  // file), for the workbook's "Export" sheet.
  void FormWarning(const std::string& text) override;

  // Test hook: the rows of records a sheet takes (kSheetRecordRows unless set).
  void SetSheetRecordRows(long long rows) { sheetRows_ = rows; }

 private:
  [[noreturn]] void Fail(int error, const std::string& what);
  // libxlsxwriter writes a sheet's rows into a working file without a word
  // about a failed write: its error asked here, raised as EInOutError.
  void CheckWorkingFile(lxw_worksheet* sheet);

  void Check(int error);
  lxw_format* NumberFormat(const std::string& format);
  // Adds a sheet named `name`, with its heading row, widths and frozen heading.
  void BeginSheet(const std::string& name);
  // The autofilter of the sheet begun last, over its heading and rows.
  void EndSheet();
  struct TSink;
  void PutText(uint32_t row, uint16_t column, std::string_view stored);
  // A value kept as its stored characters (code page bytes), counted.
  // `earlyDate`: a real date before 1900-03-01, counted apart too.
  void PutKept(uint32_t row, uint16_t column, std::string_view stored, bool earlyDate = false);
  void PutString(uint32_t row, uint16_t column, const std::string& utf8);
  // A cell of `chars` characters at `row`: the first rows make their columns' widths.
  void Measure(uint32_t row, uint16_t column, size_t chars);
  // The workbook's title (the database's name) and creator, at the first form.
  void SetProperties(const TFormStart& form);
  // The last sheet, "Export": what the workbook holds and every warning.
  void WriteExportSheet();

  std::string path_;
  std::string temporary_;
  std::string tmpdir_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* bold_ = nullptr;
  lxw_format* text_ = nullptr;
  lxw_format* date_ = nullptr;
  lxw_format* time_ = nullptr;
  lxw_format* integer_ = nullptr;
  std::vector<std::pair<std::string, lxw_format*>> formats_;
  std::vector<lxw_format*> columnFormats_;  // the number format of each decimal column, else none
  TSheetNames names_;
  std::unique_ptr<TCodePageConverter> converter_;
  std::vector<TColumnInfo> columns_;
  std::vector<TColumnPlan> plans_;         // how each column is decoded, when context_ is set
  std::optional<TDecodeContext> context_;  // of the database: rows are decoded from their records
  std::vector<std::string> headings_;  // UTF-8
  bool deletedColumn_ = false;
  bool inSheet_ = false;
  long long sheetRows_ = kSheetRecordRows;
  long long rowsInSheet_ = 0;  // record rows of the sheet begun last
  long long sheets_ = 0;       // sheets of the form begun last
  long long kept_ = 0;         // values of the form begun last kept as text
  // What each sheet of the workbook got, in the order of the sheets.
  std::vector<TSheetCheck> written_;
  // What each form put in the workbook, for the "Export" sheet.
  struct TFormWritten {
    std::string Form;                  // UTF-8
    std::vector<std::string> Sheets;   // none for a form without fields
    long long Live = 0;
    long long Deleted = 0;
    std::vector<std::string> Columns;     // the headings
    std::vector<long long> KeptByColumn;  // values kept as text, by column
    std::vector<long long> EarlyByColumn;  // of them, real dates before 1900-03-01
    std::vector<TCountedKind> Kinds;       // what each column's counted values are
    std::vector<std::string> Warnings;    // told by the run
  };
  std::vector<TFormWritten> forms_;
  bool propertiesSet_ = false;
  std::string databaseName_;    // UTF-8
  std::string databaseFolder_;  // UTF-8
  std::string creator_, comments_;
  lxw_format* wrap_ = nullptr;  // a text cell of several lines
  std::vector<size_t> widest_;  // characters of the widest text or number of each column in the first rows
  std::string cell_;           // one text converted
};
