// DataEase's own forms read by the catalog: the DfW "Application Objects"
// (application tables and the objects that read their data) and the two
// settings of the "Configuration" form.
#include "settings.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog.h"
#include "genutils.h"
#include "platform.h"

namespace {

const char kAppObjectsForm[] = "Application Objects";
const char kConfigurationForm[] = "Configuration";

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

// Configuration data file: single bytes at fixed positions.
constexpr int64_t kPivotAt4x = 143;
constexpr int64_t kPivotAtOther = 324;
constexpr int64_t kDateOrderAt4x = 128;

std::string Chars(const uint8_t* p, size_t width) {
  return std::string(reinterpret_cast<const char*>(p), width);
}

// The byte at `position` of the form's data file; 0 when the file is shorter.
uint8_t ByteOfDataFile(const TDEInfoRec& db, const TFormRec& form, int64_t position) {
  const plat::ReadOnlyFile file(db.DatabasePath() + form.FileName);
  uint8_t value = 0;
  if (file.ReadAt(position, &value, 1) != 1) return 0;
  return value;
}

}  // namespace

void ApplyApplicationObjects(TDEInfoRec& db) {
  const TFormRec* objects = db.FindForm(kAppObjectsForm);
  if (!objects) return;
  const plat::ReadOnlyFile file(db.DatabasePath() + objects->FileName);

  // New entries wait here until the file is done and are then merged in one
  // pass; the result is that of inserting each at once. A table name is looked
  // up in the list first, then among the new entries, because a new entry
  // always follows the forms of the same name already in the list.
  std::vector<std::unique_ptr<TFormRec>> added;
  std::multimap<std::string, TFormRec*> addedByName;  // upper-cased name, in order of adding
  auto findTable = [&](const std::string& name) -> TFormRec* {
    if (TFormRec* form = db.FindForm(name)) return form;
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
        auto form = std::make_unique<TFormRec>(&db);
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
    db.InsertSorted(std::move(added));
    throw;
  }
  db.InsertSorted(std::move(added));
}

uint8_t CenturyPivot(TDEInfoRec& db) {
  if (db.StoredCenturyPivot != 0) return db.StoredCenturyPivot;
  const TFormRec* config = db.FindForm(kConfigurationForm);
  if (!config) return 0;
  // A Configuration file too short to hold the pivot counts as "no pivot".
  db.StoredCenturyPivot =
      ByteOfDataFile(db, *config, db.Version() == kVersion4x ? kPivotAt4x : kPivotAtOther);
  return db.StoredCenturyPivot;
}

char DateOrder(const TDEInfoRec& db) {
  const TFormRec* config = db.FindForm(kConfigurationForm);
  if (!config) return 'B';
  if (db.Version() != kVersion4x) {
    // Only 4.x keeps the order; the file is still opened, so a missing
    // Configuration data file is reported for every version.
    const plat::ReadOnlyFile file(db.DatabasePath() + config->FileName);
    return 'B';
  }
  switch (ByteOfDataFile(db, *config, kDateOrderAt4x)) {
    case 1: return 'A';
    case 3: return 'M';
    default: return 'B';
  }
}
