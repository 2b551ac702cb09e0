// A DataEase 4.x database and its 5.x twin, written from one description,
// export through the console to the same files: the old definition layout and
// the stored date orders of the Configuration form change nothing downstream.
// The one difference is a choice field whose definition lists no texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "console/exitstatus.h"
#include "consolefixture.h"
#include "dewriter.h"

namespace {

namespace fs = std::filesystem;
using detest::DatabaseSpec;
using detest::FieldSpec;
using detest::FormSpec;
using detest::Record;

struct Day {
  const char* D;
  const char* M;
  const char* Y;
};

// The six date characters as a database with this stored order keeps them.
std::string Stored(const Day& d, char order) {
  switch (order) {
    case 'A': return std::string(d.M) + d.D + d.Y;
    case 'M': return std::string(d.Y) + d.M + d.D;
    default: return std::string(d.D) + d.M + d.Y;
  }
}

DatabaseSpec Stock(uint8_t versionByte, char storedOrder) {
  FormSpec f;
  f.Name = "Stock";
  f.FileName = "STOCK.DBM";
  f.RecordLength = 40;
  FieldSpec price = detest::NumberField("Unit Price", 16, 8, 1, 9, 6);
  FieldSpec added = detest::TextField("Added", 24, 6);
  added.Type = 4;
  FieldSpec at = detest::TextField("At", 30, 6);
  at.Type = 5;
  FieldSpec flag = detest::ChoiceField("Flag", 37, {});
  f.Fields = {detest::TextField("Item", 2, 12), detest::NumberField("Qty", 14, 2), price, added, at,
              detest::ChoiceField("Colour", 36, {"Red", "Green", "Blue"}), flag};
  const Day days[] = {{"31", "12", "99"}, {"01", "02", "05"}, {"15", "06", "30"}, {"00", "00", "00"}};
  f.Records = {
      Record(40).Text(2, "Bolt").U16(14, 12).F64(16, 0.25).Text(24, Stored(days[0], storedOrder)).Text(30, "093005")
          .U8(36, 1).U8(37, 1),
      Record(40, true).Text(2, "Nut").U16(14, 500).F64(16, 0.125).Text(24, Stored(days[1], storedOrder))
          .Text(30, "120000").U8(36, 2).U8(37, 2),
      Record(40).Text(2, "Washer").NullNumber(14, 2).F64(16, 1234.5).Text(24, Stored(days[2], storedOrder))
          .U8(36, 3).U8(37, 0),
      Record(40).Text(2, "Spring").U16(14, 7).NullNumber(16, 8).Text(24, Stored(days[3], storedOrder))
          .Text(30, "235959").U8(36, 9).U8(37, 3),
  };
  DatabaseSpec db;
  db.VersionByte = versionByte;
  db.Title = "Stores";
  db.Forms = {f};
  db.WithConfiguration = true;
  db.CenturyPivot = 30;
  db.DateOrderByte = storedOrder == 'A' ? 1 : storedOrder == 'M' ? 3 : 2;
  return db;
}

// What both twins write, with the Flag column's texts put in.
std::string Expected(const char* flag1, const char* flag2, const char* flag3) {
  return std::string("\"Item\",\"Qty\",\"Unit_Price\",\"Added\",\"At\",\"Colour\",\"Flag\"\r\n") +
         "\"Bolt\",12,0.25,31/12/1999,09:30:05,Red," + flag1 + "\r\n" +
         "\"Nut\",500,0.13,01/02/2005,12:00:00,Green," + flag2 + "\r\n" +
         "\"Washer\",0,1234.50,15/06/1930,,Blue,\r\n" +
         "\"Spring\",7,0,,23:59:59,Choice_9," + flag3 + "\r\n";
}

class TwinTest : public ConsoleFixture, public testing::WithParamInterface<char> {
 protected:
  // Exports Stock=All of the database with the console; returns the file.
  std::string Export(const DatabaseSpec& db, const std::string& name) {
    const std::string dbFolder = root_.File(name + "/");
    const std::string out = root_.File(name + "-out/");
    fs::create_directories(dbFolder);
    fs::create_directories(out);
    detest::WriteDatabase(dbFolder, db);
    detest::WriteFile(root_.File(name + ".vdr"), "[Database]\nPath=" + dbFolder + "\nName=Stores\n[Output]\nPath=" +
                                                     out + "\n[Tables]\nStock=All\n");
    EXPECT_EQ(RunArgs({"VeldruneCL", root_.File(name + ".vdr")}, "VeldruneCL"), kExitDone) << err_;
    return detest::ReadFile(out + "Stock.csv");
  }
};

TEST_P(TwinTest, OldAndNewLayoutsExportAlike) {
  const char order = GetParam();
  // 5.x keeps its text dates day first; 4.x in the order its Configuration form gives.
  EXPECT_EQ(Export(Stock(5, 'B'), "five"), Expected("no", "yes", "Choice_3"));
  EXPECT_EQ(Export(Stock(3, order), "four"), Expected("Choice_1", "Choice_2", "Choice_3"));
}

INSTANTIATE_TEST_SUITE_P(StoredDateOrders, TwinTest, testing::Values('A', 'B', 'M'),
                         [](const testing::TestParamInfo<char>& info) { return std::string(1, info.param); });

}  // namespace
