// The catalog's side of form definitions: the lazy load of a form's field
// list, the rule that picks the definition reader, and where its file lies.
#include <string>
#include <utility>

#include "delib/catalog.h"
#include "common/errors.h"
#include "delib/definitionreaders.h"
#include "common/genutils.h"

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
  if (version > kVersion4x && ownNewLayout) return TDefinitionReader::New;
  if (version == kVersion4x) return TDefinitionReader::Old;
  if (form.SystemForm && version == kVersionDfW) return TDefinitionReader::Old;
  if (UpperAZ(name) == "USERS") return TDefinitionReader::Old;
  if (version == kVersion5x || version == kVersionDfW || version == kVersion7) return TDefinitionReader::New;
  // Any other version: no reader, the form keeps no fields.
  return TDefinitionReader::None;
}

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

namespace {

// Runs `read` on `path` and keeps what it returns in the form, also when it
// fails part way: the fields before the error stay, as they always did.
void ReadInto(TFormRec& form, void (*read)(const std::string&, TDefinition&), const std::string& path) {
  TDefinition definition;
  definition.DefinitionVersion = form.DefinitionVersion;
  auto keep = [&] {
    form.DefinitionVersion = definition.DefinitionVersion;
    for (auto& field : definition.Fields) form.AppendField(std::move(field));
  };
  try {
    read(path, definition);
  } catch (...) {
    keep();
    throw;
  }
  keep();
}

}  // namespace

void ReadNewDefinition(TFormRec& form) { ReadInto(form, ReadNewDefinitionFile, NewDefinitionPath(form)); }

void ReadOldDefinition(TFormRec& form) { ReadInto(form, ReadOldDefinitionFile, OldDefinitionPath(form)); }

// Where the definition of `form` lies in the new layout.
std::string NewDefinitionPath(const TFormRec& form) {
  const std::string& name = form.Name;
  const bool ownForm = (!name.empty() && name[0] == '$') || name == "Dictionary";
  if (form.SystemForm && !ownForm && name != "Application Objects") {
    return SystemFormDefinitionPath(form);
  }
  return form.FormFolder() + DefinitionStem(form) + "tdf";
}

// Where the definition of `form` lies in the old layout.
std::string OldDefinitionPath(const TFormRec& form) {
  if (form.SystemForm) return SystemFormDefinitionPath(form);
  return form.FormFolder() + DefinitionStem(form) + (form.DefinitionKind == 0 ? "DBA" : "DBF");
}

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

std::string SystemFormDefinitionPath(const TFormRec& form) {
  static const std::string kNone;
  const std::string& dePath = form.Owner ? form.Owner->DEPath() : kNone;
  if (dePath.empty()) throw EDELibError("DEPath is not defined");
  const char* extension = form.FormVersion() == kVersion5x ? ".tds" : ".dbs";
  return dePath + SystemFormStem(form.Name) + extension;
}

std::string DefinitionStem(const TFormRec& form) {
  const size_t dot = form.FileName.find('.');
  return dot == std::string::npos ? std::string() : form.FileName.substr(0, dot + 1);
}

