// Writes the seed corpora of the fuzz targets from databases made by the test
// writer: make_corpus <folder> creates <folder>/<target>/seed-N files.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dewriter.h"
#include "fuzzsupport.h"

namespace {

using detest::DatabaseSpec;
using detest::FieldSpec;
using detest::FormSpec;
using detest::Record;

// Built with an explicit length because the marker holds zero bytes; built from the plain C string
// it would stop at the first one.
const std::string kMarker(fuzz::kMarker, 4);

FormSpec SampleForm() {
  FormSpec f;
  f.Name = "Sample";
  f.FileName = "FUZZ.DBM";
  f.RecordLength = 64;
  // Appends a field and returns its index, so a caller can fill in what the arguments do not
  // cover, as Kind's Choices and Texts below.
  auto field = [&](const char* name, uint8_t type, uint8_t size, uint16_t offset, uint8_t sub = 0,
                   uint8_t length = 10, uint8_t digits = 0) {
    FieldSpec s;
    s.Name = name;
    s.Type = type;
    s.StoredSize = size;
    s.Offset = offset;
    s.SubType = sub;
    s.Length = length;
    s.IntegerDigits = digits;
    f.Fields.push_back(s);
    return f.Fields.size() - 1;
  };
  // The fields lie end to end from byte 2: Name 2 to 13, Count 14 and 15, Amount 16 to 23, Ratio
  // 24 to 27, Joined 28 to 33, Day 34 to 37, At 38 to 43, Kind 44, Big 45 to 52, all inside the
  // 64-byte record.
  field("Name", 1, 12, 2);
  field("Count", 3, 2, 14);
  field("Amount", 3, 8, 16, 1, 9, 6);
  field("Ratio", 3, 4, 24, 2, 12);
  field("Joined", 4, 6, 28);
  field("Day", 4, 4, 34, 1);
  field("At", 5, 6, 38);
  const size_t c = field("Kind", 8, 1, 44);
  f.Fields[c].Choices = {"Red", "Green", "Blue"};
  f.Fields[c].Texts = {"first line\rsecond", "", "third"};
  field("Big", 3, 8, 45);
  f.Fields[0].Attributes = 0x08;
  for (int i = 0; i < 4; ++i) {
    Record r(64, i == 2);
    r.Text(2, "Row" + std::to_string(i)).U16(14, static_cast<uint16_t>(i * 1000)).F64(16, 3.14159 * i);
    r.F32(24, 0.5f * static_cast<float>(i)).Text(28, "311299").I32(34, 80000 + i).Text(38, "093005");
    r.U8(44, static_cast<uint8_t>(i)).F64(45, -2.7 * i);
    // The fourth record's 2-byte Count is overwritten with the null pattern, so every seed carries
    // a number without a value.
    if (i == 3) r.NullNumber(14, 2);
    f.Records.push_back(r);
  }
  return f;
}

void Write(const std::string& folder, const std::string& target, int n, const std::string& bytes) {
  std::filesystem::create_directories(folder + "/" + target);
  detest::WriteFile(folder + "/" + target + "/seed-" + std::to_string(n), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus <folder>\n");
    return 2;
  }
  const std::string out = argv[1];
  const FormSpec form = SampleForm();

  // Dictionaries of every version, with Configuration and Application Objects.
  int n = 0;
  for (uint8_t version : {uint8_t{3}, uint8_t{5}, uint8_t{7}}) {
    for (bool dfw : {false, true}) {
      // The DfW marker goes only with version 5, giving four dictionaries, seeds 0 to 3.
      if (dfw && version != 5) continue;
      DatabaseSpec db;
      db.VersionByte = version;
      db.DfWMarker = dfw;
      db.Title = "Fuzz seed";
      db.Forms = {form};
      // A copy of the form renamed "Other" gives a second form that shares FUZZ.DBM.
      db.Forms.push_back(form);
      db.Forms.back().Name = "Other";
      db.WithConfiguration = true;
      db.CenturyPivot = 30;
      if (dfw) db.AppObjects = {{1, "", "Sample", false, 1}, {2, "Sample View", "Sample", false, 1}};
      // The three parts in the order fuzz_dictionary splits them: dictionary, Application Objects,
      // Configuration.
      Write(out, "dictionary", n++,
            detest::DictionaryBytes(db) + kMarker + detest::AppObjectsBytes(db.AppObjects) + kMarker +
                detest::ConfigurationBytes(db, version));
    }
  }

  // Definitions of both layouts.
  Write(out, "newdefinition", 0, detest::NewDefinitionBytes(form, true));
  Write(out, "newdefinition", 1, detest::NewDefinitionBytes(form, false));
  // Restarts the numbering for the olddefinition seeds.
  n = 0;
  // Two layout versions times two descriptor sizes give four seeds, 0 to 3.
  for (uint8_t v : {uint8_t{2}, uint8_t{3}}) {
    for (uint8_t s : {uint8_t{16}, uint8_t{18}}) {
      FormSpec f = form;
      f.OldLayoutVersion = v;
      f.OldDescriptorSize = s;
      Write(out, "olddefinition", n++, detest::OldDefinitionBytes(f));
    }
  }

  // Block readers: a few offsets, then a file.
  std::string ops;
  // Each op is four bytes: a kind of 0, then the offset little-endian in three bytes. The small
  // reader takes only bytes 1 and 2, so 70000 (0x11170) reaches it as 4464 and only the large
  // reader sees it whole.
  for (int at : {0, 1, 31999, 32000, 34999, 65534, 70000}) {
    ops += static_cast<char>(0);
    ops += static_cast<char>(at & 0xFF);
    ops += static_cast<char>((at >> 8) & 0xFF);
    ops += static_cast<char>((at >> 16) & 0xFF);
  }
  Write(out, "blockfile", 0, ops + kMarker + detest::NewDefinitionBytes(form, true));
  // The leading 0x01 makes the file's first byte odd, so fuzz_blockfile grows this file to 40
  // times its size.
  Write(out, "blockfile", 1, ops + kMarker + std::string(1, '\x01') + detest::OldDefinitionBytes(form));

  // The whole export: options, output keys, delimiter, record length, definition, data.
  const std::string data = detest::DataFileBytes(form);
  // The record length 64, little-endian, as fuzz_export reads bytes 3 and 4.
  const std::string len("\x40\x00", 2);
  Write(out, "export", 0, std::string("\x00\x00\x00", 3) + len + detest::NewDefinitionBytes(form, true) + kMarker + data);
  // Options 0x03 set bit 0 (old layout, so an old definition follows) and bit 1 (with
  // Configuration); keys 0x25 give UTF-8, RFC 4180 quoting and code page 437; the delimiter is
  // ';'.
  Write(out, "export", 1, std::string("\x03\x25;", 3) + len + detest::OldDefinitionBytes(form) + kMarker + data);
  // Options 0x56 give the new layout with Configuration, stored order 'B', output dates 'A', blank
  // nulls and the '"' qualifier; keys 0x9E give UTF-8 with BOM, RFC 4180, ISO dates, the deleted
  // column and code page 1252; the delimiter is a tab.
  Write(out, "export", 2, std::string("\x56\x9E\t", 3) + len + detest::NewDefinitionBytes(form, false) + kMarker + data);
  std::printf("corpus written to %s\n", out.c_str());
  return 0;
}
