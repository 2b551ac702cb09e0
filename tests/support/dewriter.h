// A DataEase database writer for the tests: builds data dictionaries,
// definition files (old and new layout), data files, the "Configuration" and
// "Application Objects" data files from a short description.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace detest {

// One field of a form definition.
struct FieldSpec {
  std::string Name;
  uint8_t Type = 1;  // 1/2 text, 3 number, 4 date, 5 time, 8 choice
  uint8_t Length = 0;
  uint8_t SubType = 0;
  uint8_t IntegerDigits = 0;
  uint8_t StoredSize = 0;
  uint16_t Offset = 0;  // RecordOffset
  uint8_t Attributes = 0;  // 0x01, 0x02, 0x08, 0x80
  std::vector<std::string> Choices;  // choice texts; empty writes a count of 0
  bool ChoiceZeroByte = true;        // new layout: a 0 byte after the count
  bool ChoiceEscape255 = false;      // new layout: count written as 255, 0, n
  std::array<std::string, 3> Texts;  // the three field texts ("" = absent)
};

// Shorthands for common fields (stored size = length for text).
FieldSpec TextField(const std::string& name, uint16_t offset, uint8_t length);
FieldSpec NumberField(const std::string& name, uint16_t offset, uint8_t storedSize,
                      uint8_t subType = 0, uint8_t length = 10, uint8_t integerDigits = 0);
FieldSpec ChoiceField(const std::string& name, uint16_t offset, std::vector<std::string> choices);

// A record of a data file, built field by field.
class Record {
 public:
  explicit Record(uint16_t length, bool deleted = false);
  Record& Deleted(bool deleted = true);
  Record& Status(uint8_t status);
  Record& Bytes(uint16_t offset, const std::string& bytes);
  Record& Text(uint16_t offset, const std::string& text);  // no terminator added
  Record& U8(uint16_t offset, uint8_t v);
  Record& U16(uint16_t offset, uint16_t v);
  Record& I32(uint16_t offset, int32_t v);
  Record& F32(uint16_t offset, float v);
  Record& F64(uint16_t offset, double v);
  Record& NullNumber(uint16_t offset, uint8_t size);  // zeros, last byte 0x80
  const std::string& Data() const { return data_; }

 private:
  std::string data_;
};

enum class DefinitionLayout { NewTagged, NewUntagged, Old, None };

struct FormSpec {
  std::string Name;
  std::string FileName;        // data file name, e.g. "CUSTOMER.DBM"
  std::string SecondFileName;  // version 5 only; empty = same as FileName
  uint16_t RecordLength = 0;
  int32_t RecordCount = -1;    // -1: the number of Records
  bool SystemForm = false;
  bool DeletedEntry = false;   // the dictionary record is marked deleted
  std::vector<FieldSpec> Fields;
  std::vector<Record> Records;
  DefinitionLayout Layout = DefinitionLayout::None;  // None: the database's default
  uint8_t OldLayoutVersion = 2;     // V of the old layout
  uint8_t OldDescriptorSize = 16;   // 16 or 18
  std::string DefinitionFile;       // empty: the name the readers expect
  bool WriteDataFile = true;
  uint8_t NewDescriptorSize = 16;   // new layout: 16 or more (bytes past 15 are zero)
  bool FieldCountEscape = false;    // new layout: field count written as 255, 0, n
                                    // (always so with 255 fields; more cannot be written)
};

struct AppObjectSpec {
  uint16_t Kind = 2;
  std::string Name;
  std::string Table;
  bool Deleted = false;
  uint16_t Applied = 1;  // the value at 211
};

// Data file names of the forms that WriteDatabase adds when asked.
inline constexpr const char* kConfigurationName = "Configuration";
inline constexpr const char* kConfigurationFile = "CONFIGUR.DBM";
inline constexpr uint16_t kConfigurationLength = 325;  // holds position 324
inline constexpr const char* kAppObjectsName = "Application Objects";
inline constexpr const char* kAppObjectsFile = "APPOBJEC.DBM";
inline constexpr uint16_t kAppObjectLength = 213;

