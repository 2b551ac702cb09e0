// The plain types of a DataEase database that every part of delib/ shares:
// version codes, field type codes, one field definition, one form's definition.
// Includes nothing of delib/.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Version codes of a dictionary.
inline constexpr uint8_t kVersion4x = 3;
inline constexpr uint8_t kVersion5x = 5;
inline constexpr uint8_t kVersionDfW = 6;
inline constexpr uint8_t kVersion7 = 7;

// Field type codes.
inline constexpr uint8_t kFieldText1 = 1;
inline constexpr uint8_t kFieldText2 = 2;
inline constexpr uint8_t kFieldNumber = 3;
inline constexpr uint8_t kFieldDate = 4;
inline constexpr uint8_t kFieldTime = 5;
inline constexpr uint8_t kFieldChoice = 8;

class TFieldRec {
 public:
  std::string FieldName;  // at most 20 bytes
  uint8_t FieldType = 0;
  uint8_t FieldLength = 0;
  uint8_t SubType = 0;
  uint8_t IntegerDigits = 0;
  std::array<std::vector<std::string>, 3> FieldTexts;
  std::vector<std::string> Choices{std::string()};  // entry 0 is always empty
  bool Attr08 = false;
  bool Attr80 = false;
  bool Attr01 = false;
  bool Attr02 = false;
  uint16_t RecordOffset = 0;
  uint8_t StoredSize = 0;
  TFieldRec* Next = nullptr;  // owned by the form
};

// What a definition reader returns: the layout version it read and the fields in file order.
struct TDefinition {
  uint8_t DefinitionVersion = 0;
  std::vector<std::unique_ptr<TFieldRec>> Fields;
};
