// The Excel workbook: sheet names, typed cells, sheets continued past Excel's
// last row, the workbook written beside its name and renamed into place.
#include "export/formats/xlsxwriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "common/errors.h"
#include "common/genutils.h"
#include "common/platform.h"
#include "delib/catalog.h"
#include "export/core/numberformat.h"
#include "export/formats/sqlschema.h"

namespace {

// The code points of `utf8`, a malformed byte taken as itself.
std::vector<char32_t> CodePoints(std::string_view utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = n != 0 && i + n <= utf8.size();
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; ok && k < n; ++k) {
      const auto t = static_cast<uint8_t>(utf8[i + k]);
      ok = (t & 0xC0) == 0x80;
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      out.push_back(b);
      ++i;
      continue;
    }
    out.push_back(c);
    i += n;
  }
  return out;
}

std::string Utf8Of(const std::vector<char32_t>& chars, size_t begin, size_t end) {
  std::string out;
  for (size_t i = begin; i < end; ++i) AppendUtf8(out, chars[i]);
  return out;
}

// Characters of `chars` from the start that fit in `units` UTF-16 units.
size_t FittingChars(const std::vector<char32_t>& chars, size_t units) {
  size_t used = 0, count = 0;
  for (const char32_t c : chars) {
    const size_t u = c > 0xFFFF ? 2 : 1;
    if (used + u > units) break;
    used += u;
    ++count;
  }
  return count;
}

char32_t FoldChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;  // Latin-1
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;                // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

}  // namespace

std::string TSheetNames::Folded(std::string_view name) {
  std::string out;
  for (const char32_t c : CodePoints(name)) AppendUtf8(out, FoldChar(c));
  return out;
}

bool TSheetNames::TryTake(const std::string& base, const std::string& suffix, std::string& name) {
  const std::vector<char32_t> chars = CodePoints(base);
  const size_t keep = FittingChars(chars, kSheetNameMax - CodePoints(suffix).size());
  std::string candidate = Utf8Of(chars, 0, keep);
  // A cut may leave an apostrophe at the end.
  if (suffix.empty() && !candidate.empty() && candidate.back() == '\'') candidate.back() = '_';
  candidate += suffix;
  if (!taken_.insert(Folded(candidate)).second) return false;
  name = candidate;
  return true;
}

