// Tests of what a script run says of values and records it could not write as
// they are: the log lines of a short data file and of values kept as stored,
// the warnings on standard error, and the counted words of those texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "consolefixture.h"
#include "dewriter.h"
#include "export/formats/sqlitewriter.h"

namespace {

namespace fs = std::filesystem;
using detest::DatabaseSpec;
using detest::FieldSpec;
using detest::FormSpec;
using detest::Record;

class WarningsTest : public ConsoleFixture {
 protected:
  void WriteForms(const std::vector<FormSpec>& forms) {
    DatabaseSpec db;
    db.Title = "Zoo";
    db.VersionByte = 5;
    db.WithConfiguration = true;
    db.CenturyPivot = 30;
    db.Forms = forms;
    detest::WriteDatabase(root_.File("db"), db);
  }
  int Run(const std::string& output, const std::string& tables) { return RunScript(Script("Zoo", tables, output)); }
  // The log lines of the table `name` (its entry "<name>=Live"): from its "Exporting Table: " line to the next one.
  std::vector<std::string> TableLines(const std::string& name) const {
    std::vector<std::string> lines;
    bool in = false;
    for (const std::string& line : LogTail()) {
      if (line.rfind("Exporting Table: ", 0) == 0) in = line == "Exporting Table: " + name + "=Live";
      if (in) lines.push_back(line);
    }
    return lines;
  }
};

FormSpec NamesForm(const std::string& name, const std::string& fileName, int records, int count) {
  FormSpec form;
  form.Name = name;
  form.FileName = fileName;
  form.RecordLength = 9;
  form.RecordCount = count;
  form.Fields = {detest::TextField("Name", 1, 8)};
  for (int i = 0; i < records; ++i) form.Records.push_back(Record(9).Text(1, "N" + std::to_string(i)));
  return form;
}

// The dictionary gives People 9 records and One 1; their data files hold 5 and none.
std::vector<FormSpec> ShortForms() {
  return {NamesForm("People", "PEOPLE.DBM", 5, 9), NamesForm("One", "ONE.DBM", 0, 1), NamesForm("Pets", "PETS.DBM", 2, 2)};
}

TEST_F(WarningsTest, AShortDataFileIsTheLastLogLineOfItsTableInEveryOutputMode) {
  WriteForms(ShortForms());
  std::vector<std::string> modes = {"", "Encoding=UTF-8\n", "Dates=ISO\nQuoting=RFC4180\n", "Format=PostgreSQL\n"};
  if (SqliteAvailable()) modes.push_back("Format=SQLite\n");
  for (const std::string& mode : modes) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Run(mode, "People=Live\nOne=Live\nPets=Live\n"), 0) << err_;  // a warning: the status does not change
    const std::vector<std::string> people = TableLines("People");
    ASSERT_FALSE(people.empty());
    EXPECT_EQ(people.back(), "Data file PEOPLE.DBM ends after 5 of 9 records.");
    const std::vector<std::string> one = TableLines("One");
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.back(), "Data file ONE.DBM ends after 0 of 1 record.");
    for (const std::string& line : TableLines("Pets")) EXPECT_EQ(line.find("Data file"), std::string::npos) << line;
  }
}

TEST_F(WarningsTest, AWholeDataFileAddsNoLogLine) {
  WriteForms(ShortForms());
  ASSERT_EQ(Run("", "Pets=Live\n"), 0);
  EXPECT_EQ(LogTail(), std::vector<std::string>{"Exporting Table: Pets=Live"});
  EXPECT_EQ(err_, "");
}

// Born (text date), At (time), Ratio (floating), Name: record 1 holds real
// values, the others dates of no real day, a date whose year cannot be read, a
// time past 23:59:59 and numbers that are not finite.
FormSpec OddForm() {
  FormSpec form;
  form.Name = "Odd";
  form.FileName = "ODD.DBM";
  form.RecordLength = 29;
  FieldSpec born = detest::TextField("Born", 1, 6);
  born.Type = 4;
  FieldSpec at = detest::TextField("At", 7, 6);
  at.Type = 5;
  form.Fields = {born, at, detest::NumberField("Ratio", 13, 8, 2, 12), detest::TextField("Name", 21, 8)};
  const double inf = std::numeric_limits<double>::infinity();
  form.Records = {
      Record(29).Text(1, "311299").Text(7, "093005").F64(13, 1.5).Text(21, "Ann"),
      Record(29).Text(1, "310299").Text(7, "250000").F64(13, std::nan("")).Text(21, "Bob"),
      Record(29).Text(1, "1506 5").Text(7, "093005").F64(13, inf).Text(21, "Cy"),
      Record(29).Text(1, "3112AB").Text(7, "235959").F64(13, 2.0).Text(21, "Di"),
  };
  return form;
}

