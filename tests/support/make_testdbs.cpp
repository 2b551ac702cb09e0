// Writes generated test databases, one folder each, for comparing the output
// of two builds of the programs (Linux and Windows) on the same bytes:
//   kinds5/   "Kinds Five", DataEase 5.x: every field kind, values that cannot
//             be decoded (impossible dates and times, infinities, null
//             numbers), deleted records, texts with quotes, delimiters, line
//             breaks and letters beyond ASCII (code page 437 or 850);
//   kinds4/   "Kinds Four", the same form in a DataEase 4.x database (the old
//             definition layout, American dates);
//   dfw/      "Windows Shop", DataEase for Windows, texts in code page 1252.
// Prints one line per database: folder, a tab, the database's name, a tab,
// its forms joined by "|".
//
// Usage: make_testdbs <folder>          (the folder must exist)
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dewriter.h"
#include "everykind.h"

using detest::DatabaseSpec;
using detest::FieldSpec;
using detest::FormSpec;
using detest::Record;

namespace {

using detest::kKindsLength;

// Every field kind; the last text field reaches past the record's end.
FormSpec Kinds(int records) {
  FormSpec f = detest::KindsForm();
  const char* names[] = {"Bell, \"Book\"", "M\x81ller", "a;b\r\nc", "", "=1+2", "00123", "\x82t\x82\t\xE1"};
  for (int i = 0; i < records; ++i) {
    Record r(kKindsLength, i % 7 == 3);
    const int d = 1 + i % 31, m = 1 + i % 12, y = i % 100;
    std::string text = std::to_string(100 + d).substr(1) + std::to_string(100 + m).substr(1) +
                       std::to_string(100 + y).substr(1);
    if (i % 53 == 0) text = "3112AB";
    if (i % 59 == 0) text = "000000";
    r.Text(1, text).I32(7, i % 11 == 0 ? 0 : 1 + i * 13 % 80000).Text(11, i % 5 ? "093005" : "25xx99");
    r.Text(17, i % 2 ? "ok" : "\xFF\x01");
    r.U8(19, static_cast<uint8_t>(i % 200)).I32(20, i * 7919 - 500000);
    if (i % 17 == 0) {
      r.NullNumber(24, 8);
    } else {
      r.F64(24, i * 1.25 - 3000.5);
    }
    r.F64(32, i % 97 == 0 ? 1e300 * 1e10 : i * -0.000123).F32(40, static_cast<float>(i) / 8);
    r.F64(44, i * -2.7).U8(52, static_cast<uint8_t>(i % 5)).U16(53, static_cast<uint16_t>(i));
    if (i % 13 == 0) {
      r.NullNumber(55, 2);
    } else {
      r.U16(55, static_cast<uint16_t>(i * 37));
    }
    r.Text(57, "h").Text(60, names[i % 7]);
    f.Records.push_back(r);
  }
  return f;
}

// Texts in code page 1252, with the euro sign and letters a DOS code page reads otherwise.
FormSpec Shop() {
  FormSpec f;
  f.Name = "Caf\xE9 Stock";
  f.FileName = "CAFESTOC.DBM";
  f.RecordLength = 48;
  FieldSpec price = detest::NumberField("Price \x80", 31, 8, 1, 9, 6);
  FieldSpec opened = detest::NumberField("Opened", 39, 4);
  opened.Type = 4;
  opened.SubType = 1;
  f.Fields = {detest::TextField("Item", 1, 30), price, opened, detest::ChoiceField("Size", 43, {"Petit", "Grand"}),
              detest::NumberField("Count", 44, 4)};
  const char* items[] = {"Cr\xE8me br\xFBl\xE9" "e", "Na\xEFve \x93quotes\x94", "\x80 5 \x96 \xA9", "Sm\xF6rg\xE5sbord",
                         ""};
  for (int i = 0; i < 5; ++i) {
    Record r(f.RecordLength, i == 3);
    r.Text(1, items[i]).F64(31, 2.5 * i - 1.25).I32(39, 80000 + 400 * i).U8(43, static_cast<uint8_t>(i % 3));
    r.I32(44, i == 4 ? -2147483647 : i * 1000);
    f.Records.push_back(r);
  }
  return f;
}

std::string Make(const std::string& parent, const std::string& name) {
  const std::string folder = parent + "/" + name;
  std::filesystem::create_directories(folder);
  return folder;
}

void Print(const std::string& folder, const DatabaseSpec& db) {
  std::string forms;
  for (const FormSpec& f : db.Forms) forms += (forms.empty() ? "" : "|") + f.Name;
  std::printf("%s\t%s\t%s\n", folder.c_str(), db.Title.c_str(), forms.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_testdbs <folder>\n");
    return 2;
  }
  const std::string parent = argv[1];
  try {
    DatabaseSpec five;
    five.VersionByte = 5;
    five.Title = "Kinds Five";
    five.Forms = {Kinds(400)};
    five.WithConfiguration = true;
    five.CenturyPivot = 30;
    detest::WriteDatabase(Make(parent, "kinds5"), five);
    Print("kinds5", five);

    DatabaseSpec four;
    four.VersionByte = 3;
    four.Title = "Kinds Four";
    four.Forms = {Kinds(120)};
    four.WithConfiguration = true;
    four.CenturyPivot = 30;
    four.DateOrderByte = 1;  // American
    detest::WriteDatabase(Make(parent, "kinds4"), four);
    Print("kinds4", four);

    DatabaseSpec dfw;
    dfw.VersionByte = 5;
    dfw.DfWMarker = true;
    dfw.Title = "Windows Shop";
    dfw.Forms = {Shop()};
    detest::AppObjectSpec table;
    table.Kind = 1;
    table.Name = table.Table = dfw.Forms[0].Name;
    dfw.AppObjects = {table};
    detest::WriteDatabase(Make(parent, "dfw"), dfw);
    Print("dfw", dfw);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_testdbs: %s\n", e.what());
    return 1;
  }
  return 0;
}
