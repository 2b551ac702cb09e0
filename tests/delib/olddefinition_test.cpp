// Tests of the reader of 4.x definition files (the "DBA" / "DBF" layout).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "delib/catalog.h"
#include "dewriter.h"
#include "common/errors.h"
#include "delib/definitionreaders.h"
#include "definitionfixture.h"

namespace {

using detest::TempFolder;
using detest::WriteFile;
using Lines = std::vector<std::string>;

// The same low-byte-first helper: 0x0203 gives 0x03 and then 0x02.
std::string U16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Blocks in this layout have a 2-byte header holding only the content length, with no tagged
// variant.
std::string Block(const std::string& content) {
  return U16(static_cast<uint16_t>(content.size())) + content;
}

struct Desc {
  uint16_t Name = 0;
  uint8_t Type = 1, Length = 0, SubType = 0, Digits = 0, Choice = 0, Stored = 0, Attr = 0;
  uint16_t Offset = 0;
  uint8_t Text = 0;
};

// A descriptor of the 16-byte layout; unread bytes hold 0xEE.
std::string Descriptor16(const Desc& d) {
  // 16-byte layout: name position at 0–1; type, length, subtype, digits, choice, stored size and
  // attributes at 2–8 with no gap; record offset at 9–10; text entry at 11; then 4 filler bytes.
  std::string s = U16(d.Name);
  s += Bytes({d.Type, d.Length, d.SubType, d.Digits, d.Choice, d.Stored, d.Attr});
  s += U16(d.Offset);
  s += static_cast<char>(d.Text);
  s += std::string(4, '\xEE');
  return s;
}

// A descriptor of the 18-byte layout: bytes 9 to 11 are decoys that the
// 16-byte layout would take for the record offset and the text entry.
std::string Descriptor18(const Desc& d) {
  // The first nine bytes match the 16-byte layout. The offset sits at 12–13 and the text entry at
  // 14, and 3 trailing fillers make 18.
  std::string s = U16(d.Name);
  s += Bytes({d.Type, d.Length, d.SubType, d.Digits, d.Choice, d.Stored, d.Attr});
  s += std::string(3, '\xEE');
  s += U16(d.Offset);
  s += static_cast<char>(d.Text);
  s += std::string(3, '\xEE');
  return s;
}

// Builds a file: a first block whose first byte is the version V, an extra block only when
// ExtraBlock is set, then the table, index, names and texts blocks.
struct OldFile {
  uint8_t V = 2;
  bool ExtraBlock = false;  // the block that follows the first from V = 3 on
  std::string Extra = Block(std::string(6, '\x05'));
  std::string Table, Index, Names, Texts;

