// The forms of the tests with one field of every stored kind, described once:
// their fields only; each test writes the records its checks are made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dewriter.h"

namespace detest {

// A field of `type` at `offset` of `size` stored bytes; its length is `size`
// unless given.
FieldSpec Field(const std::string& name, uint8_t type, uint16_t offset, uint8_t size, uint8_t subType = 0,
                uint8_t length = 0, uint8_t integerDigits = 0);

// One field of each stored kind in bytes 1 to 52 of a record: a text date
// "Date" (6 bytes), a day count "Days" (4), a time "Time" (6), a field of a
// kind no export knows "Other" (2), integers "I1" (1) and "I4" (4), fixed-point
// numbers "Fixed" (8) and, after the exponent number "Exp" (8), "F4" (4), an
// integer "I8" (8) and the choice "C" (1) of `choices`.
std::vector<FieldSpec> KindFields(const std::vector<std::string>& choices = {"one", "two", "dr\x94i"});

// "Kinds" in KINDS.DBM, records of kKindsLength bytes: KindFields, then the
// integers "I2" at 53 and "Small" at 55 (2 bytes each), a hidden text "Hidden"
// at 57, a key text "Name" at 60 and a text "Past" at 68 that reaches past the
// record's end.
inline constexpr uint16_t kKindsLength = 72;
FormSpec KindsForm();

// The form `name` in EVERY.DBM, records of kEveryKindLength bytes, with the
// names a person gives: a text "Name" (12), integers of every size "Small"
// (1), "Word" (2), "Long" (4), "Big" (8), a fixed-point "Price" with two
// decimals, an exponent number "Ratio", a text date "Born", a day count "Paid",
// a time "At", the choice "Kind" of `choices`, a field of an unknown kind "Odd"
// and a text of one byte whose name needs quoting and converting ("Straße "1""
// in code page 437).
inline constexpr uint16_t kEveryKindLength = 63;
FormSpec EveryKindForm(const std::string& name, const std::vector<std::string>& choices);

}  // namespace detest