std::string TSheetNames::Take(const std::string& name) {
  std::vector<char32_t> chars = CodePoints(name);
  for (char32_t& c : chars) {
    if (c < 0x20 || c == 0x7F || c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\')
      c = '_';
  }
  if (!chars.empty() && chars.front() == '\'') chars.front() = '_';
  if (!chars.empty() && chars.back() == '\'') chars.back() = '_';
  std::string base = Utf8Of(chars, 0, chars.size());
  if (base.empty()) base.push_back('_');
  if (Folded(base) == "HISTORY") base += "_";
  std::string out;
  if (TryTake(base, "", out)) return out;
  for (long long n = 2;; ++n) {
    if (TryTake(base, std::string("_").append(std::to_string(n)), out)) return out;
  }
}

std::string TSheetNames::TakeContinuation(const std::string& first, long long n) {
  std::string out;
  const std::string suffix = std::string(" (").append(std::to_string(n)).append(")");
  if (TryTake(first, suffix, out)) return out;
  for (long long k = 2;; ++k) {
    if (TryTake(first, std::string(suffix).append("_").append(std::to_string(k)), out)) return out;
  }
}

#ifdef VELDRUNE_HAVE_XLSX

#include <xlsxwriter.h>

#include "export/formats/zipcheck.h"

namespace {

// Excel keeps 15 significant digits; its numbers lie within these bounds.
constexpr int kExcelDigits = 15;
constexpr double kExcelLargest = 9.99999999999999E+307;
constexpr double kExcelSmallest = 2.2250738585072014E-308;

bool ExcelHolds(double x) {
  const double a = std::fabs(x);
  return std::isfinite(x) && a <= kExcelLargest && (a == 0 || a >= kExcelSmallest);
}

// The width of a column, in characters, from its field and heading.
double ColumnWidth(const TColumnInfo& column, size_t headingChars) {
  size_t chars = column.FieldLength;
  switch (column.Type) {
    // Sign and point; a field that gives no length gets room for 12 digits.
    case TColumnType::Number: chars = chars == 0 ? 14 : chars + 2; break;
    case TColumnType::Date: chars = 10; break;
    case TColumnType::Time: chars = 8; break;
    case TColumnType::Choice:
      chars = 0;
      for (const std::string& c : column.Choices) chars = std::max(chars, c.size());
      break;
    default: break;
  }
  chars = std::clamp<size_t>(std::max(chars, headingChars), 6, 60);
  return static_cast<double>(chars) + 2;  // room for the filter's button
}

// Characters of the longest line of `utf8`.
size_t WidestLine(std::string_view utf8) {
  size_t widest = 0;
  for (size_t start = 0; start <= utf8.size();) {
    size_t end = utf8.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = utf8.size();
    widest = std::max(widest, CodePoints(utf8.substr(start, end - start)).size());
    start = end + 1;
  }
  return widest;
}

// True when `text` holds "_x", four hexadecimal digits and "_" at `i`.
bool IsEscapeLook(std::string_view text, size_t i) {
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return false;
  for (size_t k = i + 2; k < i + 6; ++k) {
    if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
  }
  return true;
}

bool HasEscapeLook(std::string_view text) {
  for (size_t i = text.find("_x"); i != std::string_view::npos; i = text.find("_x", i + 1)) {
    if (IsEscapeLook(text, i)) return true;
  }
  return false;
}

// Significant digits of the shortest decimal that reads back as `x`: a cell
// holds `x` exactly when they are at most kExcelDigits.
int ShortestDigits(double x) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, x);
  return SignificantDigits(std::string_view(text, static_cast<size_t>(result.ptr - text)));
}

// The decimal digits of `v`, with its sign, at `p`; returns their end.
char* PutSigned(char* p, int64_t v) {
  *p = '-';
  p += v < 0 ? 1 : 0;
  return digits::Put64(p, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
}

}  // namespace

bool XlsxAvailable() { return true; }

std::string WorkbookProblem(const std::string& path, const std::vector<TSheetCheck>& sheets) {
  static const std::vector<std::string_view> kMarks = {"<row ", "</row>"};
  std::vector<TZipEntry> entries;
  std::string problem;
  if (!ReadZipArchive(path, kMarks, entries, problem)) return problem;
  std::vector<bool> seen(sheets.size(), false);
  for (const TZipEntry& entry : entries) {
    const std::string& name = entry.Name;
    const bool xml = (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) ||
                     (name.size() > 5 && name.compare(name.size() - 5, 5, ".rels") == 0);
    if (xml && !XmlEndsWhole(entry.Head, entry.Tail)) return name + " is cut off";
    unsigned number = 0;
    char last = 0;
    if (std::sscanf(name.c_str(), "xl/worksheets/sheet%u.xm%c", &number, &last) != 2 || last != 'l' ||
        name.size() != std::string("xl/worksheets/sheet.xml").size() + std::to_string(number).size() || number == 0 ||
        number > sheets.size())
      continue;
    const TSheetCheck& sheet = sheets[number - 1];
    seen[number - 1] = true;
    const long long rows = entry.Marks[0];
    const bool whole = rows == entry.Marks[1] && rows >= 1 && rows <= sheet.Rows &&
                       (!sheet.EveryRowHasCell || rows == sheet.Rows) &&
                       static_cast<long long>(entry.Size) >= sheet.RowBytes;
    if (!whole) return name + " holds " + std::to_string(rows) + " of its " + std::to_string(sheet.Rows) + " rows";
  }
  for (size_t i = 0; i < seen.size(); ++i) {
    if (!seen[i]) return "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml is missing";
  }
  return std::string();
}

