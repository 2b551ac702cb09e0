// The lossless delimited text writer.
#include "export/losslesswriter.h"

#include "export/sqlschema.h"

#include <cmath>
#include <cstring>

#include "common/genutils.h"
#include "export/bytescan.h"
#include "export/numberformat.h"
#include "export/storeddate.h"
#include "export/storedvalue.h"

namespace {

// The UTF-8 byte order mark, put before the heading line only for the UTF-8-with-BOM encoding.
const char kBom[] = "\xEF\xBB\xBF";

}  // namespace

// integerQuoted_ holds under RFC 4180 when the delimiter is a digit, '-', a double quote, CR or
// LF, characters an integer's text can hold or that force quoting; integers then take the quoting
// path instead of going out raw, so with '-' as delimiter the value -5 is written in quotes.
TLosslessRowFormatter::TLosslessRowFormatter(const ExportOptions& options, const TCodePageConverter* converter,
                                             const std::vector<TColumnInfo>* columns, bool deletedColumn)
    : rfc_(options.Quoting == TQuoting::Rfc4180),
      delimiter_(options.Delimiter),
      outputOrder_(storeddate::OrderLetter(options.OutputDates)),
      isoDates_(options.IsoDates),
      nullNumber_(options.NullNumber),
      encoding_(options.Encoding),
      qualifier_(options.TextQualifier),
      converter_(converter),
      columns_(columns),
      deletedColumn_(deletedColumn),
      integerQuoted_(rfc_ && ((delimiter_ >= '0' && delimiter_ <= '9') || delimiter_ == '-' ||
                              delimiter_ == '"' || delimiter_ == '\r' || delimiter_ == '\n')) {}

void TLosslessRowFormatter::AppendText(std::string& out, std::string_view bytes) const {
  // Without a converter (the stored encoding) the bytes go out unchanged.
  if (converter_) {
    converter_->Append(out, bytes);
  } else {
    out.append(bytes);
  }
}

void TLosslessRowFormatter::PutField(std::string_view text, bool quoted) {
  // Under RFC 4180 a field is quoted when asked or when it holds a quote, CR, LF or the delimiter,
  // with inner quotes doubled: a"b gives "a""b"; otherwise quoting only wraps the text and leaves
  // inner quotes single.
  if (rfc_) {
    if (!quoted) quoted = text.find_first_of(std::string_view("\"\r\n", 3)) != std::string_view::npos ||
                          text.find(delimiter_) != std::string_view::npos;
    if (!quoted) {
      line_.append(text);
      return;
    }
    line_ += '"';
    for (const char c : text) {
      if (c == '"') line_ += '"';
      line_ += c;
    }
    line_ += '"';
    return;
  }
  if (quoted) line_ += '"';
  line_.append(text);
  if (quoted) line_ += '"';
}

std::string TLosslessRowFormatter::HeadingLine() {
  line_.clear();
  if (encoding_ == TEncoding::Utf8Bom) line_ += kBom;
  // Heading names: in the text qualifier as the original writes them; under
  // RFC 4180 in double quotes whenever there is a qualifier, and when they need them.
  auto heading = [&](std::string_view name, bool first) {
    if (!first) line_ += delimiter_;
    // The cell starts after the delimiter, so EndCell sees only the heading's own bytes.
    const size_t start = line_.size();
    converted_.clear();
    // The name is converted first, so the quoting test sees the bytes as they are written.
    AppendText(converted_, name);
    if (rfc_) {
      PutField(converted_, !qualifier_.empty());
    } else {
      line_ += qualifier_;
      line_ += converted_;
      line_ += qualifier_;
    }
    EndCell(start);
  };
  // Every heading once: "A B" and "A_B", or a field _deleted beside the
  // deleted-record column, become "A_B_2" and "_deleted_2".
  std::vector<std::string> names;
  for (const TColumnInfo& column : *columns_) names.push_back(column.Heading);
  const std::vector<std::string> headings =
      UniqueHeadings(names, deletedColumn_ ? std::vector<std::string>{"_deleted"} : std::vector<std::string>());
  for (size_t i = 0; i < headings.size(); ++i) heading(headings[i], i == 0);
  // The deleted heading takes no delimiter before it when the form has no columns.
  if (deletedColumn_) heading("_deleted", columns_->empty());
  line_ += "\r\n";
  return line_;
}

