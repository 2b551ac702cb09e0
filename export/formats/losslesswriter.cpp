// The lossless delimited text writer.
#include "export/formats/losslesswriter.h"

#include "export/formats/sqlschema.h"

#include <cmath>
#include <cstring>

#include "common/genutils.h"
#include "export/core/bytescan.h"
#include "export/core/numberformat.h"
#include "export/core/storeddecoder.h"

namespace {

const char kBom[] = "\xEF\xBB\xBF";

// The plan of a column whose values come decoded already.
const TColumnPlan kNoPlan;

}  // namespace

TLosslessRowFormatter::TLosslessRowFormatter(const ExportOptions& options, const TCodePageConverter* converter,
                                             const std::vector<TColumnInfo>* columns, bool deletedColumn)
    : rfc_(options.Quoting == TQuoting::Rfc4180),
      delimiter_(options.Delimiter),
      outputOrder_(stored::OrderLetter(options.OutputDates)),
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
  if (converter_) {
    converter_->Append(out, bytes);
  } else {
    out.append(bytes);
  }
}

void TLosslessRowFormatter::PutField(std::string_view text, bool quoted) {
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
    const size_t start = line_.size();
    converted_.clear();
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
  if (deletedColumn_) heading("_deleted", columns_->empty());
  line_ += "\r\n";
  return line_;
}

TLosslessTextWriter::TLosslessTextWriter(const ExportOptions& options) : options_(options) {}

void TLosslessTextWriter::BeginForm(const TFormStart& form) {
  chunks_.Begin(form.Output);
  converter_.reset();
  if (options_.Encoding != TEncoding::Stored) converter_ = std::make_unique<TCodePageConverter>(form.CodePage);
  const bool deletedColumn = options_.DeletedColumn && (form.Selection == 'A' || form.Selection == 'D');
  lines_ = std::make_unique<TLosslessRowFormatter>(options_, converter_.get(), form.Columns, deletedColumn);
  // With the database at hand, rows are written straight from their records.
  const std::vector<TColumnPlan>* plans = form.Plans;
  if (form.Database && form.Columns && plans && plans->size() == form.Columns->size()) {
    lines_->ReadRecords(plans, TDecodeContext(form.StoredDateOrder, *form.Database));
  }
  lines_->CollectCells(cells_);
  const std::string heading = lines_->HeadingLine();
  if (cells_) return;
  chunks_.Lines(heading.data(), heading.size());
}

// What the decoding hands over, as the lossless text writes it to `Out`.
struct TLosslessRowFormatter::TSink {
  TLosslessRowFormatter& F;
  TTextBuffer& Out;
  const TColumnInfo& Column;
  size_t Index;  // the column's place in output order

  void Ascii(const char* text, size_t size) { F.PutAsciiField(Out, text, size); }
  void Ascii(std::string_view text) { F.PutAsciiField(Out, text.data(), text.size()); }
  // A value kept as the characters its field stores.
  void Kept(std::string_view stored) {
    F.CountKept(Index, stored);
    F.PutStoredField(Out, stored, false);
  }
  // A text date's pairs (day, month and the four year characters) in the order of OutputDates.
  void Pairs(const char* c) {
    char t[10];
    const char* first = c;      // day
    const char* second = c + 2;  // month
    if (F.outputOrder_ == 'A') std::swap(first, second);
    if (F.outputOrder_ == 'M') {
      std::memcpy(t, c + 4, 4);
      t[4] = '/';
      std::memcpy(t + 5, c + 2, 2);
      t[7] = '/';
      std::memcpy(t + 8, c, 2);
    } else {
      std::memcpy(t, first, 2);
      t[2] = '/';
      std::memcpy(t + 3, second, 2);
      t[5] = '/';
      std::memcpy(t + 6, c + 4, 4);
    }
    F.PutStoredField(Out, std::string_view(t, sizeof t), false);
  }