TEST_F(WarningsTest, LosslessTextKeepsValuesThatAreNoValueOfTheirKindAsStoredAndCountsThem) {
  WriteForms({OddForm()});
  const struct {
    const char* Keys;
    long long Kept;  // 0: no log line, no warning
    std::vector<std::string> LineStarts;  // the record lines start so
    const char* Fields;  // the warnings by field after the table's
  } cases[] = {
      // With ISO dates a date of no real day is its six stored characters, never a made-up ISO date.
      {"Dates=ISO\nEncoding=UTF-8\nQuoting=RFC4180\n", 6,
       {"1999-12-31,09:30:05,", "310299,25:00:00,", "1506 5,09:30:05,", "3112AB,23:59:59,"},
       "Warning: Odd.Born: 3 impossible dates kept as stored\nWarning: Odd.At: 1 impossible time kept as stored\n"
       "Warning: Odd.Ratio: 2 numbers that do not fit kept as stored\n"},
      // Without them the dates are written as the original writes them, "Error" included (not counted).
      {"Encoding=UTF-8\n", 5, {"31/12/1999,09:30:05,", "31/02/1999,25:00:00,", "15/06/20 5,09:30:05,", "Error,23:59:59,"},
       "Warning: Odd.Born: 2 impossible dates kept as stored\nWarning: Odd.At: 1 impossible time kept as stored\n"
       "Warning: Odd.Ratio: 2 numbers that do not fit kept as stored\n"},
      // The original output says nothing new.
      {"", 0, {"31/12/1999,09:30:05,", "31/02/1999,25:00:00,", "15/06/20 5,09:30:05,", "Error,23:59:59,"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Keys);
    ASSERT_EQ(Run(c.Keys, "Odd=Live\n"), 0) << err_;
    std::istringstream file(Output("Odd.csv"));
    std::string line;
    std::getline(file, line);  // the heading
    for (const std::string& start : c.LineStarts) {
      ASSERT_TRUE(std::getline(file, line));
      EXPECT_EQ(line.rfind(start, 0), 0u) << line;
    }
    const std::vector<std::string> odd = TableLines("Odd");
    if (c.Kept == 0) {
      EXPECT_EQ(odd, std::vector<std::string>{"Exporting Table: Odd=Live"});
      EXPECT_EQ(err_, "");
    } else {
      EXPECT_EQ(odd, (std::vector<std::string>{"Exporting Table: Odd=Live",
                                               "Values kept as stored: " + std::to_string(c.Kept)}));
      EXPECT_EQ(err_, "Warning: Odd: " + std::to_string(c.Kept) +
                          " values kept as stored (a date that cannot be read or names no real day, a day count "
                          "outside the years 1 to 9999, a time outside 00:00:00 to 23:59:59, a number that is not "
                          "finite or an 8-byte integer beyond the 64-bit range)\n" + c.Fields);
    }
  }
}

TEST_F(WarningsTest, KeptValuesComeBeforeTheShortDataFileLine) {
  FormSpec odd = OddForm();
  odd.RecordCount = 6;
  WriteForms({odd});
  ASSERT_EQ(Run("Dates=ISO\n", "Odd=Live\n"), 0) << err_;
  EXPECT_EQ(TableLines("Odd"), (std::vector<std::string>{"Exporting Table: Odd=Live", "Values kept as stored: 6",
                                                         "Data file ODD.DBM ends after 4 of 6 records."}));
}

TEST_F(WarningsTest, CountedWordsAgreeWithTheirCount) {
  // `nans` numbers that are not finite: the first five named, the rest counted.
  const struct {
    int Nans;
    const char* More;  // the last warnings: the values not named, then the field's count
  } cases[] = {
      {6, "Warning: Nums: 1 more number left NULL\nWarning: Nums.Ratio: 6 numbers that do not fit set to NULL\n"},
      {7, "Warning: Nums: 2 more numbers left NULL\nWarning: Nums.Ratio: 7 numbers that do not fit set to NULL\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Nans);
    FormSpec nums;
    nums.Name = "Nums";
    nums.FileName = "NUMS.DBM";
    nums.RecordLength = 9;
    nums.Fields = {detest::NumberField("Ratio", 1, 8, 2, 12)};
    for (int i = 0; i < c.Nans; ++i) nums.Records.push_back(Record(9).F64(1, std::nan("")));
    WriteForms({nums});
    ASSERT_EQ(Run("Format=PostgreSQL\n", "Nums=Live\n"), 0) << err_;
    EXPECT_NE(err_.find("record 5, field Ratio"), std::string::npos) << err_;
    EXPECT_EQ(err_.find("record 6, field Ratio"), std::string::npos) << err_;
    EXPECT_EQ(err_.substr(err_.rfind("Warning: Nums: ")), c.More);
    EXPECT_EQ(LogTail().back(), "Values set to NULL: " + std::to_string(c.Nans));
  }
}

TEST_F(WarningsTest, AnSqlFormatWithNothingToIgnoreHasNoIgnoredLine) {
  WriteForms(ShortForms());
  const struct {
    const char* Keys;
    std::vector<std::string> Lines;
  } cases[] = {
      {"Format=PostgreSQL\n", {"Format: PostgreSQL", "Exporting Table: Pets=Live", "Values set to NULL: 0"}},
      {"Format=PostgreSQL\nDelimiter=;\n",
       {"Format: PostgreSQL", "Ignored for PostgreSQL: Delimiter", "Exporting Table: Pets=Live", "Values set to NULL: 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Keys);
    ASSERT_EQ(Run(c.Keys, "Pets=Live\n"), 0) << err_;
    EXPECT_EQ(LogTail(), c.Lines);
  }
}

}  // namespace

// Each field's values that could not be written as their kind are named on
// standard error with their count, in every format, after the table's warnings;
// the log keeps its counts per table. With 40,000 copies of Odd's records the
// form is formatted on several threads, whose counts by field join the writer's.
TEST_F(WarningsTest, EveryFormatNamesEachFieldWithItsCount) {
  const struct {
    const char* Keys;
    int Copies;
    std::vector<std::string> Fields;  // the warnings by field, in order
  } cases[] = {
      {"Dates=ISO\n", 1,
       {"Odd.Born: 3 impossible dates kept as stored", "Odd.At: 1 impossible time kept as stored",
        "Odd.Ratio: 2 numbers that do not fit kept as stored"}},
      {"Dates=ISO\n", 40000,
       {"Odd.Born: 120000 impossible dates kept as stored", "Odd.At: 40000 impossible times kept as stored",
        "Odd.Ratio: 80000 numbers that do not fit kept as stored"}},
      {"Format=SQLite\n", 1,
       {"Odd.Born: 3 impossible dates set to NULL", "Odd.At: 1 impossible time set to NULL",
        "Odd.Ratio: 2 numbers that do not fit set to NULL"}},
      {"Format=SQLite\n", 40000,
       {"Odd.Born: 120000 impossible dates set to NULL", "Odd.At: 40000 impossible times set to NULL",
        "Odd.Ratio: 80000 numbers that do not fit set to NULL"}},
      {"Format=PostgreSQL\n", 1,
       {"Odd.Born: 3 impossible dates set to NULL", "Odd.At: 1 impossible time set to NULL",
        "Odd.Ratio: 2 numbers that do not fit set to NULL"}},
      {"Format=XLSX\n", 1,
       {"Odd.Born: 3 impossible dates kept as text", "Odd.At: 1 impossible time kept as text",
        "Odd.Ratio: 2 numbers that do not fit kept as text"}},
  };
  struct ThreadsGuard {  // VELDRUNE_THREADS=2 for the test, also when an assertion ends it
    ThreadsGuard() { setenv("VELDRUNE_THREADS", "2", 1); }
    ~ThreadsGuard() { unsetenv("VELDRUNE_THREADS"); }
  } threads;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Keys) + std::to_string(c.Copies));
    FormSpec odd = OddForm();
    const std::vector<Record> one = odd.Records;
    for (int i = 1; i < c.Copies; ++i) odd.Records.insert(odd.Records.end(), one.begin(), one.end());
    WriteForms({odd});
    ASSERT_EQ(Run(c.Keys, "Odd=Live\n"), 0) << err_;
    std::vector<std::string> fields;
    std::istringstream err(err_);
    for (std::string line; std::getline(err, line);) {
      if (line.rfind("Warning: Odd.", 0) == 0) fields.push_back(line.substr(9));
    }
    EXPECT_EQ(fields, c.Fields) << err_;
    // The warnings by field come last, and the log says nothing of them.
    EXPECT_EQ(err_.substr(err_.size() - c.Fields.back().size() - 1), c.Fields.back() + "\n");
    for (const std::string& line : LogTail()) EXPECT_EQ(line.find("Odd."), std::string::npos) << line;
  }
}