TLosslessTextWriter::TLosslessTextWriter(const ExportOptions& options) : options_(options) {}

void TLosslessTextWriter::BeginForm(const TFormStart& form) {
  chunks_.Begin(form.Output);
  // A converter is made for each form from its code page; the stored encoding has none.
  converter_.reset();
  if (options_.Encoding != TEncoding::Stored) converter_ = std::make_unique<TCodePageConverter>(form.CodePage);
  // The deleted column needs both the option and a selection of 'A' or 'D'.
  const bool deletedColumn = options_.DeletedColumn && (form.Selection == 'A' || form.Selection == 'D');
  lines_ = std::make_unique<TLosslessRowFormatter>(options_, converter_.get(), form.Columns, deletedColumn);
  // With the database at hand, rows are written straight from their records.
  const std::vector<TColumnPlan>* plans = form.Plans;
  if (!plans && form.Fields) {
    // plans_ is a member, so the pointer handed to ReadRecords stays valid for the form; it is
    // cleared only after lines_ was replaced.
    plans_.clear();
    const bool dayCounts = storedvalue::StoresDayCounts(form.Version);
    for (const TFieldRec* field : *form.Fields) plans_.push_back(PlanColumn(*field, form.RecordLength, dayCounts));
    plans = &plans_;
  }
  // Record reading is set up only when the plans match the columns one for one; otherwise
  // PutRecord has no plans or decoder, and rows must bring decoded Values.
  if (form.Database && form.Columns && plans && plans->size() == form.Columns->size()) {
    lines_->ReadRecords(plans, TRecordDecoder(*plans, form.StoredDateOrder, *form.Database));
  }
  lines_->CollectCells(cells_);
  const std::string heading = lines_->HeadingLine();
  // When cells are collected, the heading line goes to the cells and nothing is written to the
  // chunks.
  if (cells_) return;
  chunks_.Lines(heading.data(), heading.size());
}

// Appends a value's text to `out` and returns true when it is text, which PutField then quotes;
// kept_ counts values written as stored instead of as a valid value.
bool TLosslessRowFormatter::ValueText(std::string& out, const TValue& value, const TColumnInfo& column) {
  char number[kMaxNumberText];
  switch (value.Kind) {
    case TValueKind::NotDecoded:
      // Nothing is appended, yet returning true makes the cell a quoted empty text.
      return column.Type == TColumnType::Text;  // a text field past the record's end: ""
    case TValueKind::Null:
      // A null number writes 0 only with TNullNumber::Zero; otherwise the cell stays empty.
      if (column.Type == TColumnType::Number && nullNumber_ == TNullNumber::Zero) out += '0';
      return false;
    case TValueKind::Text:
      out.append(value.Bytes);
      return true;
    case TValueKind::Integer:
      out += std::to_string(value.Integer);
      return false;
    case TValueKind::Decimal:
      // PutFixed returns the length of what it wrote into `number`.
      out.append(number, PutFixed(number, value.Number, value.Decimals, value.Width));
      return false;
    case TValueKind::Floating:
      if (!std::isfinite(value.Number)) ++kept_;
      // A float in a decimal column takes the column's decimals; every other float goes in
      // exponent notation.
      if (column.NumberForm == TNumberForm::Decimal) {
        out.append(number, PutFixed(number, value.Number, column.Decimals, value.Width));
      } else {
        out.append(number, PutExponent(number, value.Number, value.Width));
      }
      return false;
    case TValueKind::Date: {
      const char* c = value.DateChars;
      // DateChars hold day, month and year as DDMMYYYY: "25121999" gives 1999-12-25 with ISO dates
      // and 25/12/1999 in day-month order.
      const std::string_view day(c, 2), month(c + 2, 2), year(c + 4, 4);
      if (!value.Real) ++kept_;
      if (isoDates_ && !value.Real) {
        // A date that names no real day is no ISO date: its stored characters.
        out.append(value.Bytes);
      } else if (isoDates_) {
        out.append(year).append("-").append(month).append("-").append(day);
      } else if (column.DayCount) {
        out += plat::FormatShortDate(value.Year, value.Month, value.Day);
      } else if (outputOrder_ == 'A') {
        out.append(month).append("/").append(day).append("/").append(year);
      } else if (outputOrder_ == 'M') {
        out.append(year).append("/").append(month).append("/").append(day);
      } else {
        out.append(day).append("/").append(month).append("/").append(year);
      }
      return false;
    }
    case TValueKind::BadDate:
      if (isoDates_) {
        // A year that cannot be read: its stored characters, not the original's "Error".
        ++kept_;
        out.append(value.Bytes);
        return false;
      }
      out += "Error";
      return false;
    case TValueKind::Time:
      if (!value.Real) ++kept_;
      // Stored HHMMSS bytes become HH:MM:SS: "134501" gives 13:45:01.
      out.append(value.Bytes.substr(0, 2)).append(":").append(value.Bytes.substr(2, 2)).append(":").append(
          value.Bytes.substr(4, 2));
      return false;
    case TValueKind::Choice:
      out.append(value.Bytes);
      return false;
  }
  return false;
}

