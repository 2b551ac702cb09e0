// Tests of the reader of 5.x / DfW definition files (the "tdf" layout).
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

// Writes v as two bytes, low byte first, which is the order of every length and position in these
// files. For example, 0x0123 gives 0x23 and then 0x01.
std::string U16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// Turns each int into one byte by truncating it to char. So 255 becomes 0xFF, and 0 becomes an
// embedded NUL that a string literal could not hold.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// A block: 16-bit content length, header of `header` bytes in all, content.
std::string Block(const std::string& content, size_t header) {
  // The length word counts only the content, never the header, so a reader stepping from block to
  // block must add the header size itself. With header 4 and content "skip", the block takes 8
  // bytes.
  std::string out = U16(static_cast<uint16_t>(content.size()));
  // The header bytes after the length word are filled with 0x7E. A reader that took them for
  // content or for a length would read wrong fields.
  out.append(header - 2, '\x7E');  // bytes the reader must not use
  return out + content;
}

// Values of one field descriptor, defaulted so that each test sets only what it checks. As the
// tests below lay them out, Name is a byte position in the names block and Text is the number of
// an entry in the index block.
struct Desc {
  uint16_t Name = 0;
  uint8_t Type = 1, Length = 0, SubType = 0, Digits = 0, Choice = 0, Stored = 0, Attr = 0;
  uint16_t Offset = 0;
  uint8_t Text = 0;
};

// A 16-byte field descriptor; the bytes the reader skips hold 0xEE.
std::string Descriptor(const Desc& d) {
  // Byte layout: name position at 0–1; type, length, subtype, digits and choice at 2–6; a skipped
  // byte at 7; stored size at 8; attributes at 9; skipped bytes at 10–12; record offset at 13–14;
  // text entry at 15.
  std::string s = U16(d.Name);
  s += Bytes({d.Type, d.Length, d.SubType, d.Digits, d.Choice, 0xEE, d.Stored, d.Attr,
              0xEE, 0xEE, 0xEE});
  s += U16(d.Offset);
  s += static_cast<char>(d.Text);
  return s;
}

// Builds a whole definition file. A tagged file starts with a signature padded to 22 bytes and a
// block with a 4-byte header, and every later block then uses 4-byte headers too. An untagged file
// starts with 25 filler bytes and uses 2-byte headers.
struct NewFile {
  bool Tagged = true;
  std::string TaggedHeader = std::string(10, '\x55');  // content of the block at 22
  std::string Skipped = "skip";                        // content of the block at P0
  std::string Table, Index, Names, Texts;

  std::string Bytes() const {
    std::string out;
    size_t h = 2;
    if (Tagged) {
      // The NUL is appended separately because a string built from a literal stops at its first
      // NUL.
      out = std::string("DETagged v1") + '\0';
      out.resize(22, '\0');
      out += Block(TaggedHeader, 4);
      h = 4;
    } else {
      out = std::string(25, 'u');
    }
    // Five blocks follow the start in a fixed order: skipped, field table, index, names, texts.
    // Each test fills only the ones it needs, and an empty one still takes its header.
    return out + Block(Skipped, h) + Block(Table, h) + Block(Index, h) + Block(Names, h) +
           Block(Texts, h);
  }
};

class NewDefinitionTest : public DefinitionFixture<ReadNewDefinition> {
 protected:
  // Read and Fields, used below, come from DefinitionFixture, which gets the file name here.
  NewDefinitionTest() : DefinitionFixture("CUSTOMER.tdf") {}
};

