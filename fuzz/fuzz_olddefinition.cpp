// Fuzzes the definition reader of the 4.x layout: input = a .DBA file.
#include <exception>

#include "catalog.h"
#include "dewriter.h"
#include "fields.h"
#include "fuzzsupport.h"

namespace {
// A 4.x dictionary with one form whose definition is FUZZ.DBA.
void WriteDictionary() {
  static bool done = false;
  if (done) return;
  detest::DatabaseSpec spec;
  spec.VersionByte = 3;
  detest::FormSpec form;
  form.Name = "Fuzz";
  form.FileName = "FUZZ.DBM";
  form.RecordLength = 64;
  spec.Forms.push_back(form);
  fuzz::Put("RDRRAAAA.DBM", detest::DictionaryBytes(spec));
  done = true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteDictionary();
  fuzz::Put("FUZZ.DBA", data, size);
  TDEInfoRec db;
  db.SetDatabasePath(fuzz::ScratchFolder());
  db.SetDictionaryFile("RDRRAAAA.DBM");
  db.Reload();
  TFormRec* form = db.FindForm("Fuzz");
  try {
    ReadOldDefinition(*form);
  } catch (const std::exception&) {
  }
  for (TFieldRec* f = form->Fields(); f != nullptr; f = f->Next) {
    if (f->FieldName.size() > 20) __builtin_trap();
  }
  return 0;
}
