// The column plan of a form: which fields become columns, in what order, and
// how each one's stored bytes are decoded.
#include "export/core/columnplan.h"

#include <algorithm>

#include "delib/definitionreaders.h"
#include "common/genutils.h"
#include "export/core/numberformat.h"

namespace {

const char kHeadingSet[] = ",;:+-= .";

}  // namespace

// The kind comes from FieldType, SubType and StoredSize. It falls back to Empty or EmptyText when
// the bytes it reads would pass the record end. MaxText then follows from the final kind alone.
TColumnPlan PlanColumn(const TFieldRec& field, uint16_t recordLength, bool dayCounts) {
  TColumnPlan plan;
  plan.Offset = field.RecordOffset;
  plan.Size = field.StoredSize;
  plan.Width = field.FieldLength;
  plan.Field = &field;
  // The bytes a decoding reads: the stored size, or what the kind needs when
  // a damaged definition gives it fewer. They must lie inside the record.
  size_t need = field.StoredSize;
  using K = TColumnKind;
  K kind = K::Empty;
  switch (field.FieldType) {
    case kFieldText1:
    case kFieldText2:
      kind = K::Text;
      break;
    case kFieldNumber:
      // A number of stored size 0 keeps the kind Empty.
      if (field.StoredSize == 0) break;
      // This is the fallback for an integer size other than 1, 2, 4 or 8, and for a nonzero
      // SubType stored in a size other than 4 or 8.
      kind = K::NumberNullOnly;
      if (field.SubType == 0) {
        switch (field.StoredSize) {
          case 1: kind = K::Integer1; break;
          case 2: kind = K::Integer2; break;
          case 4: kind = K::Integer4; break;
          case 8: kind = K::Integer8; break;
          default: break;
        }
      } else if (field.StoredSize == 4 || field.StoredSize == 8) {
        // Example: FieldLength 10 and IntegerDigits 6 give 3 decimals. With SubType 1 that is
        // fixed notation. Length 5 with 6 digits gives -2, which turns exponent notation even for
        // SubType 1.
        const int decimals = field.FieldLength - field.IntegerDigits - 1;
        const bool fixed = field.SubType == 1 && decimals >= 0;
        plan.Decimals = std::min(decimals, kMaxDecimals);
        if (field.StoredSize == 4) {
          kind = fixed ? K::Fixed4 : K::Exponent4;
        } else {
          kind = fixed ? K::Fixed8 : K::Exponent8;
        }
      }
      break;
    case kFieldDate:
      // Only databases that store day counts, and only SubType 1, read a 4-byte day count; every
      // other date is read as text pairs.
      if (dayCounts && field.SubType == 1) {
        kind = K::DayCount;
        need = std::max(need, kDayCountSize);
      } else {
        kind = K::TextDate;
        need = std::max(need, kTextDateSize);
      }
      break;
    case kFieldTime:
      kind = K::Time;
      need = std::max(need, kTimeSize);
      break;
    case kFieldChoice:
      kind = K::Choice;
      // A choice reads at least one byte, even when StoredSize is 0.
      need = std::max<size_t>(need, 1);
      break;
    default:
      break;
  }
  // The reach check sees the widened need, so a damaged definition cannot push a decoding past the
  // record end. Example: offset 98, need 4 and a record of 100 bytes give 102 > 100, so the column
  // turns Empty. A text field turns EmptyText instead, so it still gives "".
  if (static_cast<size_t>(field.RecordOffset) + need > recordLength) {
    kind = kind == K::Text ? K::EmptyText : K::Empty;
  }
  plan.Kind = kind;
  switch (kind) {
    case K::Empty: plan.MaxText = 0; break;
    case K::EmptyText: plan.MaxText = 2; break;
    case K::Text: plan.MaxText = size_t{field.StoredSize} + 2; break;
    case K::NumberNullOnly: plan.MaxText = 1; break;
    case K::Integer1:
    case K::Integer2:
    case K::Integer4:
    case K::Integer8: plan.MaxText = 28; break;  // sign, 20 digits, what the digit writer overwrites
    case K::Fixed4:
    case K::Fixed8:
    case K::Exponent4:
    case K::Exponent8: plan.MaxText = kMaxNumberText; break;
    case K::TextDate: plan.MaxText = 10; break;
    case K::DayCount: plan.MaxText = kDateRoom; break;
    case K::Time: plan.MaxText = 8; break;
    case K::Choice:
      plan.MaxText = 16;  // "Choice_255", and what the digit writer overwrites
      // A choice name longer than 16 bytes raises the room to its own length.
      for (const std::string& c : field.Choices) plan.MaxText = std::max(plan.MaxText, c.size());
      break;
  }
  return plan;
}

std::string HeadingName(const std::string& fieldName) {
  std::string name = ReplaceChars(fieldName, kHeadingSet, '_');
  if (UpperAZ(name) == "DATE") return "DATE_";
  return name;
}

