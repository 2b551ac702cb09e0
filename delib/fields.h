// Field definitions of a form and the rule that picks a definition reader.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TFormRec;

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

// The form's first field, running LoadFields first while the list is empty.
TFieldRec* GetFields(TFormRec& form);
// Picks the old or the new definition reader for the form and runs it.
void LoadFields(TFormRec& form);

// The reader LoadFields picks for a form.
enum class TDefinitionReader { None, Old, New };
TDefinitionReader ChooseDefinitionReader(const TFormRec& form);
// The definition file the chosen reader opens; empty when no reader applies.
// Raises EDELibError "DEPath is not defined" as the readers do.
std::string DefinitionPath(const TFormRec& form);
std::string NewDefinitionPath(const TFormRec& form);
std::string OldDefinitionPath(const TFormRec& form);
// Definition reader of the DataEase 5.x / DfW layout (newdefinition.cpp).
void ReadNewDefinition(TFormRec& form);
// Definition reader of the DataEase 4.x layout (olddefinition.cpp).
void ReadOldDefinition(TFormRec& form);
// Stem of the definition file of a DataEase system form; empty for other names.
std::string SystemFormStem(std::string_view name);
// DEPath + stem + ".tds" (version 5) or ".dbs"; raises EDELibError
// "DEPath is not defined" when DEPath is empty.
std::string SystemFormDefinitionPath(const TFormRec& form);
// The form's FileName up to and including its first ".", or empty.
std::string DefinitionStem(const TFormRec& form);
// Splits a field text into lines at each carriage return (the last line kept even when empty).
std::vector<std::string> SplitFieldText(std::string_view text);