// In a DfW dictionary (5 + DfWMarker, or 6) the reader counts every form as a
// system form until an application object names it; SystemForm here only
// tells WriteDatabase where the reader looks for the definition.
struct DatabaseSpec {
  uint8_t VersionByte = 5;  // 1/2/3 = 4.x, 5 = 5.x (DfW with DfWMarker), 7
  bool DfWMarker = false;   // ':' at byte 39 of the header
  std::string Title = "Test";
  std::string DictionaryFile = "RDRRAAAA.DBM";
  uint16_t DictRecordLength = 0;  // 0: the smallest that holds the version's layout
  std::optional<int32_t> DictRecordCount;  // header's record count; none: the records written
  std::vector<FormSpec> Forms;
  // Writes a "Configuration" form and data file when set.
  bool WithConfiguration = false;
  std::string ConfigurationFile = kConfigurationFile;  // its data file (two databases of one folder need two)
  uint8_t CenturyPivot = 0;
  uint8_t DateOrderByte = 2;  // byte 128 (4.x): 1 American, 2 British, 3 Metric
  std::vector<AppObjectSpec> AppObjects;  // writes "Application Objects" when not empty
  std::string AppObjectsFile = kAppObjectsFile;
};

// The bytes of each file kind. Values that do not fit their layout (a position
// past 65535, more than 255 fields or text entries, a record longer than its
// RecordLength) throw std::invalid_argument; over-long names are cut to their field.
// Dictionary: record length 0 means 55 (4.x), 74 (5.x, DfW, other bytes), 177 (7);
// the forms in order, then "Configuration" and "Application Objects" when asked.
std::string DictionaryBytes(const DatabaseSpec& db);
std::string NewDefinitionBytes(const FormSpec& form, bool tagged);
std::string OldDefinitionBytes(const FormSpec& form);
std::string DataFileBytes(const FormSpec& form);
// `version`: the version code (or byte) of the database: the pivot goes to 143
// for 1/2/3 and to 324 otherwise; DateOrderByte always goes to 128.
std::string ConfigurationBytes(const DatabaseSpec& db, uint8_t version);
std::string AppObjectsBytes(const std::vector<AppObjectSpec>& objects);

// Writes the whole database into `folder` (which must exist): dictionary,
// every form's definition and data file, Configuration and Application
// Objects when asked for. Returns the folder with a final separator.
// Layout None takes the layout the readers pick: Old for version bytes 1-3 and
// for a form named USERS, NewTagged otherwise. Definitions that the readers
// take from the DataEase program folder (system forms, except "$..." forms,
// "Dictionary" and "Application Objects" in versions above 4.x) are not written.
// The file names are those the readers form from the dictionary's file name
// fields (blanks and NULs dropped, cut to their field).
std::string WriteDatabase(const std::string& folder, const DatabaseSpec& db);

// A fresh empty folder under the system's temporary folder (or under `parent`,
// an existing folder), removed by the destructor.
class TempFolder {
 public:
  TempFolder() : TempFolder(std::string()) {}
  explicit TempFolder(const std::string& parent);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }  // ends with the path separator
  std::string File(const std::string& name) const { return path_ + name; }
  // Writes `bytes` to the file `name` in the folder (WriteFile) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // The bytes of the file `name` in the folder (ReadFile).
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};

// The name of a form's data file as the readers take it from the dictionary.
std::string ReaderFileName(const FormSpec& form, uint8_t versionByte);
// The layout that WriteDatabase uses for a form (None resolved).
DefinitionLayout EffectiveLayout(const FormSpec& form, uint8_t versionByte);
// The definition file name the readers expect for a non-system form.
std::string DefinitionFileName(const FormSpec& form, const DatabaseSpec& db);

// The names of the entries of `folder`, sorted.
std::vector<std::string> FileNames(const std::string& folder);

// Throw std::runtime_error naming the file on failure.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace detest