// The text always goes in double quotes, even outside RFC 4180; 10 stored bytes reserve 2 + 30 =
// 32.
[[gnu::always_inline]] inline void TLosslessRowFormatter::PutText(TTextBuffer& out, std::string_view bytes) const {
  // In double quotes, converted and, under RFC 4180, with inner ones doubled:
  // each stored byte gives at most three bytes.
  char* p = out.Reserve(2 + 3 * bytes.size());
  *p++ = '"';
  auto put = [&](char c) {
    const auto b = static_cast<uint8_t>(c);
    // Only bytes from 0x80 on are converted, to the converter's UTF-8 for that byte; lower bytes
    // are ASCII and alike in every code page.
    if (b >= 0x80 && converter_) {
      const std::string_view utf8 = converter_->Of(b);
      std::memcpy(p, utf8.data(), utf8.size());
      p += utf8.size();
      return;
    }
    // Quotes are doubled only under RFC 4180.
    if (c == '"' && rfc_) *p++ = '"';
    *p++ = c;
  };
  const char* const s = bytes.data();
  const size_t size = bytes.size();
  size_t i = 0;
  // Eight bytes at a time while none of them changes.
  for (; i + 8 <= size; i += 8) {
    const uint64_t w = bytescan::Load(s + i);
    // A high byte or a quote anywhere in the word sends all eight bytes through put; otherwise the
    // word is copied whole.
    if ((bytescan::High(w) | bytescan::Holds(w, '"')) != 0) {
      for (size_t k = 0; k < 8; ++k) put(s[i + k]);
    } else {
      std::memcpy(p, &w, 8);
      p += 8;
    }
  }
  // The last bytes, fewer than eight, go one at a time.
  for (; i < size; ++i) put(s[i]);
  *p++ = '"';
  // Commits only the bytes written, not the whole reserve.
  out.CommitTo(p);
}

void TLosslessRowFormatter::PutValue(TTextBuffer& out, const TValue& value, const TColumnInfo& column) {
  // Texts and integers, the most of most forms, straight into the line;
  // under RFC 4180 an integer goes the long way when the delimiter is a
  // character of integers.
  if (value.Kind == TValueKind::Text) {
    // Text always goes quoted, through PutText.
    PutText(out, value.Bytes);
    return;
  }
  if (value.Kind == TValueKind::Integer && !integerQuoted_) {
    char* p = out.Reserve(25);  // a sign, and the 24 bytes the digits need
    *p = '-';
    // The '-' is always written and kept only for a negative value, by moving past it.
    p += value.Integer < 0 ? 1 : 0;
    // The magnitude is negated as unsigned, so the lowest int64 works: -9223372036854775808 gives
    // 9223372036854775808, which a signed negation cannot hold.
    const uint64_t magnitude =
        value.Integer < 0 ? 0 - static_cast<uint64_t>(value.Integer) : static_cast<uint64_t>(value.Integer);
    out.CommitTo(digits::Put64(p, magnitude));
    return;
  }
  // Every other kind goes through ValueText into value_, then PutField builds the field in line_,
  // which is copied to `out`.
  line_.clear();
  value_.clear();
  PutValueText(value, ValueText(value_, value, column));
  out.Append(line_.data(), line_.size());
}

