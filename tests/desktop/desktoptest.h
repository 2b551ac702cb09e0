// Helpers shared by the desktop tests: small databases, the answers of the
// test hooks, and the Qt application of the test program.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dewriter.h"
#include "desktop/logic/uihooks.h"

namespace desktoptest {

// A text field of 8 bytes right after the status byte.
inline detest::FieldSpec NameField(const std::string& name = "Name") {
  detest::FieldSpec f;
  f.Name = name;
  f.Type = 1;
  f.Length = 8;
  f.StoredSize = 8;
  f.Offset = 1;
  return f;
}

// A form of one text field whose records hold the given names; a name
// starting with '-' is a deleted record (without the '-').
inline detest::FormSpec NamesForm(const std::string& formName, const std::string& fileName,
                                  const std::vector<std::string>& names = {}) {
  detest::FormSpec form;
  form.Name = formName;
  form.FileName = fileName;
  form.RecordLength = 9;
  form.Fields = {NameField()};
  for (const std::string& n : names) {
    const bool deleted = !n.empty() && n.front() == '-';
    form.Records.push_back(detest::Record(9, deleted).Text(1, deleted ? n.substr(1) : n));
  }
  return form;
}

// A form of one text field with `count` live records, all holding `name`;
// its data file is written by WriteBigDataFile, not by WriteDatabase.
inline detest::FormSpec BigForm(const std::string& formName, const std::string& fileName, int32_t count) {
  detest::FormSpec form = NamesForm(formName, fileName);
  form.RecordCount = count;
  form.WriteDataFile = false;
  return form;
}

// Writes the data file of a BigForm into `folder`.
inline void WriteBigDataFile(const std::string& folder, const detest::FormSpec& form, const std::string& name) {
  const std::string record = detest::Record(9).Text(1, name).Data();
  std::string data;
  data.reserve(record.size() * static_cast<size_t>(form.RecordCount));
  for (int32_t i = 0; i < form.RecordCount; ++i) data += record;
  detest::WriteFile(folder + form.FileName, data);
}

inline detest::DatabaseSpec Database(uint8_t versionByte, const std::string& title,
                                     std::vector<detest::FormSpec> forms,
                                     const std::string& dictionary = "RDRRAAAA.DBM") {
  detest::DatabaseSpec db;
  db.VersionByte = versionByte;
  db.Title = title;
  db.DictionaryFile = dictionary;
  db.Forms = std::move(forms);
  return db;
}

// What the hooks were asked to show, and the folder the picker answers with.
struct HookLog {
  std::vector<std::string> Infos;
  std::vector<std::string> Errors;
  std::optional<std::string> FolderAnswer;
  std::vector<std::string> FolderBases;
  std::vector<std::string> Questions;
  bool Answer = false;

  void Attach(UiHooks& hooks) {
    hooks.ShowInfo = [this](const std::string& t) { Infos.push_back(t); };
    hooks.ShowError = [this](const std::string& t) { Errors.push_back(t); };
    hooks.AskFolder = [this](const std::string& base) {
      FolderBases.push_back(base);
      return FolderAnswer;
    };
    hooks.Ask = [this](const std::string& q) {
      Questions.push_back(q);
      return Answer;
    };
  }
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The build stamp the test program puts into the environment record.
inline constexpr const char* kTestBuildStamp = "20090704:1130";

}  // namespace desktoptest