// One field with every member set, two texts, in a tagged or an untagged file.
NewFile FullField(bool tagged) {
  NewFile f;
  f.Tagged = tagged;
  // Attr 0x8B sets bits 0x01, 0x02, 0x08 and 0x80, and the test reads each back as its own flag.
  // Text 1 points at index entry 1.
  f.Table = Descriptor({.Name = 1, .Type = 3, .Length = 9, .SubType = 1, .Digits = 6,
                        .Choice = 0, .Stored = 4, .Attr = 0x8B, .Offset = 0x0123, .Text = 1});
  // Six words make two index entries of three text positions each. Entry 1 holds positions 1, 0
  // and 11, and the test reads position 0 as no text.
  f.Index = U16(0) + U16(0) + U16(0) + U16(1) + U16(0) + U16(11);
  f.Names = Bytes({1}) + "Amount" + '\0';
  // Text positions: 0 is the leading NUL, 1 starts "first\r2nd", and 11 starts "third", just after
  // the NUL at 10. The length 17 keeps the embedded NULs and the final one that ends "third".
  f.Texts = std::string("\0first\r2nd\0third", 17);
  return f;
}

TEST_F(NewDefinitionTest, TaggedFileGivesEveryMember) {
  Read(FullField(true).Bytes());
  ASSERT_EQ(Fields().size(), 1u);
  const TFieldRec& f = *Fields()[0];
  EXPECT_EQ(f.FieldName, "Amount");
  EXPECT_EQ(f.FieldType, 3);
  EXPECT_EQ(f.FieldLength, 9);
  EXPECT_EQ(f.SubType, 1);
  EXPECT_EQ(f.IntegerDigits, 6);
  EXPECT_EQ(f.StoredSize, 4);
  EXPECT_TRUE(f.Attr01);
  EXPECT_TRUE(f.Attr02);
  EXPECT_TRUE(f.Attr08);
  EXPECT_TRUE(f.Attr80);
  EXPECT_EQ(f.RecordOffset, 0x0123);
  // Position 1 splits at the carriage return into two lines, position 0 gives an empty list, and
  // position 11 gives one line.
  EXPECT_EQ(f.FieldTexts[0], (Lines{"first", "2nd"}));
  EXPECT_EQ(f.FieldTexts[1], Lines{});
  EXPECT_EQ(f.FieldTexts[2], (Lines{"third"}));
  // With Choice 0, the choice list still holds the one leading empty entry that the lists in these
  // tests start with.
  EXPECT_EQ(f.Choices, Lines{""});
  EXPECT_EQ(form_->DefinitionVersion, 5);
}

TEST_F(NewDefinitionTest, UntaggedFileHasTwoByteHeadersFrom25) {
  // Same field bytes without the signature: the first block starts at 25 and every header is 2
  // bytes, yet the same field must come out.
  Read(FullField(false).Bytes());
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->FieldName, "Amount");
  EXPECT_EQ(Fields()[0]->RecordOffset, 0x0123);
}

TEST_F(NewDefinitionTest, TaggedHeaderOfTenPutsSkippedBlockAt36) {
  const std::string bytes = FullField(true).Bytes();
  // 22 bytes of padded signature, a 4-byte header and 10 bytes of content end at 36. That is where
  // the length word of the "skip" block, 4, must sit.
  ASSERT_EQ(bytes.substr(36, 2), U16(4));  // the "skip" block, as the reader must find it
  Read(bytes);
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->FieldName, "Amount");
}

TEST_F(NewDefinitionTest, SignatureMustBeAtTheStart) {
  NewFile f = FullField(true);
  std::string bytes = f.Bytes();
  bytes[0] = 'X';  // "XETagged": read as untagged, the chain leads past the end
  Read(bytes);
  EXPECT_TRUE(Fields().empty());
}

TEST_F(NewDefinitionTest, ThirtyTwoByteTableWithTwoFieldsHas16ByteDescriptors) {
  NewFile f;
  // The descriptor size is the table length divided by the field count: 32 bytes over 2 fields
  // gives 16. Name 4 points at "Cd", after the count byte and "Ab\0".
  f.Table = Descriptor({.Name = 1, .Offset = 10}) + Descriptor({.Name = 4, .Offset = 20});
  f.Names = Bytes({2}) + "Ab" + '\0' + "Cd" + '\0';
  Read(f.Bytes());
  ASSERT_EQ(Fields().size(), 2u);
  EXPECT_EQ(Fields()[0]->FieldName, "Ab");
  EXPECT_EQ(Fields()[0]->RecordOffset, 10);
  EXPECT_EQ(Fields()[1]->FieldName, "Cd");
  EXPECT_EQ(Fields()[1]->RecordOffset, 20);
}