  void Null(const TColumnPlan&) {
    if (Column.Type == TColumnType::Number && F.nullNumber_ == TNullNumber::Zero) Ascii("0", 1);
  }
  void Text(const TColumnPlan&, const TStoredText& text) { F.PutText(Out, text.View()); }
  void Integer(const TColumnPlan&, int64_t v) { F.PutInteger(Out, v); }
  void Fixed(const TColumnPlan&, double v) {
    char text[kMaxNumberText];
    Ascii(text, static_cast<size_t>(PutFixedFull(text, v, Column.Decimals, Column.FieldLength) - text));
  }
  void Real(const TColumnPlan& plan, double v) {
    if (!std::isfinite(v)) F.CountKept(Index, F.FieldBytes(plan));
    char text[kMaxNumberText];
    // A floating number (and a fixed-point one of 1E36 and more, which the
    // decoder hands on as one) is every digit its stored value needs: the
    // original text's exponent form keeps only as many as the field's width shows.
    const char* end = !std::isfinite(v)                         ? PutExponent(text, v, Column.FieldLength)
                      : plan.Kind == TColumnKind::Exponent4 ? PutShortestSingle(text, static_cast<float>(v))
                                                            : PutShortestDouble(text, v);
    Ascii(text, static_cast<size_t>(end - text));
  }
  void Date(const TColumnPlan&, int year, int month, int day) {
    if (F.isoDates_) {
      char text[10];
      digits::PutIsoDate(text, year, month, day);
      Ascii(text, sizeof text);
    } else if (Column.DayCount) {
      F.PutStoredField(Out, plat::FormatShortDate(year, month, day), false);
    } else {
      char c[8];
      digits::PutPair(c, static_cast<uint32_t>(day));
      digits::PutPair(c + 2, static_cast<uint32_t>(month));
      digits::PutPair(c + 4, static_cast<uint32_t>(year / 100));
      digits::PutPair(c + 6, static_cast<uint32_t>(year % 100));
      Pairs(c);
    }
  }
  // A date that names no real day is no ISO date: its stored characters.
  void OddDate(const TColumnPlan&, const TOddDate& date) {
    F.CountKept(Index, StoredBytes(date.Stored, kTextDateSize));
    if (F.isoDates_) {
      F.PutStoredField(Out, std::string_view(reinterpret_cast<const char*>(date.Stored), kTextDateSize), false);
    } else {
      Pairs(date.Chars);
    }
  }
  void Time(const TColumnPlan&, int hour, int minute, int second) {
    char text[8];
    digits::PutIsoTime(text, hour, minute, second);
    Ascii(text, sizeof text);
  }
  void OddTime(const TColumnPlan&, const uint8_t* p) {
    const char text[8] = {static_cast<char>(p[0]), static_cast<char>(p[1]), ':', static_cast<char>(p[2]),
                          static_cast<char>(p[3]), ':', static_cast<char>(p[4]), static_cast<char>(p[5])};
    F.CountKept(Index, StoredBytes(p, kTimeSize));
    F.PutStoredField(Out, std::string_view(text, sizeof text), false);
  }
  void Choice(const TColumnPlan&, uint8_t, std::string_view text) { F.PutStoredField(Out, text, false); }
  void BeyondChoices(const TColumnPlan&, uint8_t c) {
    char text[16] = "Choice_";
    Ascii(text, static_cast<size_t>(digits::Put32(text + 7, c) - text));
  }
  void Unreadable(const TColumnPlan&, const TUnreadable& value) {
    switch (value.Why) {
      case TUnreadableWhy::None:
      case TUnreadableWhy::NoDecoding:
        if (Column.Type == TColumnType::Text) F.PutStoredField(Out, std::string_view(), true);  // past the record: ""
        return;
      case TUnreadableWhy::Year:
        // With ISO dates a year that cannot be read is kept as its stored
        // characters, not the original's "Error".
        if (F.isoDates_) {
          Kept(value.Stored);
        } else {
          Ascii("Error", 5);
        }
        return;
      case TUnreadableWhy::Integer8:
      case TUnreadableWhy::DayCount:
        // No line can hold it as its kind: its stored number.
        F.CountKept(Index, value.Stored);
        Ascii(KeptText(value));
        return;
    }
  }
};

void TLosslessRowFormatter::PutStoredField(TTextBuffer& out, std::string_view bytes, bool quoted) {
  line_.clear();
  if (converter_) {
    converted_.clear();
    converter_->Append(converted_, bytes);
    PutField(converted_, quoted);
  } else {
    PutField(bytes, quoted);
  }
  out.Append(line_.data(), line_.size());
}

[[gnu::always_inline]] inline void TLosslessRowFormatter::PutText(TTextBuffer& out, std::string_view bytes) const {
  // In double quotes, converted and, under RFC 4180, with inner ones doubled:
  // each stored byte gives at most three bytes.
  char* p = out.Reserve(2 + 3 * bytes.size());
  *p++ = '"';
  auto put = [&](char c) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x80 && converter_) {
      const std::string_view utf8 = converter_->Of(b);
      std::memcpy(p, utf8.data(), utf8.size());
      p += utf8.size();
      return;
    }
    if (c == '"' && rfc_) *p++ = '"';
    *p++ = c;
  };
  const char* const s = bytes.data();
  const size_t size = bytes.size();
  size_t i = 0;
  // Eight bytes at a time while none of them changes.
  for (; i + 8 <= size; i += 8) {
    const uint64_t w = bytescan::Load(s + i);
    if ((bytescan::High(w) | bytescan::Holds(w, '"')) != 0) {
      for (size_t k = 0; k < 8; ++k) put(s[i + k]);
    } else {
      std::memcpy(p, &w, 8);
      p += 8;
    }
  }
  for (; i < size; ++i) put(s[i]);
  *p++ = '"';
  out.CommitTo(p);
}

