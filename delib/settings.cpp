// The two settings of DataEase's own "Configuration" form.
#include "delib/settings.h"

#include <string>

#include "delib/catalog.h"
#include "common/genutils.h"
#include "common/platform.h"

namespace {

const char kConfigurationForm[] = "Configuration";

// Configuration data file: single bytes at fixed positions.
constexpr int64_t kPivotAt4x = 143;
constexpr int64_t kPivotAtOther = 324;
constexpr int64_t kDateOrderAt4x = 128;

// The byte at `position` of the form's data file; 0 when the file is shorter.
uint8_t ByteOfDataFile(const TDEInfoRec& db, const TFormRec& form, int64_t position) {
  const plat::ReadOnlyFile file(db.DatabasePath() + form.FileName);
  uint8_t value = 0;
  if (file.ReadAt(position, &value, 1) != 1) return 0;
  return value;
}

}  // namespace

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