TEST_F(NewDefinitionTest, LongerDescriptorsAreSteppedBySize) {
  NewFile f;
  // Each descriptor is followed by 4 filler bytes, so 40 bytes over 2 fields gives a step of 20.
  // Stepping by 16 would take filler for the second descriptor.
  f.Table = Descriptor({.Name = 1, .Offset = 10}) + std::string(4, '\xEE') +
            Descriptor({.Name = 4, .Offset = 20}) + std::string(4, '\xEE');
  f.Names = Bytes({2}) + "Ab" + '\0' + "Cd" + '\0';
  Read(f.Bytes());
  ASSERT_EQ(Fields().size(), 2u);
  EXPECT_EQ(Fields()[1]->FieldName, "Cd");
  EXPECT_EQ(Fields()[1]->RecordOffset, 20);
}

// One way of writing the field count at the start of the names block, and the number of fields it
// must give.
struct CountCase {
  const char* Label;
  std::string CountBytes;
  size_t Expected;
};

class FieldCountTest : public NewDefinitionTest,
                       public ::testing::WithParamInterface<CountCase> {};

TEST_P(FieldCountTest, NamesBlockCount) {
  const CountCase& c = GetParam();
  NewFile f;
  // Every descriptor names the "F" that follows the count bytes, so the name position equals their
  // length: 1 for a plain count, 3 for an escaped one.
  const uint16_t namePos = static_cast<uint16_t>(c.CountBytes.size());
  // A count of zero still gets one descriptor, so an empty result comes from the count and not
  // from an empty table.
  const size_t descriptors = c.Expected == 0 ? 1 : c.Expected;
  for (size_t i = 0; i < descriptors; ++i) f.Table += Descriptor({.Name = namePos});
  f.Names = c.CountBytes + "F" + '\0';
  Read(f.Bytes());
  EXPECT_EQ(Fields().size(), c.Expected);
  if (!Fields().empty()) EXPECT_EQ(Fields().back()->FieldName, "F");
}

INSTANTIATE_TEST_SUITE_P(
    Counts, FieldCountTest,
    ::testing::Values(CountCase{"Plain", Bytes({3}), 3},
                      CountCase{"Escaped", Bytes({255, 0, 40}), 40},
                      CountCase{"EscapeMarkerNotZero", Bytes({255, 1, 40}), 255},
                      CountCase{"Zero", Bytes({0}), 0}),
    [](const auto& info) { return std::string(info.param.Label); });

struct ChoiceCase {
  const char* Label;
  std::string List;  // bytes at the third text position
  Lines Expected;
};

class ChoiceListTest : public NewDefinitionTest,
                       public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceListTest, ChoicesFollowTheEntry) {
  NewFile f;
  // A choice field of type 8 with stored size 1. Index entry 1 holds 2 as its third position, and
  // the list starts there, after the two NULs of the texts block.
  f.Table = Descriptor({.Name = 1, .Type = 8, .Choice = 1, .Stored = 1});
  f.Index = U16(0) + U16(0) + U16(0) + U16(0) + U16(0) + U16(2);
  f.Names = Bytes({1}) + "Colour" + '\0';
  f.Texts = std::string("\0\0", 2) + GetParam().List;
  Read(f.Bytes());
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->Choices, GetParam().Expected);
  // Reading the list must leave the stored size from the descriptor unchanged.
  EXPECT_EQ(Fields()[0]->StoredSize, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ChoiceListTest,
    ::testing::Values(
        ChoiceCase{"CountZeroGivesNoYes", Bytes({0}), {"", "no", "yes"}},
        ChoiceCase{"ZeroByteAfterCount", Bytes({3, 0}) + "Red" + '\0' + "Green" + '\0' + "Blue" + '\0',
                   {"", "Red", "Green", "Blue"}},
        ChoiceCase{"NoZeroByte", Bytes({2}) + "Red" + '\0' + "Blue" + '\0', {"", "Red", "Blue"}},
        ChoiceCase{"Escape255", Bytes({255, 0, 3, 0}) + "Red" + '\0' + "Green" + '\0' + "Blue" + '\0',
                   {"", "Red", "Green", "Blue"}},
        ChoiceCase{"Escape255NoZeroByte", Bytes({255, 9, 2}) + "A" + '\0' + "B" + '\0', {"", "A", "B"}},
        ChoiceCase{"Escape255CountZero", Bytes({255, 0, 0}), {"", "no", "yes"}},
        ChoiceCase{"LastTextRunsToEndOfFile", Bytes({2}) + "Red" + '\0' + "Bl", {"", "Red", "Bl"}},
        ChoiceCase{"MoreChoicesThanTexts", Bytes({3}) + "Red" + '\0', {"", "Red", "", ""}}),
    [](const auto& info) { return std::string(info.param.Label); });