void TLosslessRowFormatter::ReadRecords(const std::vector<TColumnPlan>* plans, TDecodeContext context) {
  plans_ = plans;
  context_.emplace(context);
}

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
  char* p = out.Reserve(2 + 2 * size);
  *p++ = '"';
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '"') *p++ = '"';
    *p++ = text[i];
  }
  *p++ = '"';
  out.CommitTo(p);
}

[[gnu::always_inline]] inline void TLosslessRowFormatter::PutInteger(TTextBuffer& out, int64_t value) const {
  char text[25];  // a sign, and the 24 bytes the digits need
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

void TLosslessRowFormatter::PutColumn(TTextBuffer& out, const TRow& row, size_t i) {
  TSink sink{*this, out, (*columns_)[i], i};
  if (row.Values) {
    VisitValue(row.Values[i], plans_ ? (*plans_)[i] : kNoPlan, sink);
  } else {
    DecodeColumn(row.Record, (*plans_)[i], *context_, sink);
  }
}

void TLosslessRowFormatter::Row(const TRow& row, TTextBuffer& out) {
  const size_t count = columns_->size();
  number_ = row.Number;
  record_ = row.Record;
  if (!cells_) {
    if (row.Values) {
      for (size_t i = 0; i < count; ++i) {
        if (i != 0) out.Append(delimiter_);
        TSink sink{*this, out, (*columns_)[i], i};
        VisitValue(row.Values[i], plans_ ? (*plans_)[i] : kNoPlan, sink);
      }
    } else {
      // The common way, kept apart so that the loop holds the decoding alone.
      const TColumnPlan* const plans = plans_->data();
      const TColumnInfo* const columns = columns_->data();
      TDecodeContext& context = *context_;
      for (size_t i = 0; i < count; ++i) {
        if (i != 0) out.Append(delimiter_);
        TSink sink{*this, out, columns[i], i};
        DecodeColumn(row.Record, plans[i], context, sink);
      }
    }
    if (deletedColumn_) {
      if (count != 0) out.Append(delimiter_);
      PutAsciiField(out, row.Deleted ? "1" : "0", 1);
    }
    out.Append("\r\n", 2);
    return;
  }
  // The preview: each field as the line would hold it.
  TTextBuffer cell;
  for (size_t i = 0; i < count; ++i) {
    cell.Clear();
    PutColumn(cell, row, i);
    cells_->emplace_back(cell.Size() == 0 ? std::string() : std::string(cell.Data(), cell.Size()));
  }
  if (deletedColumn_) {
    cell.Clear();
    PutAsciiField(cell, row.Deleted ? "1" : "0", 1);
    cells_->emplace_back(cell.Data(), cell.Size());
  }
}

void TLosslessRowFormatter::TakeNamed(std::vector<TNamedValue>& named) {
  for (TNamedValue& v : named_) named.push_back(std::move(v));
  named_.clear();
}

std::vector<TNamedValue> TLosslessRowFormatter::Named() const {
  std::vector<TNamedValue> named = named_;
  KeepFirstNamed(named);
  return named;
}

void TLosslessTextWriter::CollectCells(std::vector<std::string>* cells) {
  cells_ = cells;
  if (lines_) lines_->CollectCells(cells);
}

void TLosslessTextWriter::Row(const TRow& row) {
  lines_->Row(row, chunks_.Buffer());
  chunks_.LineDone();
}

std::unique_ptr<TRowFormatter> TLosslessTextWriter::MakeFormatter() {
  lines_->PrepareCopies();
  auto copy = std::make_unique<TLosslessRowFormatter>(*lines_);
  copy->CollectCells(nullptr);
  std::vector<TNamedValue> before;
  copy->TakeNamed(before);  // each formatter names the values of its own rows
  return copy;
}

void TLosslessTextWriter::FormattedRows(const char* bytes, size_t count, size_t /*rows*/) {
  chunks_.Lines(bytes, count);
}

TValueCounts TLosslessTextWriter::ValueCounts() const {
  TValueCounts counts;
  if (lines_) {
    counts.KeptAsStored = lines_->ValuesKeptAsStored();
    if (const std::vector<long long>* byColumn = lines_->KeptByColumn()) {
      counts.Columns.resize(byColumn->size());
      for (size_t c = 0; c < byColumn->size(); ++c) counts.Columns[c].KeptAsStored = (*byColumn)[c];
    }
    counts.Named = lines_->Named();
  }
  return counts;
}

void TLosslessTextWriter::EndForm(TFormEnd) { chunks_.HandOver(); }

void TLosslessTextWriter::FailForm() noexcept { chunks_.Fail(); }
