// The typed decoding of records: each column's plan (the same as the original
// text's) read by the one decoding into a TValue.
#include "export/core/recorddecoder.h"

#include <cstring>

#include "delib/catalog.h"
#include "delib/definitionreaders.h"
#include "export/core/columnplan.h"

namespace {

// Fills one TValue with what the decoding hands over.
struct TValueSink {
  TValue& V;
  std::string& Scratch;

  void Null(const TColumnPlan&) { V.Kind = TValueKind::Null; }
  void Text(const TColumnPlan&, const TStoredText& text) {
    V.Kind = TValueKind::Text;
    V.Bytes = text.View();
  }
  void Integer(const TColumnPlan&, int64_t i) {
    V.Kind = TValueKind::Integer;
    V.Integer = i;
  }
  void Fixed(const TColumnPlan& plan, double d) {
    V.Kind = TValueKind::Decimal;
    V.Number = d;
    V.Width = static_cast<int16_t>(plan.Width);
    V.Decimals = static_cast<int16_t>(plan.Decimals);
  }
  void Real(const TColumnPlan& plan, double d) {
    V.Kind = TValueKind::Floating;
    V.Number = d;
    V.Width = static_cast<int16_t>(plan.Width);
  }
  void Date(const TColumnPlan& plan, int year, int month, int day) {
    V.Kind = TValueKind::Date;
    V.Real = true;
    V.Year = static_cast<int16_t>(year);
    V.Month = static_cast<int8_t>(month);
    V.Day = static_cast<int8_t>(day);
    // The eight characters run day, month, then year, each digit split out by division; for year
    // 1987 the last four are '1', '9', '8', '7' from /1000, /100%10, /10%10 and %10, so only years
    // 0 to 9999 give digits.
    const char c[8] = {static_cast<char>('0' + day / 10),       static_cast<char>('0' + day % 10),
                       static_cast<char>('0' + month / 10),     static_cast<char>('0' + month % 10),
                       static_cast<char>('0' + year / 1000),    static_cast<char>('0' + year / 100 % 10),
                       static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10)};
    std::memcpy(V.DateChars, c, sizeof c);
    // A text date keeps its six stored characters.
    if (plan.Kind == TColumnKind::TextDate) Stored(plan, kTextDateSize);
  }
  void OddDate(const TColumnPlan&, const TOddDate& date) {
    V.Kind = TValueKind::Date;
    // Bytes views the kTextDateSize stored bytes, and Real stays unset, unlike Date.
    V.Bytes = std::string_view(reinterpret_cast<const char*>(date.Stored), kTextDateSize);
    std::memcpy(V.DateChars, date.Chars, sizeof date.Chars);
  }
  void Time(const TColumnPlan&, int hour, int minute, int second) {
    V.Kind = TValueKind::Time;
    V.Real = true;
    V.Hour = static_cast<int8_t>(hour);
    V.Minute = static_cast<int8_t>(minute);
    V.Second = static_cast<int8_t>(second);
    // This uses the sink's own Record and Plan, not the plan argument: Bytes views the kTimeSize
    // stored bytes at the column's offset.
    V.Bytes = std::string_view(reinterpret_cast<const char*>(Record + Plan->Offset), kTimeSize);
  }
  void OddTime(const TColumnPlan&, const uint8_t* p) {
    V.Kind = TValueKind::Time;
    V.Bytes = std::string_view(reinterpret_cast<const char*>(p), kTimeSize);
  }
  void Choice(const TColumnPlan&, uint8_t c, std::string_view text) {
    V.Kind = TValueKind::Choice;
    V.Integer = c;
    V.Bytes = text;
  }
  void BeyondChoices(const TColumnPlan&, uint8_t c) {
    V.Kind = TValueKind::Choice;
    V.Integer = c;
    // The text lives in the column's scratch string, so Bytes stays valid only until that column
    // is decoded again; for c = 7 it is "Choice_7".
    Scratch = "Choice_" + std::to_string(c);
    V.Bytes = Scratch;
  }
  void Unreadable(const TColumnPlan&, const TUnreadable& value) {
    // Only a bad year becomes BadDate; every other reason becomes NotDecoded, and both keep the
    // stored bytes and the number.
    V.Kind = value.Why == TUnreadableWhy::Year ? TValueKind::BadDate : TValueKind::NotDecoded;
    V.Why = value.Why;
    V.Bytes = value.Stored;
    V.Number = value.Number;
  }

  void Stored(const TColumnPlan& plan, size_t size) {
    V.Bytes = std::string_view(reinterpret_cast<const char*>(Record + plan.Offset), size);
  }
  // The record and column being decoded, set when DecodeOne builds the sink.
  const uint8_t* Record;
  const TColumnPlan* Plan;
};

}  // namespace

TRecordDecoder::TRecordDecoder(const std::vector<const TFieldRec*>& fields, uint16_t recordLength,
                               char storedDateOrder, TDEInfoRec& db)
    : context_(storedDateOrder, db) {
  // Decided once from the database version and passed to every column's plan.
  const bool dayCounts = StoresDayCounts(db.Version());
  for (const TFieldRec* f : fields) plans_.push_back(PlanColumn(*f, recordLength, dayCounts));
  // One value and one scratch string per plan, so Decode indexes all three in step.
  values_.resize(plans_.size());
  scratch_.resize(plans_.size());
}

TRecordDecoder::TRecordDecoder(const std::vector<TColumnPlan>& plans, char storedDateOrder, TDEInfoRec& db)
    : context_(storedDateOrder, db), plans_(plans) {
  values_.resize(plans_.size());
  scratch_.resize(plans_.size());
}

const TValue* TRecordDecoder::Decode(const uint8_t* record) {
  // Each call overwrites every value, so a pointer from an earlier call now shows this record's
  // values.
  for (size_t i = 0; i < plans_.size(); ++i) values_[i] = DecodeOne(record, plans_[i], scratch_[i]);
  return values_.data();
}

TValue TRecordDecoder::DecodeColumn(const uint8_t* record, size_t column) {
  // Shares the column's scratch string with Decode, so a choice text from an earlier Decode of
  // this column is replaced. `column` must be below ColumnCount().
  return DecodeOne(record, plans_[column], scratch_[column]);
}

TValue TRecordDecoder::DecodeOne(const uint8_t* record, const TColumnPlan& column, std::string& scratch) {
  TValue v;
  // Aggregate order is V, Scratch, Record, Plan, matching the member order.
  TValueSink sink{v, scratch, record, &column};
  ::DecodeColumn(record, column, context_, sink);
  return v;
}

// Hands every plan to the context at once, so the century pivot is fetched before any copy runs.
void TRecordDecoder::PrepareCopies() { context_.PrepareCopies(plans_.data(), plans_.size()); }