TXlsxWriter::TXlsxWriter(const std::string& path)
    : path_(path), temporary_(plat::CreateTemporaryBeside(path, true)) {
  // libxlsxwriter keeps each sheet's rows in a temporary file until the
  // workbook is closed: in the output folder, not the system's.
  const size_t slash = path.find_last_of("/\\");
  tmpdir_ = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir_.data();
  options.use_zip64 = LXW_TRUE;
  workbook_ = workbook_new_opt(temporary_.c_str(), &options);
  if (workbook_ == nullptr) {
    AbandonRun();
    throw EInOutError(0, path_, "Cannot create file");
  }
  bold_ = workbook_add_format(workbook_);
  format_set_bold(bold_);
  text_ = NumberFormat("@");
  wrap_ = workbook_add_format(workbook_);
  format_set_num_format(wrap_, "@");
  format_set_text_wrap(wrap_);
  date_ = NumberFormat("yyyy-mm-dd");
  time_ = NumberFormat("hh:mm:ss");
  integer_ = NumberFormat("0");
}

TXlsxWriter::~TXlsxWriter() { AbandonRun(); }

void TXlsxWriter::Fail(int error, const std::string& what) {
  throw EInOutError(0, path_, what + ": " + lxw_strerror(static_cast<lxw_error>(error)));
}

void TXlsxWriter::Check(int error) {
  if (error != LXW_NO_ERROR) Fail(error, "Cannot write file");
}

lxw_format* TXlsxWriter::NumberFormat(const std::string& format) {
  for (const auto& [text, f] : formats_) {
    if (text == format) return f;
  }
  lxw_format* f = workbook_add_format(workbook_);
  format_set_num_format(f, format.c_str());
  formats_.emplace_back(format, f);
  return f;
}

void TXlsxWriter::BeginForm(const TFormStart& form) {
  if (!converter_ || converter_->CodePage() != form.CodePage) {
    converter_ = std::make_unique<TCodePageConverter>(form.CodePage);
  }
  report_ = TSqlFormReport();
  kept_ = 0;
  sheets_ = 0;
  report_.FormName = converter_->ToUtf8(form.FormName);
  FormBegun(report_.FormName, form.Selection, form.TableEntry);
  if (!propertiesSet_) SetProperties(form);
  columns_ = form.Columns != nullptr ? *form.Columns : std::vector<TColumnInfo>();
  // With the database at hand, rows are decoded straight from their records.
  context_.reset();
  plans_.clear();
  if (form.Plans) plans_ = *form.Plans;
  if (form.Database && form.Plans && plans_.size() == columns_.size()) {
    context_.emplace(form.StoredDateOrder, *form.Database);
  }
  deletedColumn_ = form.Selection == 'A' || form.Selection == 'D';
  headings_.clear();
  columnFormats_.clear();
  for (const TColumnInfo& column : columns_) headings_.push_back(converter_->ToUtf8(column.Heading));
  // Every heading once, as in the lossless text: "A B" and "A_B" become "A_B"
  // and "A_B_2", a field _deleted beside the deleted-record column "_deleted_2".
  headings_ = UniqueHeadings(headings_, deletedColumn_ ? std::vector<std::string>{"_deleted"}
                                                       : std::vector<std::string>());
  for (const TColumnInfo& column : columns_) {
    lxw_format* format = nullptr;
    if (column.NumberForm == TNumberForm::Decimal) {
      // Excel shows at most 30 digits after the point.
      const int decimals = std::clamp<int>(column.Decimals, 0, 30);
      format = NumberFormat(decimals == 0 ? "0" : "0." + std::string(static_cast<size_t>(decimals), '0'));
    }
    columnFormats_.push_back(format);
  }
  TFormWritten written;
  written.Form = report_.FormName;
  written.Columns = headings_;
  written.KeptByColumn.assign(columns_.size(), 0);
  written.EarlyByColumn.assign(columns_.size(), 0);
  for (const TColumnInfo& column : columns_) written.Kinds.push_back(CountedKindOf(column));
  forms_.push_back(std::move(written));
  widest_.assign(columns_.size(), 0);
  // A form without fields makes no sheet, as it makes no table.
  if (columns_.empty()) {
    report_.Table = report_.FormName;
    return;
  }
  report_.Table = names_.Take(report_.FormName);
  forms_.back().Sheets.push_back(report_.Table);
  BeginSheet(report_.Table);
}