  std::string Bytes() const {
    // The first block takes 6 bytes: the length 4, then V and "xyz".
    std::string out = Block(std::string(1, static_cast<char>(V)) + "xyz");
    if (ExtraBlock) out += Extra;
    return out + Block(Table) + Block(Index) + Block(Names) + Block(Texts);
  }
};

// One choice field (entry 1) with a first text (entry 2), 16-byte layout.
OldFile ChoiceAndTextField(uint8_t v) {
  OldFile f;
  f.V = v;
  // The extra block is added exactly when V is 3 or more. Tests that mix version and layout set
  // ExtraBlock themselves.
  f.ExtraBlock = v >= 3;
  // Attr 0x81 sets only bits 0x01 and 0x80. Text 2 points at index entry 2.
  f.Table = Descriptor16({.Name = 1, .Type = 8, .Length = 1, .SubType = 2, .Digits = 3,
                          .Choice = 1, .Stored = 1, .Attr = 0x81, .Offset = 0x0203, .Text = 2});
  // Three entries of three positions. Entry 1 holds 1 as its third position, where the choice list
  // starts, and entry 2 holds 11, where "one\rtwo" starts.
  f.Index = U16(0) + U16(0) + U16(0) + U16(0) + U16(0) + U16(1) + U16(11) + U16(0) + U16(0);
  f.Names = Bytes({1}) + "Colour" + '\0';
  // Positions: 0 is the leading NUL, 1 the count 2, 2 "Red", 6 "Blue", 11 "one".
  f.Texts = std::string(1, '\0') + Bytes({2}) + "Red" + '\0' + "Blue" + '\0' +
            std::string("one\rtwo\0", 8);
  return f;
}

class OldDefinitionTest : public DefinitionFixture<ReadOldDefinition> {
 protected:
  OldDefinitionTest() : DefinitionFixture("CUSTOMER.DBA") {}
};

TEST_F(OldDefinitionTest, ReadsEveryMember) {
  Read(ChoiceAndTextField(2).Bytes());
  ASSERT_EQ(Fields().size(), 1u);
  const TFieldRec& f = *Fields()[0];
  EXPECT_EQ(f.FieldName, "Colour");
  EXPECT_EQ(f.FieldType, 8);
  EXPECT_EQ(f.FieldLength, 1);
  EXPECT_EQ(f.SubType, 2);
  EXPECT_EQ(f.IntegerDigits, 3);
  EXPECT_EQ(f.StoredSize, 1);
  EXPECT_TRUE(f.Attr01);
  EXPECT_FALSE(f.Attr02);
  EXPECT_FALSE(f.Attr08);
  EXPECT_TRUE(f.Attr80);
  EXPECT_EQ(f.RecordOffset, 0x0203);
  EXPECT_EQ(f.Choices, (Lines{"", "Red", "Blue"}));
  EXPECT_EQ(f.FieldTexts[0], (Lines{"one", "two"}));
  EXPECT_TRUE(f.FieldTexts[1].empty());
  EXPECT_TRUE(f.FieldTexts[2].empty());
  // The version byte of the first block is reported as the definition version.
  EXPECT_EQ(form_->DefinitionVersion, 2);
}

struct VersionCase {
  uint8_t V;
  bool ExtraBlock;
};

class LayoutVersionTest : public OldDefinitionTest,
                          public ::testing::WithParamInterface<VersionCase> {};

TEST_P(LayoutVersionTest, FieldTableFollowsTheRightBlock) {
  OldFile f = ChoiceAndTextField(GetParam().V);
  f.ExtraBlock = GetParam().ExtraBlock;
  Read(f.Bytes());
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->FieldName, "Colour");
  EXPECT_EQ(Fields()[0]->RecordOffset, 0x0203);
  // Each version from 0 to 9 is reported as it stands in the file.
  EXPECT_EQ(form_->DefinitionVersion, GetParam().V);
}

// V = 0 to 2: the field table is the second block; from V = 3 on the third.
INSTANTIATE_TEST_SUITE_P(Versions, LayoutVersionTest,
                         ::testing::Values(VersionCase{0, false}, VersionCase{1, false},
                                           VersionCase{2, false}, VersionCase{3, true},
                                           VersionCase{9, true}));

struct TableCase {
  const char* Label;
  std::string Table;
  bool HasFields;
};

// Three 16-byte descriptors whose names at 1, 3 and 5 point at "A", "B" and "C", after the count
// byte.
std::string ThreeDescriptors16() {
  return Descriptor16({.Name = 1, .Offset = 100, .Text = 0}) +
         Descriptor16({.Name = 3, .Offset = 200}) + Descriptor16({.Name = 5, .Offset = 300});
}

// The same three fields in 18-byte descriptors.
std::string ThreeDescriptors18() {
  return Descriptor18({.Name = 1, .Offset = 100}) + Descriptor18({.Name = 3, .Offset = 200}) +
         Descriptor18({.Name = 5, .Offset = 300});
}

class DescriptorSizeTest : public OldDefinitionTest,
                           public ::testing::WithParamInterface<TableCase> {};

