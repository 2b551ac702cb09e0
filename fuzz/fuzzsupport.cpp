// Scratch files for the fuzz targets.
#include "fuzzsupport.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <string_view>
#include <unistd.h>

#include "delib/catalog.h"
#include "dewriter.h"
#include "delib/definitionreaders.h"

namespace fuzz {

const std::string& ScratchFolder() {
  // A static local, so the folder is made once per process and every later call returns the same
  // path; mkdtemp fills in the X's in place, and a failure aborts because no target can run
  // without the folder.
  static const std::string folder = [] {
    std::string tmpl = "/tmp/veldrune-fuzz-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl + "/";
  }();
  return folder;
}

void Put(const std::string& name, const std::string& bytes) {
  std::ofstream out(ScratchFolder() + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The file is truncated first, so each input replaces the last; a failed open or write aborts
  // rather than letting a target read an earlier input.
  if (!out) std::abort();
}

std::string Put(const std::string& name, const uint8_t* data, size_t size) {
  Put(name, std::string(reinterpret_cast<const char*>(data), size));
  return ScratchFolder() + name;
}

void Split(const uint8_t* data, size_t size, std::string* parts, int count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view marker(kMarker, 4);
  for (int i = 0; i < count; ++i) {
    // The last part keeps every remaining byte, markers included: with count 2, "a" marker "b"
    // marker "c" gives "a" and "b" marker "c".
    if (i == count - 1) {
      parts[i] = std::string(rest);
      break;
    }
    const size_t at = rest.find(marker);
    // With no marker left, this part takes the rest and every later part is empty.
    if (at == std::string_view::npos) {
      parts[i] = std::string(rest);
      rest = {};
      continue;
    }
    parts[i] = std::string(rest.substr(0, at));
    rest.remove_prefix(at + marker.size());
  }
}

void FuzzDefinition(uint8_t versionByte, const char* definitionFile, void (*read)(TFormRec&), const uint8_t* data,
                    size_t size) {
  // The dictionary is written on the first call only, so each process must pass the same
  // versionByte on every call.
  static bool written = false;
  if (!written) {
    // One form whose definition is FUZZ.<ext>; the dictionary is the same for every input.
    detest::DatabaseSpec desc;
    desc.VersionByte = versionByte;
    detest::FormSpec form;
    form.Name = "Fuzz";
    form.FileName = "FUZZ.DBM";
    form.RecordLength = 64;
    desc.Forms.push_back(form);
    Put("RDRRAAAA.DBM", detest::DictionaryBytes(desc));
    written = true;
  }
  Put(definitionFile, data, size);
  TDEInfoRec db;
  db.SetDatabasePath(ScratchFolder());
  db.SetDictionaryFile("RDRRAAAA.DBM");
  db.Reload();
  TFormRec* form = db.FindForm("Fuzz");
  try {
    read(*form);
  } catch (const std::exception&) {
  }
  for (TFieldRec* f = form->Fields(); f != nullptr; f = f->Next) {
    // Checked after read returns or throws: a field name longer than 20 characters traps, so the
    // fuzzer reports it as a crash.
    if (f->FieldName.size() > 20) __builtin_trap();
  }
}

}  // namespace fuzz