void TLosslessRowFormatter::PutValueText(const TValue& value, bool text) {
  // Numbers and empty values are ASCII, which every code page keeps as it is.
  const bool ascii = value.Kind == TValueKind::Integer || value.Kind == TValueKind::Decimal ||
                     value.Kind == TValueKind::Floating || value.Kind == TValueKind::Null ||
                     value.Kind == TValueKind::NotDecoded;
  if (converter_ && !ascii) {
    converted_.clear();
    converter_->Append(converted_, value_);
    PutField(converted_, text);
  } else {
    PutField(value_, text);
  }
}

// Keeps the plans and the decoder PutRecord uses; the decoder is moved in and held by value.
void TLosslessRowFormatter::ReadRecords(const std::vector<TColumnPlan>* plans, TRecordDecoder decoder) {
  plans_ = plans;
  decoder_.emplace(std::move(decoder));
}

// Quotes only under RFC 4180; the scan stops at the first character that needs quoting.
void TLosslessRowFormatter::PutAsciiField(TTextBuffer& out, const char* text, size_t size) const {
  bool quoted = false;
  if (rfc_) {
    for (size_t i = 0; i < size && !quoted; ++i) {
      const char c = text[i];
      quoted = c == '"' || c == '\r' || c == '\n' || c == delimiter_;
    }
  }
  if (!quoted) {
    out.Append(text, size);
    return;
  }
  // Each byte gives at most two, so 2 + 2n covers the doubled quotes and the outer pair.
  char* p = out.Reserve(2 + 2 * size);
  *p++ = '"';
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '"') *p++ = '"';
    *p++ = text[i];
  }
  *p++ = '"';
  out.CommitTo(p);
}

void TLosslessRowFormatter::PutNullNumber(TTextBuffer& out, const TColumnInfo& column) const {
  if (column.Type == TColumnType::Number && nullNumber_ == TNullNumber::Zero) PutAsciiField(out, "0", 1);
}

void TLosslessRowFormatter::PutInteger(TTextBuffer& out, int64_t value) const {
  char text[25];  // a sign, and the 24 bytes the digits need
  // When integers may need quotes, the digits are built in `text` and passed through
  // PutAsciiField; otherwise they go straight into the buffer's reserve.
  char* p = integerQuoted_ ? text : out.Reserve(sizeof text);
  char* const start = p;
  *p = '-';
  p += value < 0 ? 1 : 0;
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  p = digits::Put64(p, magnitude);
  if (integerQuoted_) {
    PutAsciiField(out, start, static_cast<size_t>(p - start));
  } else {
    out.CommitTo(p);
  }
}

[[gnu::always_inline]] inline void TLosslessRowFormatter::PutInteger32(TTextBuffer& out, int32_t value) const {
  // Integers that may need quotes take PutInteger's path.
  if (integerQuoted_) {
    PutInteger(out, value);
    return;
  }
  char* p = out.Reserve(12);  // a sign, and the 11 bytes the digits need
  *p = '-';
  p += value < 0 ? 1 : 0;
  // Unsigned negation covers the lowest int32: -2147483648 gives 2147483648.
  out.CommitTo(digits::Put32(p, value < 0 ? 0 - static_cast<uint32_t>(value) : static_cast<uint32_t>(value)));
}