namespace {

// `text` as valid UTF-8: a byte that starts no character is taken as the
// character of its value (as in Latin-1).
std::string ValidUtf8(std::string_view text) {
  std::string out;
  for (const char32_t c : CodePoints(text)) AppendUtf8(out, c);
  return out;
}

// "yyyy-mm-dd hh:mm:ss" of the local time now.
std::string LocalTimeText() {
  const plat::DateTime t = plat::Now();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
  return text;
}

constexpr const char* kProgram = "Veldrune2009";
#ifndef VELDRUNE_VERSION
#define VELDRUNE_VERSION "unknown"
#endif

// Rows of each sheet whose texts make the width of their columns.
constexpr uint32_t kMeasuredRows = 100;

}  // namespace

void TXlsxWriter::SetProperties(const TFormStart& form) {
  propertiesSet_ = true;
  if (form.Database != nullptr) {
    databaseName_ = converter_->ToUtf8(form.Database->DatabaseName());
    databaseFolder_ = ValidUtf8(form.Database->DatabasePath());
  }
  // Kept until the workbook is closed, whether or not libxlsxwriter copies them.
  creator_ = std::string(kProgram) + " " + VELDRUNE_VERSION;
  comments_ = "Exported from a DataEase database";
  lxw_doc_properties properties = {};
  properties.title = databaseName_.data();
  properties.author = creator_.data();
  properties.comments = comments_.data();
  Check(workbook_set_properties(workbook_, &properties));
}

void TXlsxWriter::FormWarning(const std::string& text) {
  if (!forms_.empty()) forms_.back().Warnings.push_back(text);
}

void TXlsxWriter::WriteExportSheet() {
  const std::string name = names_.Take("Export");
  sheet_ = workbook_add_worksheet(workbook_, name.c_str());
  if (sheet_ == nullptr) throw EInOutError(0, path_, "Cannot write file: the sheet " + name + " cannot be added");
  inSheet_ = false;
  auto text = [&](uint32_t row, uint16_t column, const std::string& value, lxw_format* format) {
    if (!value.empty()) Check(worksheet_write_string(sheet_, row, column, ValidUtf8(value).c_str(), format));
  };
  auto number = [&](uint32_t row, uint16_t column, long long value) {
    Check(worksheet_write_number(sheet_, row, column, static_cast<double>(value), integer_));
  };
  Check(worksheet_set_column(sheet_, 0, 0, 30, nullptr));
  Check(worksheet_set_column(sheet_, 1, 1, 40, nullptr));
  Check(worksheet_set_column(sheet_, 2, 4, 18, nullptr));
  uint32_t r = 0;
  const std::pair<const char*, std::string> facts[] = {
      {"Database", databaseName_},
      {"Folder", databaseFolder_},
      {"Program", std::string(kProgram) + " " + VELDRUNE_VERSION},
      {"Written", LocalTimeText()},
  };
  for (const auto& [label, value] : facts) {
    text(r, 0, label, bold_);
    text(r++, 1, value, nullptr);
  }
  ++r;
  const char* const headings[] = {"Form", "Sheets", "Live records", "Deleted records", "Values kept as text"};
  for (uint16_t c = 0; c < 5; ++c) text(r, c, headings[c], bold_);
  ++r;
  std::vector<std::string> warnings;
  for (const TFormWritten& form : forms_) {
    std::string sheets;
    for (size_t i = 0; i < form.Sheets.size(); ++i) sheets += (i == 0 ? "" : ", ") + form.Sheets[i];
    long long kept = 0;
    for (size_t c = 0; c < form.KeptByColumn.size(); ++c) {
      const long long n = form.KeptByColumn[c];
      kept += n;
      if (n == 0) continue;
      // As the run's summaries say them: the count and the kind, real dates before 1900-03-01 apart.
      const std::string field =
          form.Form + "." + (c < form.Columns.size() ? form.Columns[c] : std::to_string(c + 1)) + ": ";
      const long long early = form.EarlyByColumn[c];
      const TCountedKind kind = c < form.Kinds.size() ? form.Kinds[c] : TCountedKind::Value;
      if (n > early)
        warnings.push_back(field + std::to_string(n - early) + " " + CountedWords(kind, n - early) + " kept as text");
      if (early > 0) warnings.push_back(field + std::to_string(early) + " " + EarlyDateWords(early) + " kept as text");
    }
    for (const std::string& w : form.Warnings) warnings.push_back(form.Form + ": " + w);
    text(r, 0, form.Form, nullptr);
    text(r, 1, sheets.empty() ? std::string("(no sheet: the form has no fields)") : sheets, nullptr);
    number(r, 2, form.Live);
    number(r, 3, form.Deleted);
    number(r++, 4, kept);
  }
  ++r;
  text(r++, 0, "Warnings", bold_);
  if (warnings.empty()) warnings.push_back("None");
  for (const std::string& w : warnings) text(r++, 0, w, nullptr);
  TSheetCheck sheet;
  sheet.Rows = r;
  written_.push_back(sheet);
}

