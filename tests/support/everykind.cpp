/*
 * Builds the field lists and forms shared by the tests that need one field of each stored kind; no
 * records are added here. Field fills a FieldSpec directly, while KindFields starts from the
 * TextField and NumberField shorthands and then changes their type. KindsForm puts five more
 * fields after KindFields, and EveryKindForm builds its whole list with Field. The records are
 * left for each caller to append to the returned FormSpec.
 */
#include "everykind.h"

namespace detest {

FieldSpec Field(const std::string& name, uint8_t type, uint16_t offset, uint8_t size, uint8_t subType,
                uint8_t length, uint8_t integerDigits) {
  FieldSpec f;
  f.Name = name;
  f.Type = type;
  f.Offset = offset;
  f.StoredSize = size;
  f.SubType = subType;
  // A length of 0 takes the stored size, so Field("Name", 1, 1, 12) gets Length 12; Price passes 9
  // explicitly against its 8 stored bytes.
  f.Length = length != 0 ? length : size;
  f.IntegerDigits = integerDigits;
  return f;
}

std::vector<FieldSpec> KindFields(const std::vector<std::string>& choices) {
  // Date, Time and Other start from TextField so that their stored size equals their length, and
  // only then get their type; Days starts as a 4-byte number and becomes type 4 with subtype 1.
  FieldSpec date = TextField("Date", 1, 6);
  date.Type = 4;
  FieldSpec days = NumberField("Days", 7, 4);
  days.Type = 4;
  days.SubType = 1;
  FieldSpec time = TextField("Time", 11, 6);
  time.Type = 5;
  FieldSpec other = TextField("Other", 17, 2);
  other.Type = 9;
  // The offsets leave no gaps: Date 1-6, Days 7-10, Time 11-16, Other 17-18, I1 19, I4 20-23,
  // Fixed 24-31, Exp 32-39, F4 40-43, I8 44-51, C 52.
  return {date,
          days,
          time,
          other,
          NumberField("I1", 19, 1),
          NumberField("I4", 20, 4),
          NumberField("Fixed", 24, 8, 1, 9, 6),
          NumberField("Exp", 32, 8, 2, 12),
          NumberField("F4", 40, 4, 1, 7, 6),
          NumberField("I8", 44, 8),
          ChoiceField("C", 52, choices)};
}

FormSpec KindsForm() {
  FormSpec f;
  f.Name = "Kinds";
  f.FileName = "KINDS.DBM";
  f.RecordLength = kKindsLength;
  FieldSpec hidden = TextField("Hidden", 57, 1);
  hidden.Attributes = 0x80;
  FieldSpec key = TextField("Name", 60, 12);
  key.Attributes = 0x08;
  f.Fields = KindFields();
  // Bytes 58-59 stay unused, and Past at 68 with length 10 runs to byte 77, past the 72-byte
  // record.
  for (const FieldSpec& more :
       {NumberField("I2", 53, 2), NumberField("Small", 55, 2), hidden, key, TextField("Past", 68, 10)})
    f.Fields.push_back(more);
  return f;
}

FormSpec EveryKindForm(const std::string& name, const std::vector<std::string>& choices) {
  FormSpec form;
  form.Name = name;
  form.FileName = "EVERY.DBM";
  form.RecordLength = kEveryKindLength;
  FieldSpec kind = Field("Kind", 8, 60, 1);
  kind.Choices = choices;
  form.Fields = {Field("Name", 1, 1, 12),
                 Field("Small", 3, 13, 1),
                 Field("Word", 3, 14, 2),
                 Field("Long", 3, 16, 4),
                 Field("Big", 3, 20, 8),
                 Field("Price", 3, 28, 8, 1, 9, 6),
                 Field("Ratio", 3, 36, 8, 2, 12),
                 Field("Born", 4, 44, 6),
                 Field("Paid", 4, 50, 4, 1),
                 Field("At", 5, 54, 6),
                 kind,
                 Field("Odd", 9, 61, 2),
                 Field("Stra\xE1" "e \"1\"", 1, 62, 1)};
  return form;
}

}  // namespace detest