// Decodes the record straight from its bytes by each column's plan: the common kinds are written
// here and continue; a break falls through to the typed decoding at the end of the loop.
void TLosslessRowFormatter::PutRecord(TTextBuffer& out, const uint8_t* record) {
  using K = TColumnKind;
  using namespace storedvalue;
  char text[kMaxNumberText];
  const TColumnPlan* const plans = plans_->data();
  for (size_t i = 0; i < columns_->size(); ++i) {
    if (i != 0) out.Append(delimiter_);
    const TColumnPlan& plan = plans[i];
    const TColumnInfo& column = (*columns_)[i];
    // p points at the column's bytes, plan.Offset into the record.
    const uint8_t* const p = record + plan.Offset;
    // A number: fixed notation when its column has it and the value is finite
    // and below 1E36, else exponent notation (as the typed decoding tells).
    auto number = [&](double d, bool fixed) {
      // Width and decimals are read as signed 16-bit values.
      const int width = static_cast<int16_t>(plan.Width);
      const char* end;
      // A value such as 1e40 in a fixed column skips fixed notation and is written by the column's
      // number form.
      if (fixed && std::isfinite(d) && std::fabs(d) < 1e36) {
        end = PutFixed(text, d, static_cast<int16_t>(plan.Decimals), width);
      } else {
        // A value that is not finite is counted as kept as stored.
        if (!std::isfinite(d)) ++kept_;
        end = column.NumberForm == TNumberForm::Decimal ? PutFixed(text, d, column.Decimals, width)
                                                         : PutExponent(text, d, width);
      }
      PutAsciiField(out, text, static_cast<size_t>(end - text));
    };
    switch (plan.Kind) {
      case K::EmptyText:
        PutText(out, std::string_view());
        continue;
      case K::Text:
        PutText(out, std::string_view(reinterpret_cast<const char*>(p), bytescan::TextLength(p, plan.Size)));
        continue;
      case K::Integer1:
        // Each number kind tests its null pattern first; a null gives 0 or nothing, by the
        // null-number option.
        IsNull1(p) ? PutNullNumber(out, column) : PutInteger32(out, p[0]);
        continue;
      case K::Integer2:
        IsNull2(p) ? PutNullNumber(out, column) : PutInteger32(out, LE16(p));  // not sign-extended
        continue;
      case K::Integer4:
        IsNull4(p) ? PutNullNumber(out, column) : PutInteger32(out, static_cast<int32_t>(LE32(p)));
        continue;
      case K::Integer8: {
        if (IsNull8(p)) {
          PutNullNumber(out, column);
          continue;
        }
        // Truncated toward zero; a value without a 64-bit integer is written as nothing.
        const double d = StoredDouble(p);
        if (FitsInteger8(d)) PutInteger(out, static_cast<int64_t>(d));
        continue;
      }
      case K::Fixed4:
      case K::Exponent4:
        IsNull4(p) ? PutNullNumber(out, column) : number(StoredSingle(p), plan.Kind == K::Fixed4);
        continue;
      case K::Fixed8:
      case K::Exponent8:
        IsNull8(p) ? PutNullNumber(out, column) : number(StoredDouble(p), plan.Kind == K::Fixed8);
        continue;
      case K::DayCount: {
        // Without ISO dates a day count falls through to the typed decoding.
        if (!isoDates_) break;  // the locale's short date: the long way
        const int32_t dayCount = static_cast<int32_t>(LE32(p));
        int64_t serial;
        // No value, or a day outside the years 1 to 9999: nothing.
        if (dayCount == 0 || !storeddate::DayCountSerial(dayCount, serial)) continue;
        int year, month, day;
        storeddate::CivilFromDays(serial, year, month, day);
        digits::PutIsoDate(text, year, month, day);
        // An ISO date is 10 characters, YYYY-MM-DD.
        PutAsciiField(out, text, 10);
        continue;
      }
      case K::Time: {
        if (IsNullTime(p)) continue;
        bool allDigits = true;
        // All six time bytes must be digits for this path.
        for (size_t k = 0; k < kTimeSize; ++k) allDigits = allDigits && p[k] >= '0' && p[k] <= '9';
        if (!allDigits) break;  // characters of the code page: the long way
        const int h = (p[0] - '0') * 10 + (p[1] - '0');
        const int m = (p[2] - '0') * 10 + (p[3] - '0');
        const int s = (p[4] - '0') * 10 + (p[5] - '0');
        // A time out of range is still written but counted: 256000 gives hour 25 and is counted.
        if (h >= 24 || m >= 60 || s >= 60) ++kept_;
        const char hms[8] = {static_cast<char>(p[0]), static_cast<char>(p[1]), ':',
                             static_cast<char>(p[2]), static_cast<char>(p[3]), ':',
                             static_cast<char>(p[4]), static_cast<char>(p[5])};
        PutAsciiField(out, hms, sizeof hms);
        continue;
      }
      default:
        break;
    }
    // The rarer kinds (text dates, choices, numbers of a size without a
    // decoding, unknown types) through their typed value.
    PutValue(out, decoder_->DecodeColumn(record, i), column);
  }
}