void TXlsxWriter::BeginSheet(const std::string& name) {
  sheet_ = workbook_add_worksheet(workbook_, name.c_str());
  if (sheet_ == nullptr) throw EInOutError(0, path_, "Cannot write file: the sheet " + name + " cannot be added");
  inSheet_ = true;
  ++sheets_;
  rowsInSheet_ = 0;
  // Printed across, as wide as the page, the heading row on every page.
  worksheet_set_landscape(sheet_);
  worksheet_fit_to_pages(sheet_, 1, 0);
  Check(worksheet_repeat_rows(sheet_, 0, 0));
  uint16_t c = 0;
  for (size_t i = 0; i < columns_.size(); ++i, ++c) {
    Check(worksheet_set_column(sheet_, c, c, ColumnWidth(columns_[i], CodePoints(headings_[i]).size()), nullptr));
    Check(worksheet_write_string(sheet_, 0, c, headings_[i].c_str(), bold_));
  }
  if (deletedColumn_) {
    Check(worksheet_set_column(sheet_, c, c, 10, nullptr));
    Check(worksheet_write_string(sheet_, 0, c, "_deleted", bold_));
  }
  worksheet_freeze_panes(sheet_, 1, 0);
}

void TXlsxWriter::EndSheet() {
  if (!inSheet_) return;
  inSheet_ = false;
  const auto last = static_cast<uint16_t>(columns_.size() + (deletedColumn_ ? 1 : 0) - 1);
  Check(worksheet_autofilter(sheet_, 0, 0, static_cast<uint32_t>(rowsInSheet_), last));
  // The widest text or number of the first rows widens its column (the
  // sheet's columns are written when the workbook is closed).
  for (size_t i = 0; i < columns_.size() && i < widest_.size(); ++i) {
    const auto c = static_cast<uint16_t>(i);
    const double width = ColumnWidth(columns_[i], std::max(CodePoints(headings_[i]).size(), widest_[i]));
    Check(worksheet_set_column(sheet_, c, c, width, nullptr));
  }
  TSheetCheck sheet;
  sheet.Rows = rowsInSheet_ + 1;
  sheet.EveryRowHasCell = deletedColumn_;
  written_.push_back(sheet);
  CheckWorkingFile(sheet_);
}

void TXlsxWriter::CheckWorkingFile(lxw_worksheet* sheet) {
  FILE* file = sheet != nullptr ? sheet->optimize_tmpfile : nullptr;
  if (file == nullptr) return;
  if (std::fflush(file) == 0 && !std::ferror(file)) return;
  // A write failed earlier: one more byte (a blank between rows) tells why.
  errno = 0;
  std::fputc(' ', file);
  std::fflush(file);
  const int code = errno;
  throw EInOutError(code, path_, "Cannot write file: a working file of the workbook could not be written");
}


