// What one column of one record holds once decoded, and what a writer is told
// of a form's columns. The decoding yields these; writers turn them into output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Why a value cannot be read as its kind.
enum class TUnreadableWhy : uint8_t {
  None,
  NoDecoding,  // a field type that is not decoded, a field (other than text) reaching past the
               // record, a number size without a decoding
  Integer8,    // an 8-byte integer whose double has no 64-bit integer (not finite, or beyond the range)
  DayCount,    // a day count outside the years 1 to 9999
  Year,        // a text date whose year pair cannot be read, or the century pivot cannot be read
};

// What a decoded value holds.
enum class TValueKind : uint8_t {
  NotDecoded,  // nothing can be given: a field type that is not decoded, a field (other than
               // text) reaching past the record, a number size without a decoding, an 8-byte
               // integer outside the 64-bit range, a day count outside the years 1 to 9999.
               // The original writes nothing.
  Null,        // the field holds no value: a null number, a date without a date (six blanks,
               // zeros, day count 0), a time whose first byte is 0, choice 0
  Text,        // Bytes: the stored characters up to the first NUL (possibly none), code page
               // bytes; empty for a text field reaching past the record
  Integer,     // Integer
  Decimal,     // a fixed-point number: Number with Decimals digits after the point; finite and
               // below 1E36 in magnitude (others come as Floating)
  Floating,    // Number, written in exponent notation of Width; also infinities and not-a-numbers
  Date,        // Year, Month, Day when Real; DateChars always
  BadDate,     // a text date whose year cannot be read (or the century pivot cannot be read):
               // the original writes "Error"; Bytes hold the six stored characters
  Time,        // Hour, Minute, Second when Real; Bytes hold the six stored characters
  Choice,      // Bytes: the choice text (code page bytes), or "Choice_" and the byte when the
               // byte lies beyond the choice texts; Integer: the stored byte (1 or more)
};

// One decoded value. Bytes point into the record or into the decoder and stay
// valid until the next record is decoded.
struct TValue {
  TValueKind Kind = TValueKind::NotDecoded;
  // Date, Time: the stored characters name a real day (a real time of day).
  // When false the numbers below are not set and the characters tell what is stored:
  // a text date such as 31/02/1999 or with blanks or letters in its pairs.
  bool Real = false;
  std::string_view Bytes;
  int64_t Integer = 0;
  double Number = 0;
  int16_t Decimals = 0;  // Decimal
  int16_t Width = 0;     // Floating: the field's length, for exponent notation
  int16_t Year = 0;      // Date, Real: four-digit year
  int8_t Month = 0, Day = 0;
  int8_t Hour = 0, Minute = 0, Second = 0;  // Time, Real
  // Date: the day pair, the month pair and the four year characters as the
  // original writes them ("19" or "20" and the stored year pair for text dates).
  char DateChars[8] = {};
  // NotDecoded and BadDate: why; Bytes then hold the stored bytes (none for a
  // field past the record's end) and Number the stored double of an 8-byte
  // integer or the day count.
  TUnreadableWhy Why = TUnreadableWhy::None;
};

// The kind of a column, from its field's type.
enum class TColumnType : uint8_t {
  Text,    // field types 1 and 2
  Number,  // type 3; see NumberForm
  Date,    // type 4; DayCount tells how it is stored
  Time,    // type 5
  Choice,  // type 8
  Other,   // any other type: never decoded
};

// How a number column is stored.
enum class TNumberForm : uint8_t {
  None,      // not a number, or a size without a decoding
  Integer,   // SubType 0: 1, 2, 4 or 8 bytes (8: a double truncated toward zero)
  Decimal,   // SubType 1 with Decimals of 0 or more: fixed point
  Floating,  // any other SubType, or SubType 1 with a negative Decimals
};

// One column of a form as a writer sees it, in output order.
struct TColumnInfo {
  std::string Heading;    // heading name as the original writes it (code page bytes)
  std::string FieldName;  // the field's stored name (code page bytes)
  TColumnType Type = TColumnType::Other;
  TNumberForm NumberForm = TNumberForm::None;
  uint8_t FieldType = 0;  // the stored type code
  uint8_t SubType = 0;
  uint8_t StoredSize = 0;     // bytes in the record
  uint8_t FieldLength = 0;    // digits or characters the field shows
  uint8_t IntegerDigits = 0;  // numbers: digits before the point
  int16_t Decimals = 0;       // Decimal numbers: digits after the point (at most 216)
  bool DayCount = false;      // dates stored as a day count
  bool Key = false;           // attribute 0x08: written before the other fields
  bool Hidden = false;        // attribute 0x80: never a column, so always false here
  bool Decoded = true;        // false when the column's values are always NotDecoded
  std::vector<std::string> Choices;  // Choice: entry 0 is empty, 1 to n the texts (code page bytes)
};
