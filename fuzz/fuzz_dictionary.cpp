// Fuzzes the data dictionary reader (every version), the application objects
// and the Configuration settings: input = dictionary [marker] Application
// Objects data file [marker] Configuration data file.
#include <exception>

#include "delib/catalog.h"
#include "dewriter.h"
#include "fuzzsupport.h"
#include "delib/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string parts[3];
  fuzz::Split(data, size, parts, 3);
  fuzz::Put("RDRRAAAA.DBM", parts[0]);
  fuzz::Put(detest::kAppObjectsFile, parts[1]);
  fuzz::Put(detest::kConfigurationFile, parts[2]);
  TDEInfoRec db;
  db.SetDatabasePath(fuzz::ScratchFolder());
  db.SetDictionaryFile("RDRRAAAA.DBM");
  try {
    db.Reload();
  } catch (const std::exception&) {
  }
  try {
    (void)CenturyPivot(db);
    (void)DateOrder(db);
  } catch (const std::exception&) {
  }
  for (TFormRec* f = db.FirstForm(); f != nullptr; f = f->Next) (void)db.FindForm(f->Name);
  return 0;
}