void TXlsxWriter::Measure(uint32_t row, uint16_t column, size_t chars) {
  if (row <= kMeasuredRows && column < widest_.size()) widest_[column] = std::max(widest_[column], chars);
}

void TXlsxWriter::PutString(uint32_t row, uint16_t column, const std::string& utf8) {
  if (utf8.empty()) return;  // an empty cell
  if (row <= kMeasuredRows && column < widest_.size()) Measure(row, column, WidestLine(utf8));
  // A text of several lines wraps in its cell, so that its lines stay in its row.
  lxw_format* const text = utf8.find_first_of("\r\n") == std::string::npos ? text_ : wrap_;
  // A workbook's text gives a character for "_x" four hex digits "_" (libxlsxwriter
  // writes control characters so): such text of a value has its "_" written
  // as the escape of "_" itself, "_x005F_".
  if (utf8.find("_x") == std::string::npos || !HasEscapeLook(utf8)) {
    Check(worksheet_write_string(sheet_, row, column, utf8.c_str(), text));
    return;
  }
  std::string escaped;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (IsEscapeLook(utf8, i)) {
      escaped += "_x005F";
    }
    escaped += utf8[i];
  }
  Check(worksheet_write_string(sheet_, row, column, escaped.c_str(), text));
}

void TXlsxWriter::PutText(uint32_t row, uint16_t column, std::string_view stored) {
  cell_.clear();
  converter_->Append(cell_, stored);
  PutString(row, column, cell_);
}

void TXlsxWriter::PutKept(uint32_t row, uint16_t column, std::string_view stored, bool earlyDate) {
  ++kept_;
  if (!forms_.empty() && column < forms_.back().KeptByColumn.size()) {
    ++forms_.back().KeptByColumn[column];
    if (earlyDate) ++forms_.back().EarlyByColumn[column];
  }
  PutText(row, column, stored);
}

// What the decoding hands over, as a cell of its kind, or as text counted.
struct TXlsxWriter::TSink {
  TXlsxWriter& W;
  uint32_t Row;
  uint16_t Column;

  // A number cell; `chars` is how many characters it shows (a date's and a
  // time's width the column has from its kind: 0).
  void Number(double value, lxw_format* format, size_t chars) {
    W.Check(worksheet_write_number(W.sheet_, Row, Column, value, format));
    W.Measure(Row, Column, chars);
  }
  void Kept(std::string_view stored) { W.PutKept(Row, Column, stored); }