// Without cells, a row is written into `out` whole: its values or record, the deleted flag and
// CRLF. With cells, it is built in line_ a cell at a time for EndCell, with no line end and
// nothing written to `out`.
void TLosslessRowFormatter::Row(const TRow& row, TTextBuffer& out) {
  if (!cells_) {
    // Rows with decoded values use PutValue; rows with only a record use PutRecord, which needs
    // ReadRecords to have been called.
    if (row.Values) {
      for (size_t i = 0; i < columns_->size(); ++i) {
        if (i != 0) out.Append(delimiter_);
        PutValue(out, row.Values[i], (*columns_)[i]);
      }
    } else {
      PutRecord(out, row.Record);
    }
    if (deletedColumn_) {
      line_.clear();
      // No delimiter goes before the flag when there are no columns.
      if (!columns_->empty()) line_ += delimiter_;
      PutField(row.Deleted ? "1" : "0", false);
      out.Append(line_.data(), line_.size());
    }
    out.Append("\r\n", 2);
    return;
  }
  line_.clear();
  for (size_t i = 0; i < columns_->size(); ++i) {
    if (i != 0) line_ += delimiter_;
    const size_t start = line_.size();
    value_.clear();
    // This path reads row.Values, so rows given while cells are collected must carry decoded
    // values.
    const TValue& value = row.Values[i];
    PutValueText(value, ValueText(value_, value, (*columns_)[i]));
    EndCell(start);
  }
  if (deletedColumn_) {
    if (!columns_->empty()) line_ += delimiter_;
    const size_t start = line_.size();
    PutField(row.Deleted ? "1" : "0", false);
    EndCell(start);
  }
}

void TLosslessTextWriter::CollectCells(std::vector<std::string>* cells) {
  // Kept for later forms as well: BeginForm hands cells_ to each new formatter.
  cells_ = cells;
  if (lines_) lines_->CollectCells(cells);
}

void TLosslessTextWriter::Row(const TRow& row) {
  // The formatter writes the row into the chunks' buffer, and LineDone follows each row.
  lines_->Row(row, chunks_.Buffer());
  chunks_.LineDone();
}

std::unique_ptr<TRowFormatter> TLosslessTextWriter::MakeFormatter() {
  // PrepareCopies runs before the copy is made; the copy has cell collection turned off, so it
  // writes text into the buffers it is given.
  lines_->PrepareCopies();
  auto copy = std::make_unique<TLosslessRowFormatter>(*lines_);
  copy->CollectCells(nullptr);
  return copy;
}

// Rows formatted elsewhere arrive as the bytes of whole lines; their count is not used.
void TLosslessTextWriter::FormattedRows(const char* bytes, size_t count, size_t /*rows*/) {
  chunks_.Lines(bytes, count);
}

TValueCounts TLosslessTextWriter::ValueCounts() const {
  TValueCounts counts;
  // Before any BeginForm there is no formatter, and the count stays 0.
  if (lines_) counts.KeptAsStored = lines_->ValuesKeptAsStored();
  return counts;
}

void TLosslessTextWriter::EndForm(TFormEnd) { chunks_.HandOver(); }

void TLosslessTextWriter::FailForm() noexcept { chunks_.Fail(); }