std::vector<const TFieldRec*> ExportColumns(const TFieldRec* first) {
  std::vector<const TFieldRec*> columns;
  // Two passes put the 0x08 fields ahead of the rest while each group keeps its chain order.
  // Example: A, B(0x08), C gives B, A, C. A field marked 0x80 is left out of both passes.
  for (const TFieldRec* f = first; f; f = f->Next) {
    if (f->Attr08 && !f->Attr80) columns.push_back(f);
  }
  for (const TFieldRec* f = first; f; f = f->Next) {
    if (!f->Attr08 && !f->Attr80) columns.push_back(f);
  }
  return columns;
}

TColumnInfo DescribeColumn(const TFieldRec& field, const TColumnPlan& plan, uint8_t version) {
  TColumnInfo c;
  c.Heading = HeadingName(field.FieldName);
  c.FieldName = field.FieldName;
  c.FieldType = field.FieldType;
  c.SubType = field.SubType;
  c.StoredSize = field.StoredSize;
  c.FieldLength = field.FieldLength;
  c.IntegerDigits = field.IntegerDigits;
  c.Key = field.Attr08;
  c.Hidden = field.Attr80;
  switch (field.FieldType) {
    case kFieldText1:
    case kFieldText2: c.Type = TColumnType::Text; break;
    case kFieldNumber: c.Type = TColumnType::Number; break;
    case kFieldDate:
      c.Type = TColumnType::Date;
      // DayCount depends on the version and SubType only, so it is set even when the plan was
      // demoted to Empty.
      c.DayCount = StoresDayCounts(version) && field.SubType == 1;
      break;
    case kFieldTime: c.Type = TColumnType::Time; break;
    case kFieldChoice:
      c.Type = TColumnType::Choice;
      c.Choices = field.Choices;
      break;
    default: c.Type = TColumnType::Other; break;
  }
  // Only the plan's kind sets NumberForm, so NumberNullOnly and demoted numbers keep the default
  // form.
  switch (plan.Kind) {
    case TColumnKind::Integer1:
    case TColumnKind::Integer2:
    case TColumnKind::Integer4:
    case TColumnKind::Integer8: c.NumberForm = TNumberForm::Integer; break;
    case TColumnKind::Fixed4:
    case TColumnKind::Fixed8:
      c.NumberForm = TNumberForm::Decimal;
      // The plan clamps Decimals to kMaxDecimals (216), which fits in int16_t.
      c.Decimals = static_cast<int16_t>(plan.Decimals);
      break;
    case TColumnKind::Exponent4:
    case TColumnKind::Exponent8: c.NumberForm = TNumberForm::Floating; break;
    default: break;
  }
  // EmptyText still counts as decoded; only Empty does not.
  c.Decoded = plan.Kind != TColumnKind::Empty;
  return c;
}

std::vector<TColumnInfo> DescribeColumns(const std::vector<const TFieldRec*>& fields, uint16_t recordLength,
                                         uint8_t version) {
  std::vector<TColumnInfo> columns;
  const bool dayCounts = StoresDayCounts(version);
  // Each field is planned here only to describe it; the plans are not kept.
  for (const TFieldRec* f : fields) columns.push_back(DescribeColumn(*f, PlanColumn(*f, recordLength, dayCounts), version));
  return columns;
}

TFormColumns PlanForm(const TFieldRec* first, uint16_t recordLength, uint8_t version) {
  TFormColumns form;
  form.Fields = ExportColumns(first);
  form.RecordLength = recordLength;
  const bool dayCounts = StoresDayCounts(version);
  // Plans and Columns stay index-aligned with Fields, one entry each.
  form.Plans.reserve(form.Fields.size());
  form.Columns.reserve(form.Fields.size());
  for (const TFieldRec* f : form.Fields) {
    form.Plans.push_back(PlanColumn(*f, recordLength, dayCounts));
    // Each description is built from the plan pushed just above, so the two always agree.
    form.Columns.push_back(DescribeColumn(*f, form.Plans.back(), version));
  }
  return form;
}

// Text, choice and other columns all map to Value.
TCountedKind CountedKindOf(const TColumnInfo& column) {
  switch (column.Type) {
    case TColumnType::Date: return TCountedKind::Date;
    case TColumnType::Time: return TCountedKind::Time;
    case TColumnType::Number: return TCountedKind::Number;
    default: return TCountedKind::Value;
  }
}

std::string CountedWords(TCountedKind kind, long long n) {
  // Only n == 1 is singular, so 0 gets the plural words.
  const bool one = n == 1;
  switch (kind) {
    case TCountedKind::Date: return one ? "impossible date" : "impossible dates";
    case TCountedKind::Time: return one ? "impossible time" : "impossible times";
    case TCountedKind::Number: return one ? "number that does not fit" : "numbers that do not fit";
    case TCountedKind::Value: break;
  }
  return one ? "value" : "values";
}

std::string EarlyDateWords(long long n) { return n == 1 ? "date before 1900-03-01" : "dates before 1900-03-01"; }