TEST_P(DescriptorSizeTest, ThreeFields) {
  OldFile f;
  f.Table = GetParam().Table;
  f.Names = Bytes({3}) + "A" + '\0' + "B" + '\0' + "C" + '\0';
  Read(f.Bytes());
  if (!GetParam().HasFields) {
    EXPECT_TRUE(Fields().empty());
    return;
  }
  ASSERT_EQ(Fields().size(), 3u);
  EXPECT_EQ(Fields()[0]->FieldName, "A");
  EXPECT_EQ(Fields()[1]->FieldName, "B");
  EXPECT_EQ(Fields()[2]->FieldName, "C");
  EXPECT_EQ(Fields()[0]->RecordOffset, 100);
  EXPECT_EQ(Fields()[1]->RecordOffset, 200);
  EXPECT_EQ(Fields()[2]->RecordOffset, 300);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DescriptorSizeTest,
    ::testing::Values(TableCase{"Table48", ThreeDescriptors16(), true},
                      TableCase{"Table54", ThreeDescriptors18(), true},
                      TableCase{"Table51", ThreeDescriptors16() + "xyz", false},
                      TableCase{"Table0", "", false}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(OldDefinitionTest, ZeroFieldCountGivesNoFields) {
  OldFile f;
  f.Table = ThreeDescriptors16();
  // The count byte 0 wins over a full table of three descriptors.
  f.Names = Bytes({0}) + "A" + '\0';
  Read(f.Bytes());
  EXPECT_TRUE(Fields().empty());
}

TEST_F(OldDefinitionTest, DescriptorSizeAbove255IsARangeError) {
  OldFile f;
  // 1000 bytes over a count of 2 gives 500-byte descriptors. That is above 255, which is a range
  // error that names the file and leaves no fields.
  f.Table = std::string(1000, '\0');
  f.Names = Bytes({2}) + "A" + '\0';
  WriteFile(dir_.File("CUSTOMER.DBA"), f.Bytes());
  try {
    ReadOldDefinition(*form_);
    FAIL() << "no range error for descriptors of 500 bytes";
  } catch (const ERangeError& e) {
    EXPECT_NE(std::string(e.what()).find("CUSTOMER.DBA"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(Fields().empty());
}

TEST_F(OldDefinitionTest, EighteenByteLayoutOffsets) {
  OldFile f;
  // Read as the 16-byte layout, the 0xEE bytes at 9–11 would give offset 0xEEEE and text entry
  // 0xEE. The 18-byte layout must give 0x0A0B and entry 1.
  f.Table = Descriptor18({.Name = 1, .Offset = 0x0A0B, .Text = 1});
  f.Index = U16(0) + U16(0) + U16(0) + U16(1) + U16(0) + U16(0);
  f.Names = Bytes({1}) + "Wide" + '\0';
  f.Texts = std::string("\0note\0", 6);
  Read(f.Bytes());
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->RecordOffset, 0x0A0B);
  EXPECT_EQ(Fields()[0]->FieldTexts[0], Lines{"note"});
}

struct ChoiceCase {
  const char* Label;
  std::string List;
  Lines Expected;
};

class OldChoiceTest : public OldDefinitionTest,
                      public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(OldChoiceTest, PlainCount) {
  OldFile f;
  f.Table = Descriptor16({.Name = 1, .Type = 8, .Choice = 1});
  // Entry 1 holds 1 as its third position, the byte after the leading NUL, where the list starts.
  f.Index = U16(0) + U16(0) + U16(0) + U16(0) + U16(0) + U16(1);
  f.Names = Bytes({1}) + "Pick" + '\0';
  f.Texts = std::string(1, '\0') + GetParam().List;
  Read(f.Bytes());
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->Choices, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, OldChoiceTest,
    ::testing::Values(
        ChoiceCase{"CountZeroAddsNothing", Bytes({0}), {""}},
        ChoiceCase{"ThreeChoices", Bytes({3}) + "Red" + '\0' + "Green" + '\0' + "Blue" + '\0',
                   {"", "Red", "Green", "Blue"}},
        ChoiceCase{"ZeroByteIsAnEmptyChoice", Bytes({2, 0}) + "A" + '\0', {"", "", "A"}},
        ChoiceCase{"RunsPastEndOfFile", Bytes({3}) + "A" + '\0' + "B", {"", "A", "B", ""}}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(OldDefinitionTest, Count255IsNoEscape) {
  OldFile f;
  f.Table = Descriptor16({.Name = 1, .Type = 8, .Choice = 1});
  f.Index = U16(0) + U16(0) + U16(0) + U16(0) + U16(0) + U16(1);
  f.Names = Bytes({1}) + "Pick" + '\0';
  // 255 is a plain count here: the 0 becomes choice 1, and the byte 3 followed by "Red" becomes
  // choice 2.
  f.Texts = std::string(1, '\0') + Bytes({255, 0, 3}) + "Red" + '\0';
  Read(f.Bytes());
  ASSERT_EQ(Fields().size(), 1u);
  const Lines& choices = Fields()[0]->Choices;
  // One leading empty entry plus 255 choices, with every one past the data empty.
  ASSERT_EQ(choices.size(), 256u);
  EXPECT_EQ(choices[1], "");
  EXPECT_EQ(choices[2], "\x03Red");
  EXPECT_EQ(choices[255], "");
}

struct TextEntryCase {
  const char* Label;
  uint8_t Entry;
  Lines Expected;
};

class TextEntryTest : public OldDefinitionTest,
                      public ::testing::WithParamInterface<TextEntryCase> {};

TEST_P(TextEntryTest, OnlyEntriesBelowTheIndexCount) {
  OldFile f;
  f.Table = Descriptor16({.Name = 1, .Text = GetParam().Entry});
  // Two entries (12 bytes); entry 1 names "one". Taken for a third entry, the
  // names block after the index would name the text "e".
  f.Index = U16(0) + U16(0) + U16(0) + U16(1) + U16(0) + U16(0);
  f.Names = Bytes({1}) + "T" + '\0';
  f.Texts = std::string("\0one\0two\0", 9);
  Read(f.Bytes());
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->FieldTexts[0], GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Entries, TextEntryTest,
                         ::testing::Values(TextEntryCase{"EntryZero", 0, {}},
                                           TextEntryCase{"EntryOne", 1, {"one"}},
                                           TextEntryCase{"EntryEqualsCount", 2, {}},
                                           TextEntryCase{"EntryAboveCount", 200, {}}),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST_F(OldDefinitionTest, DefinitionKindPicksDbaOrDbf) {
  OldFile dba = ChoiceAndTextField(2);
  OldFile dbf = ChoiceAndTextField(2);
  // The two files differ only in the field name, so the name shows which one was read.
  dbf.Names = Bytes({1}) + "FromDbf" + '\0';
  WriteFile(dir_.File("CUSTOMER.DBA"), dba.Bytes());
  WriteFile(dir_.File("CUSTOMER.DBF"), dbf.Bytes());

  ReadOldDefinition(*form_);
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->FieldName, "Colour");

  // With DefinitionKind 1, the same FileName leads to the .DBF file; the default form reads .DBA.
  TFormRec kind1(&db_);
  kind1.FileName = "CUSTOMER.DBM";
  kind1.DefinitionKind = 1;
  ReadOldDefinition(kind1);
  ASSERT_NE(kind1.Fields(), nullptr);
  EXPECT_EQ(kind1.Fields()->FieldName, "FromDbf");
}

TEST_F(OldDefinitionTest, MissingFileRaisesCode2) {
  try {
    ReadOldDefinition(*form_);
    FAIL() << "no error for a missing definition";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Code(), 2);
    // The error carries code 2 and the full path of the .DBA file in the database folder.
    EXPECT_EQ(e.FileName(), dir_.File("CUSTOMER.DBA"));
  }
}

TEST_F(OldDefinitionTest, BlockRunningPast65535IsARangeError) {
  OldFile f = ChoiceAndTextField(3);
  f.Extra = Block(std::string(65530, 'x'));  // the field table would start at 65538
  WriteFile(dir_.File("CUSTOMER.DBA"), f.Bytes());
  try {
    ReadOldDefinition(*form_);
    FAIL() << "no range error";
  } catch (const ERangeError& e) {
    EXPECT_NE(std::string(e.what()).find("CUSTOMER.DBA"), std::string::npos) << e.what();
  }
  // No field is read when the block chain itself runs out of range.
  EXPECT_TRUE(Fields().empty());
}

TEST_F(OldDefinitionTest, FieldsBeforeARangeErrorStay) {
  OldFile f;
  f.Table = Descriptor16({.Name = 1}) + Descriptor16({.Name = 1, .Type = 8, .Choice = 1});
  // The second field is a choice whose list starts at position 65500, taken from entry 1. Reading
  // it raises a range error after the first field has been kept.
  f.Index = U16(0) + U16(0) + U16(0) + U16(0) + U16(0) + U16(65500);
  f.Names = Bytes({2}) + "Good" + '\0';
  WriteFile(dir_.File("CUSTOMER.DBA"), f.Bytes());
  EXPECT_THROW(ReadOldDefinition(*form_), ERangeError);
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->FieldName, "Good");
}

// A definition of more than 64 KB: the names straddle the window edge at
// 64000, the texts lie in the next window, and a text position past 65535
// is still read.
TEST_F(OldDefinitionTest, LargeFileAcrossWindows) {
  OldFile f;
  f.V = 3;
  f.ExtraBlock = true;
  // First block 6 bytes, extra block 2 + K: the table starts at 8 + K.
  const size_t k = 63920;
  // Worked layout: the table starts at 63928, the index block at 63962, and the names block at
  // 63988 with its count at 63990. So "StraddlingName" runs from 63991 to 64004, across 64000.
  f.Extra = Block(std::string(k, 'x'));
  f.Table = Descriptor16({.Name = 1, .Type = 8, .Choice = 1, .Text = 2}) +
            Descriptor16({.Name = 16, .Offset = 77, .Text = 3});
  // Four entries: entry 1 gives the choice list at 1, entry 2 the text "far" at 11, and entry 3
  // the text "beyond" at 3000.
  f.Index = U16(0) + U16(0) + U16(0) + U16(0) + U16(0) + U16(1) + U16(11) + U16(0) + U16(0) +
            U16(0) + U16(0) + U16(3000);
  // "Second" sits at names position 16, after the count byte and the 15 bytes of "StraddlingName"
  // with its NUL.
  f.Names = Bytes({2}) + "StraddlingName" + '\0' + "Second" + '\0';
  f.Texts = std::string(1, '\0') + Bytes({2}) + "Red" + '\0' + "Blue" + '\0' + "far\0";
  // Padding puts "beyond" at text position 3000. With the texts content starting at 64015, that is
  // file offset 67015.
  f.Texts.resize(3000, '\0');
  f.Texts += std::string("beyond\0", 7);
  const std::string bytes = f.Bytes();
  ASSERT_GT(bytes.size(), 66000u);
  const size_t nameAt = bytes.find("StraddlingName");
  ASSERT_LT(nameAt, 64000u);
  ASSERT_GT(nameAt + 14, 64000u);
  Read(bytes);
  ASSERT_EQ(Fields().size(), 2u);
  EXPECT_EQ(Fields()[0]->FieldName, "StraddlingName");
  EXPECT_EQ(Fields()[0]->Choices, (Lines{"", "Red", "Blue"}));
  EXPECT_EQ(Fields()[0]->FieldTexts[0], Lines{"far"});
  EXPECT_EQ(Fields()[1]->FieldName, "Second");
  EXPECT_EQ(Fields()[1]->RecordOffset, 77);
  EXPECT_EQ(Fields()[1]->FieldTexts[2], Lines{"beyond"});
}

TEST_F(OldDefinitionTest, TruncatedFilesNeverCrash) {
  // Version 3 with the extra block, so the prefixes cut through every one of the six blocks.
  const std::string good = ChoiceAndTextField(3).Bytes();
  for (size_t n = 0; n <= good.size(); ++n) {
    TFormRec form(&db_);
    form.FileName = "CUSTOMER.DBM";
    WriteFile(dir_.File("CUSTOMER.DBA"), good.substr(0, n));
    // Every prefix must read without any exception, including the empty one.
    EXPECT_NO_THROW(ReadOldDefinition(form)) << "length " << n;
    if (n == good.size()) {
      ASSERT_EQ(form.FieldCount(), 1u);
      EXPECT_EQ(form.Fields()->Choices, (Lines{"", "Red", "Blue"}));
    }
  }
}

TEST_F(OldDefinitionTest, RandomBytesNeverCrash) {
  std::mt19937 rng(4004);
  for (int round = 0; round < 300; ++round) {
    // Every tenth round may reach 99999 bytes. This reader accepts files above 64 KB, so such
    // files go through reading by windows, and only a range error is tolerated.
    const size_t size = rng() % (round % 10 == 0 ? 100000 : 400);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    WriteFile(dir_.File("CUSTOMER.DBA"), bytes);
    TFormRec form(&db_);
    form.FileName = "CUSTOMER.DBM";
    try {
      ReadOldDefinition(form);
    } catch (const ERangeError&) {
    }
    // Whatever the bytes, the field count must stay within 255.
    EXPECT_LE(form.FieldCount(), 255u);
  }
}

}  // namespace