  void Null(const TColumnPlan&) {}  // an empty cell
  void Text(const TColumnPlan&, const TStoredText& text) { W.PutText(Row, Column, text.View()); }
  void Integer(const TColumnPlan&, int64_t v) {
    char number[32];
    const char* end = PutSigned(number, v);
    const std::string_view text(number, static_cast<size_t>(end - number));
    if (SignificantDigits(text) > kExcelDigits) return Kept(text);
    Number(static_cast<double>(v), W.integer_, text.size());
  }
  void Fixed(const TColumnPlan&, double v) {
    char number[kMaxNumberText];
    const TColumnInfo& info = W.columns_[Column];
    const char* end = PutFixedFull(number, v, info.Decimals, info.FieldLength);
    const std::string_view text(number, static_cast<size_t>(end - number));
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (!ExcelHolds(value) || ShortestDigits(value) > kExcelDigits) return Kept(text);
    // Shown with the column's decimals, at most 30 (its number format).
    const size_t hidden = static_cast<size_t>(std::max(0, info.Decimals - 30));
    Number(value, W.columnFormats_[Column], text.size() - std::min(hidden, text.size()));
  }
  void Real(const TColumnPlan& plan, double v) {
    if (!std::isfinite(v)) return Kept(std::isnan(v) ? "Nan" : v > 0 ? "+Inf" : "-Inf");
    if (plan.Kind == TColumnKind::Exponent4) {
      // A 4-byte real: the number of its shortest decimal, without the digits of its widening.
      char text[32];
      const char* end = PutShortestSingle(text, static_cast<float>(v));
      std::from_chars(text, end, v);
    }
    if (!ExcelHolds(v)) {
      // Beyond Excel's range: the text of every digit the value needs.
      char number[kMaxNumberText];
      const char* end = PutShortestDouble(number, v);
      return Kept(std::string_view(number, static_cast<size_t>(end - number)));
    }
    // The General format: the shortest decimal that gives the number back
    // (measured in the rows that make the width only).
    size_t chars = 0;
    if (Row <= kMeasuredRows) {
      char text[32];
      chars = static_cast<size_t>(std::to_chars(text, text + sizeof text, v).ptr - text);
    }
    Number(v, nullptr, chars);
  }
  void Date(const TColumnPlan&, int year, int month, int day) {
    if (year > 1900 || (year == 1900 && month >= 3)) return Number(stored::ExcelSerial(year, month, day), W.date_, 0);
    // Before 1900-03-01: the date as text. Excel counts a 1900-02-29 that never
    // was, LibreOffice does not: their serials of these days differ by one.
    char iso[10];
    digits::PutIsoDate(iso, year, month, day);
    W.PutKept(Row, Column, std::string_view(iso, sizeof iso), true);
  }
  void OddDate(const TColumnPlan&, const TOddDate& date) {
    Kept(std::string_view(reinterpret_cast<const char*>(date.Stored), kTextDateSize));
  }
  void Time(const TColumnPlan&, int hour, int minute, int second) {
    const double seconds = hour * 3600.0 + minute * 60.0 + second;
    Number(seconds / 86400.0, W.time_, 0);
  }
  void OddTime(const TColumnPlan&, const uint8_t* p) {
    const char text[8] = {static_cast<char>(p[0]), static_cast<char>(p[1]), ':', static_cast<char>(p[2]),
                          static_cast<char>(p[3]), ':', static_cast<char>(p[4]), static_cast<char>(p[5])};
    Kept(std::string_view(text, sizeof text));
  }
  void Choice(const TColumnPlan&, uint8_t, std::string_view text) { W.PutText(Row, Column, text); }
  void BeyondChoices(const TColumnPlan&, uint8_t c) {
    char text[16] = "Choice_";
    W.PutText(Row, Column, std::string_view(text, static_cast<size_t>(digits::Put32(text + 7, c) - text)));
  }
  // A year that cannot be read: its stored characters; an 8-byte integer or a
  // day count that no cell holds as its kind: its stored number.
  void Unreadable(const TColumnPlan&, const TUnreadable& value) {
    if (value.Why == TUnreadableWhy::Year || value.Why == TUnreadableWhy::Integer8 ||
        value.Why == TUnreadableWhy::DayCount) {
      Kept(KeptText(value));
    }
  }
};

void TXlsxWriter::Row(const TRow& row) {
  if (!forms_.empty()) ++(row.Deleted ? forms_.back().Deleted : forms_.back().Live);
  if (!inSheet_ && sheets_ == 0) return;  // no columns: no sheet
  if (rowsInSheet_ >= sheetRows_) {
    // The sheet is full: the form carries on in a sheet of its own.
    EndSheet();
    const std::string name = names_.TakeContinuation(report_.Table, sheets_ + 1);
    report_.Continued.push_back(name);
    BeginSheet(name);
  }
  const auto r = static_cast<uint32_t>(++rowsInSheet_);
  static const TColumnPlan kNoPlan;  // of a column whose values come decoded already
  for (size_t i = 0; i < columns_.size(); ++i) {
    TSink sink{*this, r, static_cast<uint16_t>(i)};
    if (row.Values) {
      VisitValue(row.Values[i], plans_.empty() ? kNoPlan : plans_[i], sink);
    } else {
      DecodeColumn(row.Record, plans_[i], *context_, sink);
    }
  }
  if (deletedColumn_) {
    Check(worksheet_write_number(sheet_, r, static_cast<uint16_t>(columns_.size()), row.Deleted ? 1 : 0, nullptr));
  }
}

