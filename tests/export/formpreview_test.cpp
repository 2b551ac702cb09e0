// The preview of a form: the export's texts, read a record at a time.
#include "export/inspect/formpreview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "delib/catalog.h"
#include "dewriter.h"
#include "export/core/formoutput.h"

namespace {

using detest::FieldSpec;
using detest::FormSpec;
using detest::Record;

// Fields fill offsets 1 to 15 (Name 1–7, Qty 8–9, Date 10–15), and byte 0 is the one that Status
// sets; the short-file test also cuts the data at multiples of this length.
constexpr uint16_t kLength = 16;

// Name (text), Qty (2-byte integer, one null), Date (text date, one unreadable);
// records 1 and 3 are deleted.
FormSpec Orders() {
  FormSpec f;
  f.Name = "Orders";
  f.FileName = "ORDERS.DBM";
  f.RecordLength = kLength;
  FieldSpec date = detest::TextField("Date", 10, 6);
  // Type 4 makes the text field into the text date described above, so the chosen date order
  // applies to it.
  date.Type = 4;
  f.Fields = {detest::TextField("Name", 1, 7), detest::NumberField("Qty", 8, 2), date};
  // Indices 1 (status 0x01) and 3 (status 0xFF) are the deleted records; Plum, with status 0xFE,
  // is live and holds the null Qty.
  f.Records = {
      Record(kLength).Status(0x00).Text(1, "Apple").U16(8, 3).Text(10, "010105"),
      Record(kLength).Status(0x01).Text(1, "Pear").U16(8, 5).Text(10, "000000"),
      Record(kLength).Status(0xFE).Text(1, "Plum").NullNumber(8, 2).Text(10, "311299"),
      Record(kLength).Status(0xFF).Text(1, "Fig").U16(8, 7).Text(10, "3112AB"),
  };
  return f;
}

// SetUp writes the database files before Reload so that Reload reads them; every test then sees
// the same Orders data and an output folder of its own.
class PreviewTest : public testing::Test {
 protected:
  void SetUp() override {
    detest::DatabaseSpec desc;
    desc.Forms = {Orders()};
    detest::WriteDatabase(dbDir.Path(), desc);
    db.SetDatabasePath(dbDir.Path());
    db.SetDictionaryFile(desc.DictionaryFile);
    db.Reload();
    options.OutputFolder = outDir.Path();
  }

