// Lossless delimited text: what it writes is read back by a strict RFC 4180
// reader into exactly the stored values converted from their code page; ISO
// dates; the deleted column; and with no new option the same bytes as the original.
#include "export/formats/losslesswriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "delib/catalog.h"
#include "common/codepage.h"
#include "dewriter.h"
#include "everykind.h"
#include "export/core/formoutput.h"
#include "common/genutils.h"
#include "export/formats/originalwriter.h"

namespace {

using detest::FieldSpec;
using detest::FormSpec;
using detest::Record;
using Rows = std::vector<std::vector<std::string>>;

// A strict reader of RFC 4180: records end in CR LF (the last one too); a
// field is either quoted (inner quotes doubled, anything else allowed inside)
// or holds no double quote, CR, LF or delimiter. Anything else throws.
Rows ReadRfc4180(const std::string& text, char delimiter) {
  Rows rows;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    std::vector<std::string> row;
    for (;;) {
      std::string field;
      if (i < n && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= n) throw std::runtime_error("unterminated quoted field");
          if (text[i] == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          field += text[i++];
        }
      } else {
        while (i < n && text[i] != delimiter && text[i] != '\r' && text[i] != '\n') {
          if (text[i] == '"') throw std::runtime_error("double quote in an unquoted field");
          field += text[i++];
        }
      }
      row.push_back(field);
      if (i < n && text[i] == delimiter) {
        ++i;
        continue;
      }
      if (i + 1 < n && text[i] == '\r' && text[i + 1] == '\n') {
        i += 2;
        break;
      }
      throw std::runtime_error("field not followed by a delimiter or CR LF at byte " + std::to_string(i));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(StrictReader, ReadsAndRefuses) {
  EXPECT_EQ(ReadRfc4180("a,\"b\"\"c\",\"d\r\ne\"\r\n,\r\n", ','),
            (Rows{{"a", "b\"c", "d\r\ne"}, {"", ""}}));
  EXPECT_THROW(ReadRfc4180("a\"b\r\n", ','), std::runtime_error);
  EXPECT_THROW(ReadRfc4180("\"a\"b\r\n", ','), std::runtime_error);
  EXPECT_THROW(ReadRfc4180("a\n", ','), std::runtime_error);
  EXPECT_THROW(ReadRfc4180("a", ','), std::runtime_error);
}

constexpr uint16_t kLength = 124;

// Notes: Name (text 1-60), Note (text 61-120), Pick (choice 121), Qty (2-byte integer 122-123).
FormSpec Notes(const std::vector<std::string>& texts) {
  FormSpec f;
  f.Name = "Notes";
  f.FileName = "NOTES.DBM";
  f.RecordLength = kLength;
  f.Fields = {detest::TextField("Name", 1, 60), detest::TextField("Note", 61, 60),
              detest::ChoiceField("Pick", 121, {"a, b", "say \"hi\"", "pl\xE9in", "x;y\tz"}),
              detest::NumberField("Qty", 122, 2)};
  for (size_t i = 0; i < texts.size(); ++i) {
    Record r(kLength);
    r.Text(1, texts[i].substr(0, 60));
    r.Text(61, texts[(i + 1) % texts.size()].substr(0, 60));
    r.U8(121, static_cast<uint8_t>(i % 6));  // 0 none, 1-4 texts, 5 beyond them
    r.U16(122, static_cast<uint16_t>(i * 37));
    if (i % 3 == 1) r.Deleted();
    f.Records.push_back(r);
  }
  return f;
}

// Texts holding every byte from 0x20 to 0xFF, quotes, delimiters and line breaks.
std::vector<std::string> HardTexts() {
  std::vector<std::string> texts;
  std::string all;
  for (int b = 0x20; b <= 0xFF; ++b) all += static_cast<char>(b);
  for (size_t at = 0; at < all.size(); at += 56) texts.push_back(all.substr(at, 56));
  const std::vector<std::string> more = {
      "Bell, Book \"and\" Candle", "\"", "\"\"", "a;b|c\td:e", "line1\rline2", "line1\nline2", "line1\r\nline2",
      "\r\n", "", "ends with quote\"", "M\x81ller", "x"};
  texts.insert(texts.end(), more.begin(), more.end());
  return texts;
}

class LosslessTest : public testing::Test {
 protected:
  void Open(const FormSpec& form, uint8_t versionByte = 5, bool withConfiguration = false, uint8_t pivot = 0) {
    detest::DatabaseSpec desc;
    desc.VersionByte = versionByte;
    desc.WithConfiguration = withConfiguration;
    desc.CenturyPivot = pivot;
    desc.Forms = {form};
    db_.SetDatabasePath(detest::WriteDatabase(dbFolder_.Path(), desc));
    db_.SetDictionaryFile(desc.DictionaryFile);
    db_.Reload();
    options_.OutputFolder = outFolder_.Path();
  }
  std::string Export(const std::string& entry, const std::string& file) {
    EXPECT_EQ(ExportForm(entry, db_, options_, log_).Status, ExportStatus::Done);
    return detest::ReadFile(outFolder_.File(file));
  }

  detest::TempFolder dbFolder_;
  detest::TempFolder outFolder_;
  TDEInfoRec db_;
  ExportOptions options_;
  std::ostringstream log_;
};

TEST_F(LosslessTest, ReadBackGivesTheStoredValuesForEveryCodePageAndDelimiter) {
  const std::vector<std::string> texts = HardTexts();
  const FormSpec form = Notes(texts);
  Open(form);
  const std::vector<std::string> choices = {"", "a, b", "say \"hi\"", "pl\xE9in", "x;y\tz", "Choice_5"};
  for (const int page : {437, 850, 1252}) {
    const TCodePageConverter conv(page);
    Rows expected = {{"Name", "Note", "Pick", "Qty", "_deleted"}};
    for (size_t i = 0; i < texts.size(); ++i) {
      expected.push_back({conv.ToUtf8(texts[i]), conv.ToUtf8(texts[(i + 1) % texts.size()]),
                          conv.ToUtf8(choices[i % 6]), std::to_string(i * 37), i % 3 == 1 ? "1" : "0"});
    }
    for (int d = 1; d < 128; ++d) {
      if (d == '"' || d == '\r' || d == '\n') continue;
      SCOPED_TRACE("code page " + std::to_string(page) + ", delimiter " + std::to_string(d));
      options_.CodePage = page;
      options_.Encoding = TEncoding::Utf8;
      options_.Quoting = TQuoting::Rfc4180;
      options_.DeletedColumn = true;
      options_.Delimiter = static_cast<char>(d);
      const std::string out = Export("Notes=All", "Notes.csv");
      Rows rows;
      try {
        rows = ReadRfc4180(out, static_cast<char>(d));
      } catch (const std::exception& e) {
        FAIL() << e.what();
      }
      ASSERT_EQ(rows, expected);
    }
  }
}

TEST_F(LosslessTest, QuotingAloneKeepsTheStoredBytes) {
  Open(Notes({"Bell, Book \"and\" Candle", "M\x81ller\r\nnext"}));
  options_.Quoting = TQuoting::Rfc4180;
  EXPECT_EQ(Export("Notes", "Notes.csv"),
            "\"Name\",\"Note\",\"Pick\",\"Qty\"\r\n"
            "\"Bell, Book \"\"and\"\" Candle\",\"M\x81ller\r\nnext\",,0\r\n");
  options_.TextQualifier = "'";  // any qualifier gives double quotes
  options_.Delimiter = ';';
  EXPECT_EQ(Export("Notes", "Notes.csv"),
            "\"Name\";\"Note\";\"Pick\";\"Qty\"\r\n"
            "\"Bell, Book \"\"and\"\" Candle\";\"M\x81ller\r\nnext\";;0\r\n");
  options_.TextQualifier = "";  // no qualifier: bare heading names
  EXPECT_EQ(Export("Notes", "Notes.csv"),
            "Name;Note;Pick;Qty\r\n"
            "\"Bell, Book \"\"and\"\" Candle\";\"M\x81ller\r\nnext\";;0\r\n");
}

TEST_F(LosslessTest, EncodingAloneConvertsAndKeepsTheOriginalQuoting) {
  Open(Notes({"M\x81ller", "x\"y"}), 5);  // a 5.x database: 437 by default
  options_.Encoding = TEncoding::Utf8;
  EXPECT_EQ(Export("Notes", "Notes.csv"),
            "\"Name\",\"Note\",\"Pick\",\"Qty\"\r\n"
            "\"M\xC3\xBCller\",\"x\"y\",,0\r\n");
  options_.Encoding = TEncoding::Utf8Bom;
  options_.CodePage = 1252;
  EXPECT_EQ(Export("Notes", "Notes.csv"),
            "\xEF\xBB\xBF\"Name\",\"Note\",\"Pick\",\"Qty\"\r\n"
            "\"M\xC2\x81ller\",\"x\"y\",,0\r\n");
}

TEST_F(LosslessTest, DeletedColumnOnlyForAllAndDeleted) {
  Open(Notes({"a", "b", "c"}));
  options_.DeletedColumn = true;
  EXPECT_EQ(Export("Notes=All", "Notes.csv"),
            "\"Name\",\"Note\",\"Pick\",\"Qty\",\"_deleted\"\r\n"
            "\"a\",\"b\",,0,0\r\n\"b\",\"c\",a, b,37,1\r\n\"c\",\"a\",say \"hi\",74,0\r\n");
  EXPECT_EQ(Export("Notes=Deleted", "Notes.csv"),
            "\"Name\",\"Note\",\"Pick\",\"Qty\",\"_deleted\"\r\n\"b\",\"c\",a, b,37,1\r\n");
  EXPECT_EQ(Export("Notes", "Notes.csv"),
            "\"Name\",\"Note\",\"Pick\",\"Qty\"\r\n\"a\",\"b\",,0\r\n\"c\",\"a\",say \"hi\",74\r\n");
}

// Dates: a text date in each stored order and a day count.
FormSpec Dates(const std::vector<std::string>& stored, const std::vector<int32_t>& dayCounts) {
  FormSpec f;
  f.Name = "Dates";
  f.FileName = "DATES.DBM";
  f.RecordLength = 11;
  FieldSpec text = detest::TextField("Stored", 1, 6);
  text.Type = 4;
  FieldSpec count = detest::NumberField("Count", 7, 4);
  count.Type = 4;
  count.SubType = 1;
  f.Fields = {text, count};
  for (size_t i = 0; i < stored.size(); ++i) {
    f.Records.push_back(Record(11).Text(1, stored[i]).I32(7, dayCounts[i]));
  }
  return f;
}

TEST_F(LosslessTest, IsoDatesInEveryStoredOrderThroughThePivot) {
  struct Case {
    std::string stored;
    std::string iso;
  };
  // Pivot 30: years 00 to 29 are 20xx, 30 to 99 are 19xx.
  const std::vector<std::pair<char, std::vector<Case>>> orders = {
      {'B',
       {{"311299", "1999-12-31"}, {"010129", "2029-01-01"}, {"150630", "1930-06-15"}, {"290200", "2000-02-29"},
        {"      ", ""}, {"000000", ""}, {"3112AB", "3112AB"}, {"310299", "310299"}}},
      {'A', {{"123199", "1999-12-31"}, {"010229", "2029-01-02"}, {"061530", "1930-06-15"}, {"1231AB", "1231AB"}}},
      {'M', {{"991231", "1999-12-31"}, {"000101", "2000-01-01"}, {"300615", "1930-06-15"}, {"AB1231", "AB1231"}}},
  };
  // A date that cannot be read or names no real day (31 February) is no ISO
  // date: its six stored characters, counted as kept as stored.
  // Day counts: day 1 is 1 January 1776, 365 is 30 December 1776, 366 is 1 January 1777.
  const std::vector<std::pair<int32_t, std::string>> counts = {
      {1, "1776-01-01"}, {365, "1776-12-30"}, {366, "1777-01-01"}, {0, ""},
      {80000, "1995-01-13"}, {2, "1776-01-02"}, {3, "1776-01-03"}, {4, "1776-01-04"}};
  for (const auto& [order, cases] : orders) {
    std::vector<std::string> stored;
    std::vector<int32_t> dayCounts;
    std::string expected = "\"Stored\",\"Count\"\r\n";
    long long kept = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
      if (cases[i].iso == cases[i].stored) ++kept;
      stored.push_back(cases[i].stored);
      dayCounts.push_back(counts[i].first);
      expected += cases[i].iso + "," + counts[i].second + "\r\n";
    }
    SCOPED_TRACE(order);
    detest::TempFolder folder;
    detest::DatabaseSpec desc;
    desc.VersionByte = 5;
    desc.WithConfiguration = true;
    desc.CenturyPivot = 30;
    desc.Forms = {Dates(stored, dayCounts)};
    TDEInfoRec db;
    db.SetDatabasePath(detest::WriteDatabase(folder.Path(), desc));
    db.SetDictionaryFile(desc.DictionaryFile);
    db.Reload();
    ExportOptions options;
    options.OutputFolder = outFolder_.Path();
    options.StoredDateOrder = order;
    options.OutputDates = 'A';  // ISO whatever the output order says
    options.IsoDates = true;
    const ExportResult result = ExportForm("Dates", db, options, log_);
    ASSERT_EQ(result.Status, ExportStatus::Done);
    EXPECT_EQ(detest::ReadFile(outFolder_.File("Dates.csv")), expected);
    EXPECT_EQ(result.ValuesKeptAsStored, kept);
    EXPECT_GT(kept, 0);
  }
}

// Every kind of value, and values that cannot be decoded; the text "Past"
// reaches past the record's end.
FormSpec Mixed() {
  FormSpec f;
  f.Name = "Mixed";
  f.FileName = "MIXED.DBM";
  f.RecordLength = 64;
  f.Fields = detest::KindFields({"one", "two"});
  f.Fields.push_back(detest::TextField("Past", 60, 10));
  f.Records = {
      Record(64).Text(1, "311299").I32(7, 400).Text(11, "093005").U8(19, 7).I32(20, -5).F64(24, 3.14159)
          .F64(32, 1234.5).F32(40, 12.5f).F64(44, -2.7).U8(52, 2),
      Record(64).Text(1, "3112AB").I32(7, 0).U8(19, 0x80).NullNumber(20, 4).NullNumber(24, 8)
          .F64(32, 1e300 * 1e10).F32(40, -0.001f).F64(44, 1e30).U8(52, 9),
      Record(64).Text(1, "000000").I32(7, -1000000).Text(11, "25xx99").F64(24, 1e40).F64(32, -0.000123)
          .U8(52, 0),
  };
  return f;
}

TEST_F(LosslessTest, WithoutNewOptionsTheSameBytesAsTheOriginal) {
  Open(Mixed(), 5, true, 30);
  for (const TNullNumber null : {TNullNumber::Zero, TNullNumber::Blank}) {
    for (const char order : {'B', 'A', 'M'}) {
      for (const std::string& entry : {"Mixed=All", "Mixed"}) {
        options_.NullNumber = null;
        options_.OutputDates = order;
        options_.Delimiter = order == 'A' ? ';' : ',';
        SCOPED_TRACE(entry + " " + order);
        TOriginalTextWriter original(options_);
        ASSERT_EQ(ExportForm(entry, db_, options_, log_, original).Status, ExportStatus::Done);
        const std::string expected = detest::ReadFile(outFolder_.File("Mixed.csv"));
        TLosslessTextWriter lossless(options_);
        ASSERT_EQ(ExportForm(entry, db_, options_, log_, lossless).Status, ExportStatus::Done);
        // Save that an 8-byte integer beyond the 64-bit range and a day count
        // outside the years 1 to 9999, which the original leaves empty, are
        // kept as their stored numbers, and that an 8-byte floating number
        // (and a fixed-point one of 1E36 and more) has every digit it needs,
        // where the original keeps as many as the field's width shows.
        const std::string d(1, options_.Delimiter);
        std::string kept = expected;
        const size_t i8 = kept.find("+Inf" + d + "-0" + d + d);
        ASSERT_NE(i8, std::string::npos);
        kept.insert(i8 + 7 + 1, "1e+30");
        const size_t count = kept.find("\r\n" + d + d + "25:xx:99");
        ASSERT_NE(count, std::string::npos);
        kept.insert(count + 3, "-1000000");
        for (const auto& [shown, whole] : {std::pair<std::string, std::string>{"1.235E+0003", "1234.5"},
                                           {"-1.230E-0004", "-0.000123"},
                                           {"1.0E+0040", "1e+40"}}) {
          const size_t at = kept.find(shown);
          ASSERT_NE(at, std::string::npos) << shown;
          kept.replace(at, shown.size(), whole);
        }
        EXPECT_EQ(detest::ReadFile(outFolder_.File("Mixed.csv")), kept);
        // +Inf and 25:xx:99 as before, and the two stored numbers.
        EXPECT_EQ(lossless.ValueCounts().KeptAsStored, 4);
        EXPECT_NE(expected.find("Error"), std::string::npos);
      }
    }
  }
}

// The bytes of a file whose path is UTF-8 (on Windows the output was created
// through the wide-character functions).
std::string ReadUtf8Path(const std::string& path) {
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(LosslessTest, EncodedNamesFindTheFormAndNameTheFile) {
  FormSpec form = Notes({"a"});
  form.Name = "K\x84se";  // Käse in 437
  Open(form);
  options_.Encoding = TEncoding::Utf8;
  const ExportResult result = ExportForm("k\xC3\xA4se", db_, options_, log_);
  EXPECT_EQ(result.Status, ExportStatus::Done);
  EXPECT_EQ(ReadUtf8Path(outFolder_.File("k\xC3\xA4se.csv")), "\"Name\",\"Note\",\"Pick\",\"Qty\"\r\n\"a\",\"a\",,0\r\n");
  // Without Encoding the stored bytes name the form, as always.
  options_.Encoding = TEncoding::Stored;
  EXPECT_EQ(ExportForm("k\xC3\xA4se", db_, options_, log_).Status, ExportStatus::TableMissing);
  EXPECT_EQ(ExportForm("k\x84se", db_, options_, log_).Status, ExportStatus::Done);
}

}  // namespace