void TXlsxWriter::EndForm(TFormEnd) {
  EndSheet();
  if (!forms_.empty()) {
    forms_.back().Sheets.insert(forms_.back().Sheets.end(), report_.Continued.begin(), report_.Continued.end());
  }
}

void TXlsxWriter::FailForm() noexcept {
  // The run ends on the error: AbandonRun removes the whole workbook.
  inSheet_ = false;
}

TValueCounts TXlsxWriter::ValueCounts() const {
  TValueCounts counts;
  counts.KeptAsStored = kept_;
  if (!forms_.empty()) {
    const TFormWritten& form = forms_.back();
    for (size_t c = 0; c < form.KeptByColumn.size(); ++c) {
      TColumnValueCounts column;
      column.KeptAsStored = form.KeptByColumn[c];
      column.EarlyDates = form.EarlyByColumn[c];
      counts.Columns.push_back(column);
    }
  }
  return counts;
}

void TXlsxWriter::FinishRun() {
  if (workbook_ == nullptr) return;
  WriteExportSheet();
  // Every sheet's rows are in its working file, or the run fails here.
  size_t index = 0;
  lxw_worksheet* sheet = nullptr;
  LXW_FOREACH_WORKSHEET(sheet, workbook_) {
    CheckWorkingFile(sheet);
    if (index < written_.size() && sheet->optimize_tmpfile != nullptr)
      written_[index].RowBytes = std::ftell(sheet->optimize_tmpfile);
    ++index;
  }
  lxw_workbook* workbook = workbook_;
  workbook_ = nullptr;
  const lxw_error closed = workbook_close(workbook);  // frees the workbook
  if (closed != LXW_NO_ERROR) {
    const std::string why = std::string("Cannot write file: ") + lxw_strerror(closed);
    AbandonRun();
    throw EInOutError(0, path_, why);
  }
  // libxlsxwriter does not tell every failed write: the workbook read back.
  const std::string problem = WorkbookProblem(temporary_, written_);
  if (!problem.empty()) {
    AbandonRun();
    throw EInOutError(0, path_, "Cannot write file: the finished workbook is not whole: " + problem);
  }
  plat::ReplaceFile(temporary_, path_, true);
  temporary_.clear();
}

void TXlsxWriter::AbandonRun() noexcept {
  if (workbook_ != nullptr) {
    // Only workbook_close closes the sheets' temporary files: without it they are closed here.
    lxw_worksheet* sheet = nullptr;
    LXW_FOREACH_WORKSHEET(sheet, workbook_) {
      if (sheet->optimize_tmpfile != nullptr) std::fclose(sheet->optimize_tmpfile);
      sheet->optimize_tmpfile = nullptr;
    }
    lxw_workbook_free(workbook_);
  }
  workbook_ = nullptr;
  sheet_ = nullptr;
  inSheet_ = false;
  if (!temporary_.empty()) plat::RemoveFile(temporary_, true);
  temporary_.clear();
}

#else  // no libxlsxwriter in this build

bool XlsxAvailable() { return false; }
std::string WorkbookProblem(const std::string&, const std::vector<TSheetCheck>&) { return "no libxlsxwriter in this build"; }

TXlsxWriter::TXlsxWriter(const std::string& path) : path_(path) {
  throw EInOutError(0, path, "XLSX output is not available in this build");
}
TXlsxWriter::~TXlsxWriter() = default;
void TXlsxWriter::BeginForm(const TFormStart&) {}
void TXlsxWriter::Row(const TRow&) {}
void TXlsxWriter::EndForm(TFormEnd) {}
void TXlsxWriter::FailForm() noexcept {}
TValueCounts TXlsxWriter::ValueCounts() const { return {}; }
void TXlsxWriter::FinishRun() {}
void TXlsxWriter::AbandonRun() noexcept {}
void TXlsxWriter::FormWarning(const std::string&) {}

#endif
