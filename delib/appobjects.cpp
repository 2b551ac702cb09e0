// The DfW "Application Objects" pass of the catalog: application tables lose
// their system mark, and each further application object becomes a form that
// reads its table's data.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "delib/catalog.h"
#include "common/genutils.h"
#include "common/platform.h"

namespace {

const char kAppObjectsForm[] = "Application Objects";

// One record of the Application Objects data file.
struct AppObjectLayout {
  static constexpr size_t Flags = 0;  // bit 0: deleted
  static constexpr size_t Kind = 3;
  static constexpr size_t Name = 5, NameWidth = 64;
  static constexpr size_t Table = 83, TableWidth = 64;
  static constexpr size_t Applied = 211;
  static constexpr size_t Size = 213;
};
constexpr uint16_t kKindTableOnly = 1;  // marks the table as an application table, adds nothing
constexpr size_t kRecordsPerRead = 307;  // about 64 KiB

std::string Chars(const uint8_t* p, size_t width) {
  return std::string(reinterpret_cast<const char*>(p), width);
}

}  // namespace

void TDEInfoRec::ApplyApplicationObjects() {
  const TFormRec* objects = FindForm(kAppObjectsForm);
  if (!objects) return;
  const plat::ReadOnlyFile file(DatabasePath() + objects->FileName);

  // New entries wait here until the file is done and are then merged in one
  // pass; the result is that of inserting each at once. A table name is looked
  // up in the list first, then among the new entries, because a new entry
  // always follows the forms of the same name already in the list.
  std::vector<std::unique_ptr<TFormRec>> added;
  std::multimap<std::string, TFormRec*> addedByName;  // upper-cased name, in order of adding
  auto findTable = [&](const std::string& name) -> TFormRec* {
    if (TFormRec* form = FindForm(name)) return form;
    auto it = addedByName.lower_bound(UpperAZ(name));
    if (it == addedByName.end() || it->first != UpperAZ(name)) return nullptr;
    return it->second;
  };

  using L = AppObjectLayout;
  std::vector<uint8_t> buffer(L::Size * kRecordsPerRead);
  try {
    for (int64_t offset = 0;;) {
      const size_t read = file.ReadAt(offset, buffer.data(), buffer.size());
      // A partial record at the end of the file is ignored.
      for (size_t at = 0; at + L::Size <= read; at += L::Size) {
        const uint8_t* rec = buffer.data() + at;
        if ((rec[L::Flags] & 1) != 0 || LE16(rec + L::Applied) != 1) continue;
        TFormRec* table = findTable(TrimBoth(Chars(rec + L::Table, L::TableWidth)));
        if (!table) continue;
        table->SystemForm = false;
        if (LE16(rec + L::Kind) == kKindTableOnly) continue;
        auto form = std::make_unique<TFormRec>(this);
        form->Name = TrimBoth(Chars(rec + L::Name, L::NameWidth));
        form->RecordLength = table->RecordLength;
        form->RecordCount = table->RecordCount;
        form->FileName = table->FileName;
        form->SystemForm = false;
        form->DefinitionKind = 1;
        addedByName.emplace(UpperAZ(form->Name), form.get());
        added.push_back(std::move(form));
      }
      if (read < buffer.size()) break;
      offset += static_cast<int64_t>(read);
    }
  } catch (...) {
    InsertSorted(std::move(added));
    throw;
  }
  InsertSorted(std::move(added));
}

