// The output guard at the export's own level, on every platform (also under
// Wine, where letter case does not tell files apart).
#include "export/core/outputguard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "delib/catalog.h"
#include "dewriter.h"
#include "export/core/formoutput.h"
#include "common/genutils.h"

namespace {

using detest::FormSpec;
using detest::Record;

// Builds a form with one text field "Item" in records of 9 bytes: a live record holding `value`,
// then a record built with the flag `true` that holds "gone". The expected files show that a Live
// selection leaves this second record out.
FormSpec Form(const std::string& name, const std::string& fileName, const std::string& value) {
  FormSpec form;
  form.Name = name;
  form.FileName = fileName;
  form.RecordLength = 9;
  form.Fields = {detest::TextField("Item", 1, 8)};
  form.Records = {Record(9).Text(1, value), Record(9, true).Text(1, "gone")};
  return form;
}

class OutputGuardTest : public testing::Test {
 protected:
  void SetUp() override {
    detest::DatabaseSpec desc;
    // "A/B" and "AB" are different form names with different data files, yet both export to
    // AB.csv, as the refusal message below shows. Orders has its data file in ORDERS.DBM, which
    // the first test tries to overwrite.
    desc.Forms = {Form("Orders", "ORDERS.DBM", "Pen"), Form("A/B", "AB1.DBM", "One"), Form("AB", "AB2.DBM", "Two")};
    detest::WriteDatabase(db_folder_.Path(), desc);
    db_.SetDatabasePath(db_folder_.Path());  // as the programs keep folders: one final separator
    db_.SetDictionaryFile(desc.DictionaryFile);
    db_.Reload();
    // Keeps the data file's bytes so a test can check that a refused export left the file
    // untouched.
    orders_ = detest::ReadFile(db_folder_.File("ORDERS.DBM"));
  }
  // Each run sets the output folder and calls ExportForm with the same database, options and log.
  // Without a guard, ExportForm runs with no guard passed by the test.
  ExportResult Run(const std::string& entry, const std::string& folder, TOutputGuard* guard = nullptr) {
    options_.OutputFolder = folder;
    return ExportForm(entry, db_, options_, log_, guard);
  }

  detest::TempFolder db_folder_, out_folder_;
  TDEInfoRec db_;
  ExportOptions options_;
  std::ostringstream log_;
  std::string orders_;
};

// Writing dbm files into the database folder names the output Orders.dbm, which differs from
// ORDERS.DBM only in letter case. The run is refused, the message names both paths, and nothing is
// logged.
TEST_F(OutputGuardTest, DataFileOfAnyLetterCaseIsRefusedWithoutAGivenGuard) {
  options_.FileType = "dbm";
  const ExportResult r = Run("Orders=All", db_folder_.Path());
  EXPECT_EQ(r.Status, ExportStatus::Refused);
  EXPECT_EQ(r.Refusal, "the output file " + db_folder_.Path() + "Orders.dbm would replace the database file " +
                           db_folder_.Path() + "ORDERS.DBM: entry Orders=All not exported");
  EXPECT_EQ(detest::ReadFile(db_folder_.File("ORDERS.DBM")), orders_);
  // Where letter case tells files apart, a separate Orders.dbm may exist. The check fails only
  // when a file by that name holds something other than the original bytes.
  EXPECT_FALSE(std::filesystem::exists(db_folder_.File("Orders.dbm")) &&
               detest::ReadFile(db_folder_.File("Orders.dbm")) != orders_);
  EXPECT_EQ(log_.str(), "");
}

TEST_F(OutputGuardTest, RunGuardRefusesALaterEntryForTheSameFileAndSkipsAnExactRepeat) {
  // One guard is shared by every run below, so it sees each output file and the entry that wrote
  // it.
  TOutputGuard guard(db_);
  const std::string out = out_folder_.Path();
  EXPECT_EQ(Run("A/B=Live", out, &guard).Status, ExportStatus::Done);
  EXPECT_EQ(Run("A/B=L", out, &guard).Status, ExportStatus::Repeated);  // same form, same selection
  ExportResult r = Run("AB=Live", out, &guard);
  EXPECT_EQ(r.Status, ExportStatus::Refused);
  EXPECT_EQ(r.Refusal, "the output file " + out + "AB.csv is already the output of the entry A/B=Live: entry AB=Live "
                       "not exported");
  EXPECT_EQ(Run("A/B=All", out, &guard).Status, ExportStatus::Refused);  // another selection
  EXPECT_EQ(detest::ReadFile(out_folder_.File("AB.csv")), "\"Item\"\r\n\"One\"\r\n");
}

TEST_F(OutputGuardTest, FileNamesThatTheFileSystemTakesForOneAreOneOutput) {
  // Where letter case tells files apart, Orders.csv and ORDERS.csv are two files;
  // where it does not (Windows), the second entry would replace the first one's file.
  TOutputGuard guard(db_);
  const std::string out = out_folder_.Path();
  EXPECT_EQ(Run("Orders=Live", out, &guard).Status, ExportStatus::Done);
  // Checks whether the file system opens the just-written Orders.csv under the name ORDERS.csv.
  // That decides whether the second entry must be refused.
  const bool oneFile = std::filesystem::exists(out_folder_.File("ORDERS.csv"));
  const ExportResult r = Run("ORDERS=All", out, &guard);
  EXPECT_EQ(r.Status, oneFile ? ExportStatus::Refused : ExportStatus::Done) << r.Refusal;
  // Either way, Orders.csv still holds the first run's live record "Pen".
  EXPECT_EQ(detest::ReadFile(out_folder_.File("Orders.csv")), "\"Item\"\r\n\"Pen\"\r\n");
}

}  // namespace
