// Checks the test database writer against bytes written out by hand.
#include <gtest/gtest.h>

#include <filesystem>

#include "dewriter.h"

namespace {

using detest::DatabaseSpec;
using detest::FieldSpec;
using detest::FormSpec;

// Reads one byte as unsigned, so bytes of 0x80 and above compare as 128 to 255 rather than as
// negative chars; at() throws std::out_of_range past the end, which fails the test instead of
// reading garbage.
uint8_t At(const std::string& s, size_t i) { return static_cast<uint8_t>(s.at(i)); }
// Little-endian 16-bit word from bytes i and i+1, for example 0x4A then 0x00 gives 74. The shift
// binds tighter than the |, so no extra parentheses are needed.
uint16_t W(const std::string& s, size_t i) { return static_cast<uint16_t>(At(s, i) | At(s, i + 1) << 8); }

// A form of 30-byte records with one 20-byte text field at offset 2 and two records, the second
// built with true. The data file it makes is 2 × 30 = 60 bytes.
FormSpec Customer() {
  FormSpec f;
  f.Name = "Customer";
  f.FileName = "CUSTOMER.DBM";
  f.RecordLength = 30;
  FieldSpec name;
  name.Name = "Name";
  name.Type = 1;
  name.Length = 20;
  name.StoredSize = 20;
  name.Offset = 2;
  name.Attributes = 0x08;
  f.Fields.push_back(name);
  f.Records.emplace_back(30);
  f.Records.back().Text(2, "Smith");
  f.Records.emplace_back(30, true);
  return f;
}

// The database's VersionByte is left at its default, and the version byte read back is 5. The
// dictionary is two 74-byte entries: the header, then the form. In each entry the words at 28 and
// 30 hold 74 and 2 in the header, and the record length 30 and the record count 2 in the form
// entry.
TEST(DictionaryBytes, Version5HeaderAndFormRecord) {
  DatabaseSpec db;
  db.Title = "Sales";
  db.Forms.push_back(Customer());
  const std::string d = detest::DictionaryBytes(db);
  ASSERT_EQ(d.size(), 2u * 74u);
  EXPECT_EQ(At(d, 2), 5);
  EXPECT_EQ(d.substr(3, 5), "Sales");
  // Without DfWMarker this byte stays 0; the later check shows the marker turns it into ':'.
  EXPECT_EQ(At(d, 39), 0);
  EXPECT_EQ(W(d, 28), 74);
  EXPECT_EQ(W(d, 30), 2);
  // The form name is padded with a space: "Customer" has 8 letters and the slot checked is 9 bytes
  // wide.
  EXPECT_EQ(d.substr(74 + 3, 9), "Customer ");
  EXPECT_EQ(W(d, 74 + 28), 30);
  EXPECT_EQ(W(d, 74 + 30), 2);
  EXPECT_EQ(d.substr(74 + 40, 12), "CUSTOMER.DBM");
  EXPECT_EQ(d.substr(74 + 56, 12), "CUSTOMER.DBM");
  EXPECT_EQ(W(d, 74 + 70), 0);
}

TEST(DictionaryBytes, Version3WithConfigurationAndDfWMarker) {
  DatabaseSpec db;
  db.VersionByte = 2;
  db.WithConfiguration = true;
  db.Forms.push_back(Customer());
  const std::string d = detest::DictionaryBytes(db);
  // With version byte 2 each entry is 55 bytes and the words sit one byte earlier than in version
  // 5 (27 and 29 instead of 28 and 30). WithConfiguration adds a third entry, so there are 3
  // entries.
  ASSERT_EQ(d.size(), 3u * 55u);
  EXPECT_EQ(W(d, 27), 55);
  EXPECT_EQ(W(d, 29), 3);
  EXPECT_EQ(d.substr(110 + 2, 13), "Configuration");
  EXPECT_EQ(W(d, 110 + 27), 325);
  EXPECT_EQ(d.substr(110 + 39, 12), "CONFIGUR.DBM");
  EXPECT_EQ(W(d, 110 + 53), 1);

  // DictRecordCount overrides the count written in the header. The value -1 fills four bytes from
  // 29 with 0xFF, so this count slot is wider than the word that W reads.
  db.DictRecordCount = 9;
  EXPECT_EQ(W(detest::DictionaryBytes(db), 29), 9);
  db.DictRecordCount = -1;
  EXPECT_EQ(detest::DictionaryBytes(db).substr(29, 4), "\xFF\xFF\xFF\xFF");

  DatabaseSpec dfw;
  dfw.DfWMarker = true;
  EXPECT_EQ(detest::DictionaryBytes(dfw).at(39), ':');
  DatabaseSpec v7;
  v7.VersionByte = 7;
  v7.Forms.push_back(Customer());
  const std::string d7 = detest::DictionaryBytes(v7);
  // In version 7 the entry size moves to offset 59 and the file name to offset 69 inside the
  // entry, at 177 + 69.
  EXPECT_EQ(W(d7, 59), 177);
  EXPECT_EQ(d7.substr(177 + 69, 12), "CUSTOMER.DBM");
}

TEST(NewDefinitionBytes, TaggedBlocksAndDescriptor) {
  FormSpec f = Customer();
  f.Fields[0].Texts[1] = "Hi";
  const std::string d = detest::NewDefinitionBytes(f, true);
  EXPECT_EQ(d.substr(0, 9), std::string("DETagged") + '\0');
  EXPECT_EQ(W(d, 22), 8);
  // P0 = 34: skipped block of 4; field table at 42, content at 46.
  EXPECT_EQ(W(d, 34), 4);
  // A block's size is in its first word and its content starts 4 bytes in, so the blocks chain: 42
  // + 4 + 16 = 62 for the text index, and 62 + 4 + 12 = 78 for the names.
  EXPECT_EQ(W(d, 42), 16);
  EXPECT_EQ(W(d, 46 + 0), 1);   // name position
  EXPECT_EQ(At(d, 46 + 2), 1);  // type
  EXPECT_EQ(At(d, 46 + 3), 20);
  EXPECT_EQ(At(d, 46 + 8), 20);
  EXPECT_EQ(At(d, 46 + 9), 0x08);
  EXPECT_EQ(W(d, 46 + 13), 2);
  EXPECT_EQ(At(d, 46 + 15), 1);  // text entry 1
  // Text index at 62: entries 0 and 1.
  EXPECT_EQ(W(d, 62), 12);
  EXPECT_EQ(W(d, 66 + 6), 0);
  EXPECT_EQ(W(d, 66 + 8), 1);
  EXPECT_EQ(W(d, 66 + 10), 0);
  // Names at 78, texts at 78 + 4 + 6 = 88.
  EXPECT_EQ(W(d, 78), 6);
  // The name position 1 in the field table points past the leading byte here, to where "Name"
  // starts.
  EXPECT_EQ(d.substr(82, 6), std::string("\x01Name\0", 6));
  EXPECT_EQ(W(d, 88), 4);
  // The texts start with an empty entry at 0, so "Hi" sits at 1, the value the index holds at 66 +
  // 8.
  EXPECT_EQ(d.substr(92), std::string("\0Hi\0", 4));
}

TEST(NewDefinitionBytes, UntaggedChoiceList) {
  FormSpec f;
  FieldSpec c;
  c.Name = "C";
  c.Type = 8;
  c.Choices = {"Red", "Green"};
  f.Fields.push_back(c);
  // With false the signature is left out, so every block starts earlier than in the tagged test:
  // the field table at 31 instead of 42.
  const std::string d = detest::NewDefinitionBytes(f, false);
  // P0 = 25, field table at 31 (content 33), index at 49 (content 51), names at 63, texts at 68.
  EXPECT_EQ(W(d, 25), 4);
  EXPECT_EQ(At(d, 33 + 6), 1);
  EXPECT_EQ(W(d, 51 + 6 + 4), 1);
  EXPECT_EQ(d.substr(65, 3), std::string("\x01" "C\0", 3));
  EXPECT_EQ(d.substr(70), std::string("\0\x02\0Red\0Green\0", 13));
}

// In the old layout byte 2 carries the layout version. The descriptor size is the word at 12 and
// the first descriptor starts at 14, so the length, attributes and offset sit at +7, +8 and +12.
TEST(OldDefinitionBytes, Version3With18ByteDescriptors) {
  FormSpec f = Customer();
  f.OldLayoutVersion = 3;
  f.OldDescriptorSize = 18;
  const std::string d = detest::OldDefinitionBytes(f);
  EXPECT_EQ(W(d, 0), 4);
  EXPECT_EQ(At(d, 2), 3);
  EXPECT_EQ(W(d, 6), 4);  // skipped block
  EXPECT_EQ(W(d, 12), 18);
  EXPECT_EQ(At(d, 14 + 7), 20);
  EXPECT_EQ(At(d, 14 + 8), 0x08);
  EXPECT_EQ(W(d, 14 + 12), 2);
  EXPECT_EQ(At(d, 14 + 14), 0);
}

TEST(FieldShorthands, FillTypeSizeAndOffset) {
  // The arguments are name, offset, then length, so TextField("T", 7, 12) gives offset 7 and
  // length and stored size 12.
  const FieldSpec t = detest::TextField("T", 7, 12);
  EXPECT_EQ(t.Type, 1);
  EXPECT_EQ(t.Length, 12);
  EXPECT_EQ(t.StoredSize, 12);
  EXPECT_EQ(t.Offset, 7);
  const FieldSpec n = detest::NumberField("N", 3, 8, 2);
  EXPECT_EQ(n.Type, 3);
  EXPECT_EQ(n.StoredSize, 8);
  EXPECT_EQ(n.SubType, 2);
  const FieldSpec c = detest::ChoiceField("C", 1, {"a"});
  EXPECT_EQ(c.Type, 8);
  EXPECT_EQ(c.StoredSize, 1);
  EXPECT_EQ(c.Choices, std::vector<std::string>{"a"});
}

TEST(Record, NumbersAreLittleEndian) {
  // The true argument sets byte 0 to 1. Each setter returns the record, so calls chain, and
  // numbers go in little-endian: -2 becomes FE FF FF FF and 1.0 as a double ends F0 3F.
  detest::Record r(16, true);
  r.I32(1, -2).U16(5, 0x1234).F64(8, 1.0);
  EXPECT_EQ(r.Data(), std::string("\x01\xFE\xFF\xFF\xFF\x34\x12\0\0\0\0\0\0\0\xF0\x3F", 16));
  detest::Record n(4);
  // F32 at 0 overwrites bytes 1 to 3 that NullNumber wrote, so only the later call's bytes remain.
  // U16 at 3 needs bytes 3 and 4 of a 4-byte record and throws.
  n.NullNumber(1, 3).F32(0, 1.0f);
  EXPECT_EQ(n.Data(), std::string("\0\0\x80\x3F", 4));
  EXPECT_THROW(n.U16(3, 1), std::out_of_range);
}

TEST(WriteDatabase, FileNamesTheReadersExpect) {
  detest::TempFolder tmp;
  DatabaseSpec db;
  db.Forms.push_back(Customer());
  FormSpec users = Customer();
  users.Name = "users";
  users.FileName = "USERS.DBM";
  users.SecondFileName = "OTHER.DBM";
  db.Forms.push_back(users);
  FormSpec sys = Customer();
  sys.Name = "Menus";
  sys.FileName = "MENUS.DBM";
  sys.SystemForm = true;
  db.Forms.push_back(sys);
  // The path is passed without its trailing '/'; WriteDatabase returns it with one.
  const std::string dir = detest::WriteDatabase(tmp.Path().substr(0, tmp.Path().size() - 1), db);
  EXPECT_EQ(dir, tmp.Path());
  namespace fs = std::filesystem;
  EXPECT_TRUE(fs::exists(tmp.File("RDRRAAAA.DBM")));
  // 60 bytes: two records of 30. A SystemForm gets its data file but no .tdf definition.
  EXPECT_EQ(detest::ReadFile(tmp.File("CUSTOMER.DBM")).size(), 60u);
  EXPECT_TRUE(fs::exists(tmp.File("CUSTOMER.tdf")));
  EXPECT_TRUE(fs::exists(tmp.File("USERS.DBF")));
  EXPECT_TRUE(fs::exists(tmp.File("MENUS.DBM")));
  EXPECT_FALSE(fs::exists(tmp.File("MENUS.tdf")));

  detest::TempFolder old;
  // Version byte 3 makes the data files .DBA. CenturyPivot 30 is written into CONFIGUR.DBM at byte
  // 143.
  db.VersionByte = 3;
  db.WithConfiguration = true;
  db.CenturyPivot = 30;
  detest::WriteDatabase(old.Path(), db);
  EXPECT_TRUE(fs::exists(old.File("CUSTOMER.DBA")));
  EXPECT_TRUE(fs::exists(old.File("USERS.DBA")));
  const std::string cfg = detest::ReadFile(old.File("CONFIGUR.DBM"));
  EXPECT_EQ(At(cfg, 143), 30);
  EXPECT_EQ(At(cfg, 128), 2);
}

// The inner block ends the TempFolder's life, so the folder and the file written in it must be
// gone after it.
TEST(TempFolder, RemovedByDestructor) {
  std::string path;
  {
    detest::TempFolder t;
    path = t.Path();
    detest::WriteFile(t.File("a"), "x");
    EXPECT_EQ(detest::ReadFile(t.File("a")), "x");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