  detest::TempFolder dbDir;
  detest::TempFolder outDir;
  TDEInfoRec db;
  ExportOptions options;
};

// Entry is the export entry text, where the suffix after '=' selects the records; Dates is the
// output date order, Nulls the null-number handling and Qualifier the text qualifier.
struct Case {
  const char* Entry;
  char Dates;
  TNullNumber Nulls;
  const char* Qualifier;
};

class PreviewCases : public PreviewTest, public testing::WithParamInterface<Case> {};

// The preview uses the same options as the export, so its headings and rows joined with commas and
// CR LF must equal the written Orders.csv byte for byte; this holds only while the delimiter stays
// a comma.
TEST_P(PreviewCases, RowsAreTheLinesOfTheExportFile) {
  options.OutputDates = GetParam().Dates;
  options.NullNumber = GetParam().Nulls;
  options.TextQualifier = GetParam().Qualifier;
  std::ostringstream log;
  ExportForm(GetParam().Entry, db, options, log);
  TFormPreview preview(GetParam().Entry, db, options);
  const long long reads = std::string(GetParam().Entry) == "Orders=X" ? 0 : 4;  // X takes no record: none is read
  EXPECT_EQ(preview.RecordCount(), reads);
  // Fetch(1) returns the number of rows it added, so the loop takes one row at a time until it
  // adds none.
  while (preview.Fetch(1) == 1) {
  }
  std::string text;
  // The braces make a one-element list, so the headings are joined exactly as each row is.
  for (const auto& cells : {preview.Headings()}) {
    for (size_t i = 0; i < cells.size(); ++i) text += (i ? "," : "") + cells[i];
    text += "\r\n";
  }
  for (const auto& cells : preview.Rows()) {
    for (size_t i = 0; i < cells.size(); ++i) text += (i ? "," : "") + cells[i];
    text += "\r\n";
  }
  EXPECT_EQ(text, detest::ReadFile(outDir.File("Orders.csv")));
  EXPECT_TRUE(preview.AtEnd());
  // RecordsRead counts deleted records as well: all four records are read, although only the live
  // ones may become rows.
  EXPECT_EQ(preview.RecordsRead(), reads);
  EXPECT_EQ(preview.Problem(), "");
}

// The four cases cover the plain entry and the =A, =D and =X suffixes, along with each date order,
// both null handlings and an empty qualifier.
INSTANTIATE_TEST_SUITE_P(Cases, PreviewCases,
                         testing::Values(Case{"Orders", 'B', TNullNumber::Zero, "\""},
                                         Case{"Orders=A", 'A', TNullNumber::Blank, ""},
                                         Case{"Orders=D", 'M', TNullNumber::Zero, "\""},
                                         Case{"Orders=X", 'B', TNullNumber::Zero, "\""}));

// Trace: the first Fetch reads only Apple (1 read); the second reads Pear, which is deleted, then
// Plum (3 reads); Fetch(5) reads Fig, which is deleted, adds no row and reaches the end at 4
// reads.
TEST_F(PreviewTest, ReadsOnlyTheRecordsItIsAskedFor) {
  TFormPreview preview("Orders", db, options);
  EXPECT_EQ(preview.RecordsRead(), 0);
  EXPECT_TRUE(preview.Rows().empty());
  EXPECT_EQ(preview.Fetch(1), 1u);
  EXPECT_EQ(preview.RecordsRead(), 1);
  // With the fixture's default options the name is quoted, Qty is bare and the stored "010105"
  // becomes 01/01/1905.
  EXPECT_EQ(preview.Rows(), (std::vector<std::vector<std::string>>{{"\"Apple\"", "3", "01/01/1905"}}));
  EXPECT_EQ(preview.Fetch(1), 1u);  // Pear is deleted: Plum is the next live record
  EXPECT_EQ(preview.RecordsRead(), 3);
  EXPECT_EQ(preview.Fetch(5), 0u);
  EXPECT_EQ(preview.RecordsRead(), 4);
  EXPECT_TRUE(preview.AtEnd());
}

// An unknown form is at its end from the start and reports why; when only the data file is
// missing, the headings still come from the dictionary and the problem names the missing file.
TEST_F(PreviewTest, MissingFormAndDataFileSayWhy) {
  TFormPreview missing("Nothing", db, options);
  EXPECT_EQ(missing.Problem(), "Table Nothing doesn't exist.");
  EXPECT_TRUE(missing.AtEnd());
  EXPECT_EQ(missing.Fetch(10), 0u);
  std::filesystem::remove(dbDir.File("ORDERS.DBM"));
  TFormPreview noData("Orders", db, options);
  EXPECT_EQ(noData.Headings(), (std::vector<std::string>{"\"Name\"", "\"Qty\"", "\"DATE_\""}));
  EXPECT_NE(noData.Problem().find("ORDERS.DBM"), std::string::npos) << noData.Problem();
  EXPECT_EQ(noData.Fetch(10), 0u);
}

TEST_F(PreviewTest, ShortDataFileEndsThePreviewWhereItEnds) {
  const std::string data = detest::ReadFile(dbDir.File("ORDERS.DBM"));
  // The file keeps 2 × 16 + 5 = 37 bytes: two whole records and part of a third. With =A the
  // deleted Pear is a row too, so two rows come back, and the partial third record is neither read
  // nor counted.
  detest::WriteFile(dbDir.File("ORDERS.DBM"), data.substr(0, 2 * kLength + 5));
  TFormPreview preview("Orders=A", db, options);
  EXPECT_EQ(preview.Fetch(10), 2u);
  EXPECT_TRUE(preview.AtEnd());
  EXPECT_EQ(preview.RecordsRead(), 2);
}

}  // namespace