struct TextCase {
  const char* Label;
  std::string Text;  // bytes at the first text position
  Lines Expected;
};

class FieldTextTest : public NewDefinitionTest,
                      public ::testing::WithParamInterface<TextCase> {};

TEST_P(FieldTextTest, SplitAtCarriageReturn) {
  NewFile f;
  f.Table = Descriptor({.Name = 1, .Text = 1});
  // Entry 1 holds 1 as its first position, the byte right after the leading NUL, and 0 for the
  // other two.
  f.Index = U16(0) + U16(0) + U16(0) + U16(1) + U16(0) + U16(0);
  f.Names = Bytes({1}) + "Note" + '\0';
  f.Texts = std::string(1, '\0') + GetParam().Text;
  Read(f.Bytes());
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->FieldTexts[0], GetParam().Expected);
  EXPECT_TRUE(Fields()[0]->FieldTexts[1].empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FieldTextTest,
    ::testing::Values(
        TextCase{"TwoLines", std::string("two words\rtwo more\0", 19), {"two words", "two more"}},
        TextCase{"OnlyNul", std::string(1, '\0'), {""}},
        TextCase{"EndsWithReturn", std::string("line\r\0", 6), {"line", ""}},
        TextCase{"LineFeedStays", std::string("a\r\nb\0", 5), {"a", "\nb"}},
        TextCase{"RunsToEndOfFile", "tail", {"tail"}}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(NewDefinitionTest, TextOutsideTheFileIsOneEmptyEntry) {
  NewFile f;
  f.Table = Descriptor({.Name = 1, .Text = 1});
  // Position 60000 lies far beyond this small file, and the text comes out as one empty line
  // rather than an error.
  f.Index = U16(0) + U16(0) + U16(0) + U16(60000) + U16(0) + U16(0);
  f.Names = Bytes({1}) + "Note" + '\0';
  Read(f.Bytes());
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->FieldTexts[0], Lines{""});
}

TEST_F(NewDefinitionTest, NameIsCutTo20Bytes) {
  NewFile f;
  f.Table = Descriptor({.Name = 1});
  // 25 letters, of which only the first 20 are kept.
  f.Names = Bytes({1}) + "ABCDEFGHIJKLMNOPQRSTUVWXY" + '\0';
  Read(f.Bytes());
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->FieldName, "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(NewDefinitionTest, NameRunningToEndOfFileEndsThere) {
  NewFile f;
  f.Table = Descriptor({.Name = 1});
  f.Names = Bytes({1}) + "Tail";  // the names block is the last but one; texts empty
  std::string bytes = f.Bytes();
  bytes.resize(bytes.size() - 4);  // drop the empty texts block: the name ends the file
  Read(bytes);
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->FieldName, "Tail");
}

struct RangeCase {
  const char* Label;
  NewFile File;
};

NewFile SkippedBlockPastEnd() {
  NewFile f;
  f.Tagged = false;
  f.Skipped = std::string(65500, 'x');  // A = 25 + 2 + 65500 fits; B does not
  f.Table = std::string(20, '\0');
  return f;
}

