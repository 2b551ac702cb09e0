// The database catalog: one open DataEase data dictionary and its sorted list of forms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "delib/detypes.h"

class TDEInfoRec;

// One form (table) of a database. Owned by its TDEInfoRec; owns its fields.
class TFormRec {
 public:
  explicit TFormRec(TDEInfoRec* owner);
  ~TFormRec();
  TFormRec(const TFormRec&) = delete;
  TFormRec& operator=(const TFormRec&) = delete;

  std::string Name;
  uint16_t RecordLength = 0;
  int32_t RecordCount = 0;
  std::string FileName;  // at most 12 characters
  bool SystemForm = false;
  uint8_t DefinitionKind = 0;
  uint8_t DefinitionVersion = 0;
  TDEInfoRec* Owner = nullptr;
  TFormRec* Next = nullptr;  // next form in sorted order, or none

  // The owner's DatabasePath.
  const std::string& FormFolder() const;
  // The owner's Version.
  uint8_t FormVersion() const;
  // First field, loading the definition first when the list is empty (LoadFields).
  // Errors of the definition readers pass through.
  TFieldRec* GetFields();
  // First field without loading; none while empty.
  TFieldRec* Fields() const;
  size_t FieldCount() const { return fields_.size(); }
  // Appends a field at the end of the list and links it.
  void AppendField(std::unique_ptr<TFieldRec> field);

 private:
  std::vector<std::unique_ptr<TFieldRec>> fields_;
};

// One open database: a data dictionary, its header and its forms.
class TDEInfoRec {
 public:
  TDEInfoRec();
  ~TDEInfoRec();
  TDEInfoRec(const TDEInfoRec&) = delete;
  TDEInfoRec& operator=(const TDEInfoRec&) = delete;

  uint8_t Version() const { return version_; }
  void SetDatabasePath(const std::string& folder) { databasePath_ = folder; }
  const std::string& DatabasePath() const { return databasePath_; }
  // Keeps at most the first 12 characters.
  void SetDictionaryFile(const std::string& fileName);
  const std::string& DictionaryFile() const { return dictionaryFile_; }
  const std::string& Title() const { return title_; }
  uint16_t DictRecordLength() const { return dictRecordLength_; }
  int32_t DictRecordCount() const { return dictRecordCount_; }

  // Discards every form, clears the century pivot, reads the dictionary and,
  // for versions 6 and 7, applies the application objects. An unreadable or
  // short dictionary raises EInOutError naming the file; forms read before it stay.
  void Reload();

  TFormRec* FirstForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }
  size_t FormCount() const { return forms_.size(); }
  // First form whose name equals `name` after upper-casing a-z; none otherwise.
  TFormRec* FindForm(std::string_view name) const;
  // Sorted insertion: after every form whose name sorts equal or before it. Nothing for none.
  void InsertForm(std::unique_ptr<TFormRec> form);

  // Title up to its first NUL; the whole title when it has none or starts with one.
  std::string DatabaseName() const;
  // Empty stays empty; otherwise ends in PathDelim.
  void SetDEPath(const std::string& folder);
  const std::string& DEPath() const { return dePath_; }

  // The stored century pivot (0 = not read yet); see CenturyPivot() in settings.h.
  uint8_t StoredCenturyPivot = 0;

 private:
  void ReadDictionary();
  void Relink();
  void InsertSorted(std::vector<std::unique_ptr<TFormRec>> fresh);
  // Clears the system mark of application tables and adds one form per further
  // application object (DfW, versions 6 and 7; appobjects.cpp).
  void ApplyApplicationObjects();

  uint8_t version_ = 0;
  std::string databasePath_;
  std::string dictionaryFile_;
  std::string title_;
  uint16_t dictRecordLength_ = 0;
  int32_t dictRecordCount_ = 0;
  std::string dePath_;
  std::vector<std::unique_ptr<TFormRec>> forms_;  // sorted; Next links follow this order
};

// Name comparison of the catalog: a-z upper-cased, bytes unsigned, prefix first.
int CompareFormNames(std::string_view a, std::string_view b);

// ---- Form definitions: which reader a form takes, and where its file lies (formfields.cpp)

// The form's first field, running LoadFields first while the list is empty.
TFieldRec* GetFields(TFormRec& form);
// Picks the old or the new definition reader for the form, runs it and keeps its fields.
void LoadFields(TFormRec& form);

// The reader LoadFields picks for a form.
enum class TDefinitionReader { None, Old, New };
TDefinitionReader ChooseDefinitionReader(const TFormRec& form);
// The definition file the chosen reader opens; empty when no reader applies.
// Raises EDELibError "DEPath is not defined" as the readers do.
std::string DefinitionPath(const TFormRec& form);
std::string NewDefinitionPath(const TFormRec& form);
std::string OldDefinitionPath(const TFormRec& form);
// Reads the form's definition in the 5.x / DfW layout into its field list.
void ReadNewDefinition(TFormRec& form);
// Reads the form's definition in the 4.x layout into its field list.
void ReadOldDefinition(TFormRec& form);
// DEPath + stem + ".tds" (version 5) or ".dbs"; raises EDELibError
// "DEPath is not defined" when DEPath is empty.
std::string SystemFormDefinitionPath(const TFormRec& form);
// The form's FileName up to and including its first ".", or empty.
std::string DefinitionStem(const TFormRec& form);
