// The lazy load of a form's field list, the rule that picks the definition
// reader, and the names of definition files shared by both readers.
#include "fields.h"

#include <array>

#include "catalog.h"
#include "errors.h"
#include "genutils.h"

// A form whose reader is None keeps a null list, so every call runs LoadFields again and still
// returns null.
TFieldRec* GetFields(TFormRec& form) {
  if (form.Fields() == nullptr) LoadFields(form);
  return form.Fields();
}

TDefinitionReader ChooseDefinitionReader(const TFormRec& form) {
  const uint8_t version = form.FormVersion();
  const std::string& name = form.Name;
  // Forms DataEase itself keeps in the new layout, whatever their system mark.
  const bool ownNewLayout =
      name == "Application Objects" || (!name.empty() && name[0] == '$') || name == "Dictionary";
  // The order of the checks decides. A "$" form of version 6 marked SystemForm takes New here,
  // before the system rule below. A version-3 "$" form falls through to Old.
  if (version > kVersion4x && ownNewLayout) return TDefinitionReader::New;
  if (version == kVersion4x) return TDefinitionReader::Old;
  if (form.SystemForm && version == kVersionDfW) return TDefinitionReader::Old;
  // This rule comes before the version check, so a "Users" form of an unknown version still gets
  // Old.
  if (UpperAZ(name) == "USERS") return TDefinitionReader::Old;
  if (version == kVersion5x || version == kVersionDfW || version == kVersion7) return TDefinitionReader::New;
  // Any other version: no reader, the form keeps no fields.
  return TDefinitionReader::None;
}

// Errors raised by a reader pass out to the caller.
void LoadFields(TFormRec& form) {
  switch (ChooseDefinitionReader(form)) {
    case TDefinitionReader::New:
      ReadNewDefinition(form);
      break;
    case TDefinitionReader::Old:
      ReadOldDefinition(form);
      break;
    case TDefinitionReader::None:
      break;
  }
}

// For None this returns empty without touching DEPath, so no EDELibError is raised.
std::string DefinitionPath(const TFormRec& form) {
  switch (ChooseDefinitionReader(form)) {
    case TDefinitionReader::New:
      return NewDefinitionPath(form);
    case TDefinitionReader::Old:
      return OldDefinitionPath(form);
    case TDefinitionReader::None:
      break;
  }
  return std::string();
}

std::string SystemFormStem(std::string_view name) {
  struct Entry {
    const char* Name;  // upper-cased
    const char* Stem;
  };
  static constexpr std::array<Entry, 10> kStems{{
      {"CONFIGURATION", "configur"},
      {"CUSTOM FUNCTIONS", "cdfsform"},
      {"MENUS", "menuform"},
      {"PRINTERS", "printers"},
      {"RELATIONSHIPS", "relation"},
      {"REPORT DIRECTORY", "repoform"},
      {"SCREEN STYLES", "scrstyle"},
      {"USERS", "userform"},
      {"LOCATIONS", "location"},
      {"MASKS", "MaskForm"},
  }};
  const std::string upper = UpperAZ(name);
  for (const Entry& e : kStems) {
    if (upper == e.Name) return e.Stem;
  }
  return std::string();
}

std::string SystemFormDefinitionPath(const TFormRec& form) {
  static const std::string kNone;
  // A form without an Owner counts as having an empty DEPath.
  const std::string& dePath = form.Owner ? form.Owner->DEPath() : kNone;
  if (dePath.empty()) throw EDELibError("DEPath is not defined");
  // For example, "Menus" of version 5 gives DEPath + "menuform.tds" and of version 3 gives DEPath
  // + "menuform.dbs". A name outside the stem table gives DEPath + ".dbs".
  const char* extension = form.FormVersion() == kVersion5x ? ".tds" : ".dbs";
  return dePath + SystemFormStem(form.Name) + extension;
}

std::string DefinitionStem(const TFormRec& form) {
  // The cut is at the first dot, keeping the dot. "CUST.DBM" gives "CUST." and "a.b.c" gives "a.".
  // No dot gives empty, so the path is just the folder plus the extension.
  const size_t dot = form.FileName.find('.');
  return dot == std::string::npos ? std::string() : form.FileName.substr(0, dot + 1);
}

// For example, "x\r" gives "x" and "".
std::vector<std::string> SplitFieldText(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t cr = text.find('\r', start);
    if (cr == std::string_view::npos) break;
    lines.emplace_back(text.substr(start, cr - start));
    start = cr + 1;
  }
  lines.emplace_back(text.substr(start));
  return lines;
}