NewFile TaggedHeaderPastEnd() {
  NewFile f;
  f.TaggedHeader = std::string(65535, 'x');  // P0 = 26 + 65535
  return f;
}

class RangeErrorTest : public NewDefinitionTest,
                       public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeErrorTest, PositionPast65535) {
  std::string bytes = GetParam().File.Bytes();
  // Capping the file at 65535 bytes keeps its size within range. The range error must therefore
  // come from a position reached through the block chain or the header, not from the file's
  // length.
  bytes.resize(std::min<size_t>(bytes.size(), 65535));
  WriteFile(dir_.File("CUSTOMER.tdf"), bytes);
  try {
    ReadNewDefinition(*form_);
    FAIL() << "no range error";
  } catch (const ERangeError& e) {
    // The message of the range error names the definition file.
    EXPECT_NE(std::string(e.what()).find("CUSTOMER.tdf"), std::string::npos) << e.what();
  }
  // After the error, the form holds no fields at all.
  EXPECT_EQ(form_->Fields(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Positions, RangeErrorTest,
                         ::testing::Values(RangeCase{"BlockChain", SkippedBlockPastEnd()},
                                           RangeCase{"TaggedHeader", TaggedHeaderPastEnd()}),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST_F(NewDefinitionTest, FieldsBeforeARangeErrorStay) {
  NewFile f;
  // The second descriptor names position 65500, far past the names block. The first field, read
  // before it, is kept and ends the list.
  f.Table = Descriptor({.Name = 1, .Offset = 7}) + Descriptor({.Name = 65500});
  f.Names = Bytes({2}) + "Good" + '\0';
  WriteFile(dir_.File("CUSTOMER.tdf"), f.Bytes());
  EXPECT_THROW(ReadNewDefinition(*form_), ERangeError);
  ASSERT_EQ(Fields().size(), 1u);
  EXPECT_EQ(Fields()[0]->FieldName, "Good");
  EXPECT_EQ(Fields()[0]->Next, nullptr);
}

TEST_F(NewDefinitionTest, MissingFileRaisesCode2) {
  try {
    ReadNewDefinition(*form_);
    FAIL() << "no error for a missing definition";
  } catch (const EInOutError& e) {
    // A missing file gives code 2, and the error carries the full path in the database folder.
    EXPECT_EQ(e.Code(), 2);
    EXPECT_EQ(e.FileName(), dir_.File("CUSTOMER.tdf"));
  }
}

TEST_F(NewDefinitionTest, LongerThan65535BytesIsARangeError) {
  NewFile f = FullField(true);
  std::string bytes = f.Bytes();
  // Padding a valid file with zeros to 65536 bytes, one past 65535, is enough for a range error,
  // even though every position in it is in range.
  bytes.resize(65536, '\0');
  WriteFile(dir_.File("CUSTOMER.tdf"), bytes);
  EXPECT_THROW(ReadNewDefinition(*form_), ERangeError);
}

struct PathCase {
  const char* Label;
  const char* Name;
  const char* FileName;
  bool System;
  const char* Expected;  // file the reader must open, in the database folder
};

class NewDefinitionPathTest : public NewDefinitionTest,
                              public ::testing::WithParamInterface<PathCase> {};

TEST_P(NewDefinitionPathTest, OpensFileInDatabaseFolder) {
  const PathCase& c = GetParam();
  form_->Name = c.Name;
  form_->FileName = c.FileName;
  form_->SystemForm = c.System;
  WriteFile(dir_.File(c.Expected), FullField(true).Bytes());
  ReadNewDefinition(*form_);
  ASSERT_NE(form_->Fields(), nullptr);
  EXPECT_EQ(form_->Fields()->FieldName, "Amount");
}

INSTANTIATE_TEST_SUITE_P(
    Names, NewDefinitionPathTest,
    ::testing::Values(PathCase{"Plain", "Customer", "CUSTOMER.DBM", false, "CUSTOMER.tdf"},
                      PathCase{"DollarSystemForm", "$Scripts", "SCRIPTS.DBM", true, "SCRIPTS.tdf"},
                      PathCase{"DictionarySystemForm", "Dictionary", "DICT.DBM", true, "DICT.tdf"},
                      PathCase{"ApplicationObjects", "Application Objects", "APPOBJ.DBM", true,
                               "APPOBJ.tdf"},
                      PathCase{"StemUpToFirstDot", "Multi", "A.B.DBM", false, "A.tdf"},
                      PathCase{"NoDotNoStem", "Plain", "NODOT", false, "tdf"}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(NewDefinitionTest, OtherSystemFormWithoutDEPathFailsBeforeOpening) {
  // A system form with any other name, such as "Configuration", needs DEPath. Without it the
  // reader throws, though a definition file has been written, and the version stays 0.
  form_->Name = "Configuration";
  form_->SystemForm = true;
  WriteFile(dir_.File("CUSTOMER.tdf"), FullField(true).Bytes());
  try {
    ReadNewDefinition(*form_);
    FAIL() << "no error without DEPath";
  } catch (const EDELibError& e) {
    EXPECT_STREQ(e.what(), "DEPath is not defined");
  }
  EXPECT_EQ(form_->DefinitionVersion, 0);
}

// Damaged files: every truncation of a good file, and random bytes, give
// fields or a range error, never a crash or another error.
TEST_F(NewDefinitionTest, TruncatedFilesNeverCrash) {
  NewFile f;
  // Both fields use index entry 1, with positions 1, 6 and 9. The choice field reads its list from
  // 9, and the second field reads its second text "de" from 6.
  f.Table = Descriptor({.Name = 1, .Type = 8, .Choice = 1, .Text = 1}) +
            Descriptor({.Name = 8, .Type = 1, .Text = 1});
  f.Index = U16(0) + U16(0) + U16(0) + U16(1) + U16(6) + U16(9);
  f.Names = Bytes({2}) + "Colour" + '\0' + "Note" + '\0';
  f.Texts = std::string("\0ab\rc\0de\0", 9) + Bytes({3, 0}) + "Red" + '\0' + "Green" + '\0' + "Blue" + '\0';
  const std::string good = f.Bytes();
  // Every prefix, from empty to whole, gets a fresh form, so no field of an earlier run stays. The
  // whole file is far below 65535 bytes, and every prefix must read without any exception.
  for (size_t n = 0; n <= good.size(); ++n) {
    auto form = std::make_unique<TFormRec>(&db_);
    form->FileName = "CUSTOMER.DBM";
    WriteFile(dir_.File("CUSTOMER.tdf"), good.substr(0, n));
    EXPECT_NO_THROW(ReadNewDefinition(*form)) << "length " << n;
    // Only the whole file is checked for content; shorter prefixes just must not fail.
    if (n == good.size()) {
      ASSERT_EQ(form->FieldCount(), 2u);
      EXPECT_EQ(form->Fields()->Choices, (Lines{"", "Red", "Green", "Blue"}));
      EXPECT_EQ(form->Fields()->Next->FieldTexts[1], Lines{"de"});
    }
  }
}

TEST_F(NewDefinitionTest, RandomBytesNeverCrash) {
  // The fixed seed makes the 300 rounds the same on every run.
  std::mt19937 rng(20090);
  for (int round = 0; round < 300; ++round) {
    // Every tenth round draws a size below 65536; the others draw one below 400.
    const size_t size = rng() % (round % 10 == 0 ? 65536 : 400);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    // Half the rounds start with "DETagged", so the tagged path is hit too. Only a range error is
    // tolerated, and the field count must stay within 255.
    if (round % 2 == 0 && size >= 8) bytes.replace(0, 8, "DETagged");
    WriteFile(dir_.File("CUSTOMER.tdf"), bytes);
    auto form = std::make_unique<TFormRec>(&db_);
    form->FileName = "CUSTOMER.DBM";
    try {
      ReadNewDefinition(*form);
    } catch (const ERangeError&) {
    }
    EXPECT_LE(form->FieldCount(), 255u);
  }
}

}  // namespace
