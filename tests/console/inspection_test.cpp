// Tests of the console's commands for people and programs: --list, --schema,
// --make-script, --json, --code-page and the Unix-style --help, run in-process
// on databases made by the writer and on the bundled samples; none of them
// may touch the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "console/commandline.h"
#include "console/exitstatus.h"
#include "consolefixture.h"
#include "dewriter.h"
#include "common/environment.h"
#include "console/terminal.h"

namespace {

namespace fs = std::filesystem;

// In every test of the console program the streams are no terminals, even when
// the tests are run from one; a test that wants one sets its own hook.
bool NeverATerminal(TStandardStream) { return false; }
// Registered through kNoTerminals below, so gtest runs its SetUp once before the first test;
// InspectionTest::TearDown puts the same hook back after tests that change it.
class NoTerminals : public testing::Environment {
 public:
  void SetUp() override { SetTerminalHook(NeverATerminal); }
};
// AddGlobalTestEnvironment takes ownership of the environment; the constant is only there so the
// registration runs during static initialisation, which is why it is marked [[maybe_unused]].
[[maybe_unused]] testing::Environment* const kNoTerminals = testing::AddGlobalTestEnvironment(new NoTerminals);
using detest::DatabaseSpec;
using detest::FieldSpec;
using detest::FormSpec;
using detest::Record;
using nlohmann::json;

// Builds a FieldSpec. A zero length means the shown length equals the stored size: Field("Name",
// 1, 1, 10) gets Length 10, while Field("Age", 3, 11, 4, 6) keeps 6.
FieldSpec Field(const std::string& name, uint8_t type, uint16_t offset, uint8_t size, uint8_t length = 0,
                uint8_t subType = 0, uint8_t digits = 0, uint8_t attributes = 0) {
  FieldSpec f;
  f.Name = name;
  f.Type = type;
  f.Offset = offset;
  f.StoredSize = size;
  f.Length = length ? length : size;
  f.SubType = subType;
  f.IntegerDigits = digits;
  f.Attributes = attributes;
  return f;
}

// People: Name (text) and Age (integer); Ann has no age, Cy is deleted.
FormSpec PeopleForm() {
  FormSpec form;
  form.Name = "People";
  form.FileName = "PEOPLE.DBM";
  // Fifteen bytes is enough for the 10-byte Name at offset 1 and the 4-byte Age at offset 11,
  // since 11 + 4 = 15.
  form.RecordLength = 15;
  form.Fields = {Field("Name", 1, 1, 10), Field("Age", 3, 11, 4, 6)};
  // Ann's age is stored as a null number, and the script export later writes it as 0. The true
  // argument marks Cy's record deleted, which gives the listing 2 live records and 1 deleted.
  form.Records = {Record(15).Text(1, "Ann").NullNumber(11, 4), Record(15).Text(1, "Bob").I32(11, 42),
                  Record(15, true).Text(1, "Cy").I32(11, 7)};
  return form;
}

FormSpec OrdersForm() {
  FormSpec form;
  form.Name = "Orders";
  form.FileName = "ORDERS.DBM";
  // Nine bytes hold the 8-byte Item at offset 1.
  form.RecordLength = 9;
  form.Fields = {Field("Item", 1, 1, 8)};
  form.Records = {Record(9).Text(1, "Pen"), Record(9).Text(1, "Ink")};
  return form;
}

// "Sales", DataEase 5.x, with the Configuration system form.
DatabaseSpec SalesDatabase() {
  DatabaseSpec db;
  db.Title = "Sales";
  db.Forms = {PeopleForm(), OrdersForm()};
  // Adds the Configuration system form, which listings show with one live record, no field count
  // and no definition file.
  db.WithConfiguration = true;
  return db;
}

// "Old Ledger", DataEase 4.x, beside Sales in one folder.
DatabaseSpec LedgerDatabase() {
  DatabaseSpec db;
  // Listed as release 4.x, with "version": 3 in the JSON output.
  db.VersionByte = 3;
  db.Title = "Old Ledger";
  // A dictionary name of its own lets the ledger sit in the same folder as Sales' RDRRAAAA.DBM.
  db.DictionaryFile = "RDRRBAAA.DBM";
  FormSpec accounts;
  accounts.Name = "Accounts";
  accounts.FileName = "ACCOUNTS.DBM";
  accounts.RecordLength = 10;
  accounts.Fields = {Field("Account", 1, 1, 8)};
  accounts.Records = {Record(10).Text(1, "A-1"), Record(10, true).Text(1, "A-2"), Record(10, true).Text(1, "A-3")};
  db.Forms = {accounts};
  return db;
}

// One form with a field of every kind the export knows, a key and a hidden field.
DatabaseSpec KindsDatabase() {
  DatabaseSpec db;
  db.Title = "Kinds";
  FormSpec form;
  form.Name = "Kinds";
  form.FileName = "KINDS.DBM";
  form.RecordLength = 60;
  // A choice field (type 8) of one byte. Its second choice holds a comma, so the text schema's ",
  // " separators are ambiguous and the JSON test checks the exact list.
  FieldSpec choice = Field("Status", 8, 40, 1);
  choice.Choices = {"Open", "Shut, for now"};
  // The schema expects this order and these kinds: Ref (offset 0, attribute 0x08) comes first and
  // is marked key. Secret (0x80) comes last, hidden, with no number. Subtypes 1 and 2 of type 3
  // are shown as fixed point and floating. Type 4 is shown as date (text), or as date (day count)
  // with subtype 1. The 3-byte Odd is shown as not decoded.
  form.Fields = {Field("Title", 1, 1, 10),
                 Field("Small", 3, 11, 1, 3),
                 Field("Count", 3, 12, 2, 5),
                 Field("Big No", 3, 14, 4, 9),
                 Field("Huge", 3, 18, 8, 12),
                 Field("Price", 3, 26, 8, 10, 1, 7),
                 Field("Weight", 3, 34, 4, 12, 2),
                 choice,
                 Field("Date", 4, 41, 6, 8),
                 Field("Due", 4, 47, 4, 10, 1),
                 Field("At", 5, 51, 6, 8),
                 Field("Odd", 3, 57, 3, 4),
                 Field("Ref", 1, 0, 1, 1, 0, 0, 0x08),
                 Field("Secret", 1, 1, 2, 2, 0, 0, 0x80)};
  // One 60-byte record; the tests of this database read only the form's definition.
  form.Records = {Record(60)};
  db.Forms = {form};
  return db;
}

// Expected output of --list FOLDER NAME for SalesDatabase, with {db} filled in by Folders. Forms
// come in name order. The system form shows '-' for fields and definition file, and its note goes
// in the Notes column.
const char* const kSalesForms =
    "Database: Sales (5.x, {db}RDRRAAAA.DBM)\n"
    "\n"
    "Form           Live  Deleted  Fields  Data file     Definition file  Notes\n"
    "Configuration     1        0       -  CONFIGUR.DBM  -                system form; its definition lies in the "
    "DataEase program folder\n"
    "Orders            2        0       1  ORDERS.DBM    ORDERS.tdf\n"
    "People            2        1       2  PEOPLE.DBM    PEOPLE.tdf\n";

// Builds on ConsoleFixture, which gives the folders, the log path, root_, RunArgs and the captured
// out_, err_ and unread_. Each test starts with a one-line log, so it can check afterwards that
// the log was not touched.
class InspectionTest : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    // An earlier run's log, which no command here may touch.
    detest::WriteFile(LogPath(), "earlier log\n");
  }
  void TearDown() override {
    // Puts the no-terminal hook back, so a test that switched it and ended early leaves no
    // terminal behind for the next test.
    SetTerminalHook(NeverATerminal);
    ConsoleFixture::TearDown();
  }

  // Runs the console with `args`; standard input holds a line that no command may read.
  int Run(const std::vector<std::string>& args) {
    // The first element is the program name the console sees as argument zero; the caller's
    // arguments follow it.
    std::vector<std::string> all = {"Veldrune2009CL"};
    all.insert(all.end(), args.begin(), args.end());
    const int status = RunArgs(all, "Veldrune2009CL", "not for us\n");
    // unread_ is what the console left of standard input. If it changed, some command read input
    // it should not have read.
    EXPECT_EQ(unread_, "not for us\n") << "standard input was read";
    return status;
  }

  // `text` with {db} and {out} standing for the two folders.
  std::string Folders(std::string text) const {
    // Every occurrence of each placeholder is replaced. For example, "Error: no DataEase database
    // in {db}\n" gets the database folder path, which ends with a separator, as "{db}RDRRAAAA.DBM"
    // relies on.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{db}", DbFolder()}, {"{out}", OutFolder()}})
      for (size_t p; (p = text.find(key)) != std::string::npos;) text.replace(p, key.size(), value);
    return text;
  }
};

// ---- --list FOLDER ---------------------------------------------------------------------

TEST_F(InspectionTest, ListFolderShowsEveryDatabaseAndTheDamagedOneBesideThem) {
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  DatabaseSpec ledger = LedgerDatabase();
  // The ledger gets a configuration file name of its own, apart from Sales' CONFIGUR.DBM.
  ledger.ConfigurationFile = "CONFIGUB.DBM";
  detest::WriteDatabase(DbFolder(), ledger);
  // A dictionary cut short inside its header.
  detest::WriteFile(DbFolder() + "RDRRCAAA.DBM", detest::DictionaryBytes(SalesDatabase()).substr(0, 20));

  // A damaged dictionary beside sound ones still ends with kExitDone. It is reported twice: once
  // as a warning on the error stream and once as a table row.
  EXPECT_EQ(Run({"--list", DbFolder()}), kExitDone);
  const std::string problem = DbFolder() + "RDRRCAAA.DBM: ";
  ASSERT_NE(err_.find(problem), std::string::npos) << err_;
  // The reason is the reader's text after the path, up to the first newline of err_. The test only
  // asks that it be non-empty, then expects the same text in the table row, the warning and the
  // JSON.
  const std::string reason = err_.substr(err_.find(problem) + problem.size(), err_.find('\n') - err_.find(problem) - problem.size());
  EXPECT_FALSE(reason.empty());
  // Columns are padded to their widest entry: Database is as wide as "Old Ledger". The Problem
  // column appears here only because one row is damaged; the UTF-8 test below has none. Rows come
  // in dictionary file name order.
  EXPECT_EQ(out_, "Release  Database    Dictionary    Problem\n"
                  "5.x      Sales       RDRRAAAA.DBM\n"
                  "4.x      Old Ledger  RDRRBAAA.DBM\n"
                  "damaged              RDRRCAAA.DBM  " + problem + reason + "\n");
  EXPECT_EQ(err_, "Warning: the dictionary RDRRCAAA.DBM is damaged: " + problem + reason + "\n");

  EXPECT_EQ(Run({"--list", DbFolder(), "--json"}), kExitDone);
  // Both sides are parsed, so key order and whitespace don't matter. The damaged entry has a null
  // name and a problem, but no release, version or codePage.
  EXPECT_EQ(json::parse(out_), json::parse(R"({"folder": ")" + DbFolder() + R"(", "databases": [
      {"dictionary": "RDRRAAAA.DBM", "damaged": false, "release": "5.x", "version": 5, "name": "Sales", "codePage": 437},
      {"dictionary": "RDRRBAAA.DBM", "damaged": false, "release": "4.x", "version": 3, "name": "Old Ledger", "codePage": 437},
      {"dictionary": "RDRRCAAA.DBM", "damaged": true, "name": null, "problem": ")" + problem + reason + R"("}]})"));
  EXPECT_EQ(detest::ReadFile(LogPath()), "earlier log\n");
}

TEST_F(InspectionTest, ListFolderReleasesAndNamesInUtf8) {
  DatabaseSpec dfw = SalesDatabase();
  // This marker makes the listing show the release as DfW.
  dfw.DfWMarker = true;
  dfw.Title = "Caf\xE9";
  dfw.WithConfiguration = false;
  detest::WriteDatabase(DbFolder(), dfw);
  DatabaseSpec seven;
  // A version byte with no release name is listed as the bare number 7.
  seven.VersionByte = 7;
  seven.Title = "Seven";
  seven.DictionaryFile = "RDRR7AAA.DBM";
  detest::WriteDatabase(DbFolder(), seven);

  // The title is printed in UTF-8, and padding counts characters, not bytes. The two-byte é counts
  // as one, so "Café" gets six spaces to fill the 10-column Database field, as "Seven" gets five.
  EXPECT_EQ(Run({"--list", DbFolder()}), kExitDone);
  EXPECT_EQ(out_, "Release  Database  Dictionary\n"
                  "7        Seven     RDRR7AAA.DBM\n"
                  "DfW      Caf\xC3\xA9      RDRRAAAA.DBM\n");
  // Options may come before the command. --code-page 850 replaces the database's own code page for
  // decoding names, and the JSON reports 850.
  EXPECT_EQ(Run({"--json", "--list", DbFolder(), "--code-page", "850"}), kExitDone);
  const json doc = json::parse(out_);
  // The same byte read in code page 850 is a capital U with an acute accent.
  EXPECT_EQ(doc["databases"][1]["name"], "Caf\xC3\x9A");
  EXPECT_EQ(doc["databases"][1]["codePage"], 850);
  EXPECT_NE(out_.find("Caf\\u00da"), std::string::npos) << out_;
}

TEST_F(InspectionTest, ListFolderWithoutASoundDatabaseIsBadInput) {
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Files;
    std::string Err;
  };
  // The damaged-dictionary case gives no exact text to compare. Its err_ is checked only for the
  // "no DataEase database" phrase below.
  const Case cases[] = {
      {"empty folder", {}, "Error: no DataEase database in {db}\n"},
      {"only a damaged dictionary", {{"RDRRAAAA.DBM", "xx"}}, ""},
      {"only files that do not match", {{"RDRRAAA.DBM", "xx"}, {"RDRRXXAAA.DBM", "xx"}}, "Error: no DataEase database in {db}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The folder is emptied and made again, so each case sees only its own files.
    fs::remove_all(DbFolder());
    fs::create_directories(DbFolder());
    for (const auto& [name, bytes] : c.Files) detest::WriteFile(DbFolder() + name, bytes);
    // With no sound database, --list ends with kExitIncomplete even when a damaged dictionary is
    // present. That differs from the first test, where a damaged one beside sound ones still ends
    // done.
    EXPECT_EQ(Run({"--list", DbFolder()}), kExitIncomplete);
    if (!c.Err.empty()) EXPECT_EQ(err_, Folders(c.Err));
    // Covers the empty folder and the damaged-dictionary case; for the latter this is the only
    // check of err_.
    if (c.Files.empty() || c.Err.empty()) {
      EXPECT_NE(err_.find("no DataEase database"), std::string::npos) << err_;
    }
  }
  EXPECT_EQ(detest::ReadFile(LogPath()), "earlier log\n");
}

TEST_F(InspectionTest, DictionaryBrokenAfterItsHeaderIsListedByNameAndStopsACommandForIt) {
  DatabaseSpec broken = SalesDatabase();
  broken.WithConfiguration = false;
  broken.DictRecordCount = 9;  // seven form records more than the file holds
  detest::WriteDatabase(DbFolder(), broken);
  DatabaseSpec ledger = LedgerDatabase();
  detest::WriteDatabase(DbFolder(), ledger);

  // Because its header could be read, the damaged Sales keeps its title in the row and is listed
  // first, ahead of the sound ledger.
  EXPECT_EQ(Run({"--list", DbFolder()}), kExitDone);
  const std::string lead = "Warning: the dictionary RDRRAAAA.DBM is damaged: ";
  // rfind(lead, 0) returns 0 only when err_ starts with lead; the same idiom checks prefixes
  // throughout.
  ASSERT_EQ(err_.rfind(lead, 0), 0u) << err_;
  const std::string problem = err_.substr(lead.size(), err_.find('\n') - lead.size());
  // The problem text starts with the dictionary's full path.
  EXPECT_EQ(problem.rfind(DbFolder() + "RDRRAAAA.DBM: ", 0), 0u) << err_;
  EXPECT_EQ(out_, "Release  Database    Dictionary    Problem\n"
                  "damaged  Sales       RDRRAAAA.DBM  " + problem + "\n"
                  "4.x      Old Ledger  RDRRBAAA.DBM\n");
  EXPECT_EQ(Run({"--list", DbFolder(), "--json"}), kExitDone);
  // Unlike a dictionary cut inside its header, this entry keeps its name. Because the whole object
  // is compared, it must have no release, version or codePage keys.
  EXPECT_EQ(json::parse(out_)["databases"][0],
            json::parse(R"({"dictionary": "RDRRAAAA.DBM", "damaged": true, "name": "Sales", "problem": ")" + problem +
                        R"("})"));

  // Naming the damaged database makes each of the three commands end with kExitError, print
  // nothing on standard output, and give the lower-case name as typed.
  for (const char* command : {"--list", "--schema", "--make-script"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Run({command, DbFolder(), "sales"}), kExitError);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "Error: the dictionary of the database sales is damaged: " + problem + "\n");
  }
  // Another database of the folder is found past it.
  EXPECT_EQ(Run({"--list", DbFolder(), "Old Ledger"}), kExitDone);
  EXPECT_EQ(detest::ReadFile(LogPath()), "earlier log\n");
}

// ---- --list FOLDER NAME -------------------------------------------------------------------

TEST_F(InspectionTest, ListFormsCountsLiveAndDeletedRecords) {
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  EXPECT_EQ(Run({"--list", DbFolder(), "sales"}), kExitDone);
  EXPECT_EQ(out_, Folders(kSalesForms));
  EXPECT_EQ(err_, "");

  // Database names match without case: "sales" above and "SALES" here.
  EXPECT_EQ(Run({"--list", DbFolder(), "SALES", "--json"}), kExitDone);
  // recordCount is live plus deleted, e.g. People 2 + 1 = 3. The system form has null fields and
  // definitionFile, and its note appears as a problems entry instead of the table's "system form;
  // " text.
  EXPECT_EQ(json::parse(out_), json::parse(Folders(R"({
      "folder": "{db}",
      "database": {"name": "Sales", "release": "5.x", "version": 5, "dictionary": "RDRRAAAA.DBM", "codePage": 437},
      "forms": [
        {"name": "Configuration", "system": true, "live": 1, "deleted": 0, "recordCount": 1, "fields": null,
         "dataFile": "CONFIGUR.DBM", "definitionFile": null,
         "problems": ["its definition lies in the DataEase program folder"]},
        {"name": "Orders", "system": false, "live": 2, "deleted": 0, "recordCount": 2, "fields": 1,
         "dataFile": "ORDERS.DBM", "definitionFile": "ORDERS.tdf", "problems": []},
        {"name": "People", "system": false, "live": 2, "deleted": 1, "recordCount": 3, "fields": 2,
         "dataFile": "PEOPLE.DBM", "definitionFile": "PEOPLE.tdf", "problems": []}]})")));
  EXPECT_EQ(detest::ReadFile(LogPath()), "earlier log\n");
}

TEST_F(InspectionTest, ListFormsOfDamagedCopiesNamesWhatAndWhere) {
  DatabaseSpec db = SalesDatabase();
  db.WithConfiguration = false;
  db.Forms[0].RecordCount = 5;  // the dictionary promises two records more than the file holds
  db.Forms[1].DefinitionFile = "ELSEWHERE.tdf";  // the definition the reader wants is missing
  detest::WriteDatabase(DbFolder(), db);

  // Both damaged forms stay in the table, and the run ends with kExitIncomplete.
  EXPECT_EQ(Run({"--list", DbFolder(), "Sales"}), kExitIncomplete);
  const std::string missing = err_.substr(0, err_.find('\n'));
  // The Fields column shows '-' because Orders' definition could not be read. Without
  // CONFIGUR.DBM, the Data file column is as wide as "ORDERS.DBM" plus two spaces.
  EXPECT_EQ(out_, Folders("Database: Sales (5.x, {db}RDRRAAAA.DBM)\n"
                          "\n"
                          "Form    Live  Deleted  Fields  Data file   Definition file  Notes\n"
                          "Orders     2        0       -  ORDERS.DBM  ORDERS.tdf       ") +
                      missing.substr(std::string("Error: form Orders: ").size()) + "\n" +
                      Folders("People     2        1       2  PEOPLE.DBM  PEOPLE.tdf       {db}PEOPLE.DBM: the data "
                              "file ends after 3 of the 5 records the dictionary gives\n"));
  EXPECT_EQ(missing.rfind("Error: form Orders: " + DbFolder() + "ORDERS.tdf", 0), 0u) << err_;
  // Each damaged form gives one error line, in form order, so Orders comes before People.
  EXPECT_EQ(err_, missing + "\n" +
                      Folders("Error: form People: {db}PEOPLE.DBM: the data file ends after 3 of the 5 records the "
                              "dictionary gives\n"));
}

TEST_F(InspectionTest, AShortDataFileOfOneRecordIsCountedInTheSingular) {
  DatabaseSpec db = SalesDatabase();
  db.Forms[0].RecordCount = 1;  // the dictionary promises one record, the file holds none
  db.Forms[0].Records.clear();
  detest::WriteDatabase(DbFolder(), db);
  EXPECT_EQ(Run({"--list", DbFolder(), "Sales"}), kExitIncomplete);
  // With a count of one the message says "record", not the "records" used for 5 above.
  EXPECT_NE(err_.find(": the data file ends after 0 of the 1 record the dictionary gives\n"), std::string::npos)
      << err_;
}

// ---- --schema -------------------------------------------------------------------------------

TEST_F(InspectionTest, SchemaShowsFieldsInColumnOrder) {
  detest::WriteDatabase(DbFolder(), KindsDatabase());
  EXPECT_EQ(Run({"--schema", DbFolder(), "Kinds"}), kExitDone);
  // Rows are numbered in column order, right-aligned in two places because there are 13 columns;
  // the hidden Secret gets '-'. Where the heading differs from the field name it is shown by the
  // heading: Big_No and DATE_.
  EXPECT_EQ(out_,
            "Form: Kinds\n"
            " #  Heading  Kind              Size  Length  Digits  Decimals  Marks   Choices\n"
            " 1  Ref      text                 1       1                    key\n"
            " 2  Title    text                10      10\n"
            " 3  Small    integer              1       3       0\n"
            " 4  Count    integer              2       5       0\n"
            " 5  Big_No   integer              4       9       0\n"
            " 6  Huge     integer              8      12       0\n"
            " 7  Price    fixed point          8      10       7         2\n"
            " 8  Weight   floating             4      12       0\n"
            " 9  Status   choice               1       1                            Open, Shut, for now\n"
            "10  DATE_    date (text)          6       8\n"
            "11  Due      date (day count)     4      10\n"
            "12  At       time                 6       8\n"
            "13  Odd      not decoded          3       4       0\n"
            " -  Secret   text                 2       2                    hidden\n");
  EXPECT_EQ(err_, "");

  // A form named three times, once in lower case, is expected twice in identical entries.
  EXPECT_EQ(Run({"--schema", DbFolder(), "Kinds", "Kinds", "kinds", "--json"}), kExitDone);
  const json doc = json::parse(out_);
  ASSERT_EQ(doc["forms"].size(), 2u);
  EXPECT_EQ(doc["forms"][0], doc["forms"][1]);
  const json& fields = doc["forms"][0]["fields"];
  // Fourteen entries: the JSON keeps the hidden field, which the text table lists without a
  // number.
  ASSERT_EQ(fields.size(), 14u);
  // Price, in column 7. The JSON adds the byte offset and the field name beside the heading, and
  // gives empty choices as [] rather than null.
  EXPECT_EQ(fields[6], json::parse(R"({"column": 7, "heading": "Price", "fieldName": "Price", "kind": "fixed point",
      "offset": 26, "size": 8, "length": 10, "digits": 7, "decimals": 2, "key": false, "hidden": false,
      "choices": []})"));
  EXPECT_EQ(fields[8]["choices"], json::parse(R"(["Open", "Shut, for now"])"));
  EXPECT_EQ(fields[9]["heading"], "DATE_");
  EXPECT_EQ(fields[9]["fieldName"], "Date");
  // Secret, the last entry, has a null column, matching its '-' in the text table.
  EXPECT_EQ(fields[13]["column"], nullptr);
  EXPECT_EQ(fields[13]["hidden"], true);
  // fields[0] is Ref, so the JSON uses the same column order as the text table.
  EXPECT_EQ(fields[0]["key"], true);
  std::vector<std::string> kinds;
  for (const json& f : fields) kinds.push_back(f["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"text", "text", "integer", "integer", "integer", "integer",
                                             "fixed point", "floating", "choice", "date (text)", "date (day count)",
                                             "time", "not decoded", "text"}));
  EXPECT_EQ(detest::ReadFile(LogPath()), "earlier log\n");
}

TEST_F(InspectionTest, SchemaOfEveryFormNotesSystemFormsDefinedElsewhere) {
  detest::WriteDatabase(DbFolder(), SalesDatabase());
  // Naming only the database shows every form in name order, separated by blank lines. The system
  // form gets a note instead of a table, and each table is padded on its own: Orders' Kind column
  // fits "text", People's fits "integer".
  EXPECT_EQ(Run({"--schema", DbFolder(), "Sales"}), kExitDone);
  EXPECT_EQ(out_,
            "Form: Configuration\n"
            "(system form: its definition lies in the DataEase program folder)\n"
            "\n"
            "Form: Orders\n"
            "#  Heading  Kind  Size  Length  Digits  Decimals  Marks  Choices\n"
            "1  Item     text     8       8\n"
            "\n"
            "Form: People\n"
            "#  Heading  Kind     Size  Length  Digits  Decimals  Marks  Choices\n"
            "1  Name     text       10      10\n"
            "2  Age      integer     4       6       0\n");
}

// ---- The bundled samples and damaged copies of them -------------------------------------------

TEST_F(InspectionTest, SampleDatabasesAndADamagedCopy) {
  // The macro names the bundled sample folder; like DbFolder, it ends with a separator, as sample
  // + "RDRRAAAA.DBM" shows.
  const std::string sample = VELDRUNE_SAMPLE_FOLDER;
  EXPECT_EQ(Run({"--list", sample}), kExitDone);
  EXPECT_EQ(out_, "Release  Database          Dictionary\n"
                  "5.x      Harbour Supplies  RDRRAAAA.DBM\n"
                  "4.x      Old Ledger        RDRRBAAA.DBM\n");
  // A database name in capitals still matches "Harbour Supplies".
  EXPECT_EQ(Run({"--list", sample, "HARBOUR SUPPLIES"}), kExitDone);
  const std::string harbourForms =
      "Form            Live  Deleted  Fields  Data file     Definition file  Notes\n"
      "Configuration      1        0       -  CONFIGUR.DBM  -                system form; its definition lies in the "
      "DataEase program folder\n"
      "Customers          6        1       8  CUSTOMER.DBM  CUSTOMER.tdf\n"
      "Orders             4        1      12  ORDERS.DBM    ORDERS.tdf\n"
      "Products/Parts     3        0       4  PRODUCTS.DBM  PRODUCTS.tdf\n";
  EXPECT_EQ(out_, "Database: Harbour Supplies (5.x, " + sample + "RDRRAAAA.DBM)\n\n" + harbourForms);
  // Form and database names given to --schema match without case.
  EXPECT_EQ(Run({"--schema", sample, "old ledger", "Accounts"}), kExitDone);
  EXPECT_EQ(out_, "Form: Accounts\n"
                  "#  Heading    Kind         Size  Length  Digits  Decimals  Marks  Choices\n"
                  "1  Account    text            8       8\n"
                  "2  Holder     text           24      24\n"
                  "3  Opened     date (text)     6       8\n"
                  "4  Balance    integer         4       6       0\n"
                  "5  Call_Time  time            6       8\n"
                  "6  Kind       choice          1       1                           Cash, Credit\n");

  // A copy with Customers' definition cut short and Orders' data file cut inside its third record.
  for (const auto& entry : fs::directory_iterator(sample)) fs::copy(entry.path(), DbFolder() + entry.path().filename().string());
  const std::string definition = DbFolder() + "CUSTOMER.tdf";
  // Keeps only the first 12 bytes of Customers' definition; the listing then reports 0 fields.
  detest::WriteFile(definition, detest::ReadFile(definition).substr(0, 12));
  const std::string data = DbFolder() + "ORDERS.DBM";
  const std::string orders = detest::ReadFile(data);
  // Keeps half the file, rounded down: n * 5 / 2 / 5 equals n / 2 in integer arithmetic, e.g. 1000
  // gives 2500 / 5 = 500.
  detest::WriteFile(data, orders.substr(0, orders.size() * 5 / 2 / 5));
  // The run ends kExitIncomplete while the other forms list as before. Orders now shows 2 live and
  // 0 deleted, the two whole records left of the 5 the dictionary gives.
  EXPECT_EQ(Run({"--list", DbFolder(), "Harbour Supplies"}), kExitIncomplete);
  EXPECT_EQ(out_,
            "Database: Harbour Supplies (5.x, " + DbFolder() + "RDRRAAAA.DBM)\n\n"
            "Form            Live  Deleted  Fields  Data file     Definition file  Notes\n"
            "Configuration      1        0       -  CONFIGUR.DBM  -                system form; its definition lies "
            "in the DataEase program folder\n"
            "Customers          6        1       0  CUSTOMER.DBM  CUSTOMER.tdf     " + definition +
            ": the definition holds no fields\n"
            "Orders             2        0      12  ORDERS.DBM    ORDERS.tdf       " + data +
            ": the data file ends after 2 of the 5 records the dictionary gives\n"
            "Products/Parts     3        0       4  PRODUCTS.DBM  PRODUCTS.tdf\n");
  EXPECT_NE(err_.find("Error: form Customers: " + definition), std::string::npos) << err_;
  EXPECT_NE(err_.find("Error: form Orders: " + data + ": the data file ends after 2 of the 5 records"),
            std::string::npos) << err_;
  // --schema for the damaged form prints nothing and starts its error with the form name and the
  // definition path.
  EXPECT_EQ(Run({"--schema", DbFolder(), "Harbour Supplies", "Customers"}), kExitIncomplete);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_.rfind("Error: the definition of form Customers (" + definition + ")", 0), 0u) << err_;
  EXPECT_EQ(detest::ReadFile(LogPath()), "earlier log\n");
}

// ---- --make-script ------------------------------------------------------------------------------

bool OutputIsTerminal(TStandardStream stream) { return stream == TStandardStream::Output; }

// The record lines of an output file (its lines less the heading).
long long RecordLines(const std::string& path) {
  // Counts CRLF pairs, the line endings the CSV output uses, then subtracts the heading. For
  // example, "\"Item\"\r\n\"Pen\"\r\n\"Ink\"\r\n" gives 3 - 1 = 2.
  const std::string text = detest::ReadFile(path);
  long long lines = 0;
  for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  return lines - 1;
}

// Expected --make-script output for the Harbour Supplies sample, with {sample} and {out} filled
// in. The optional keys are left commented out. Configuration is left out with its reason, and the
// other forms get =Live in name order.
const char* const kHarbourScript =
    "; A script for the DataEase database \"Harbour Supplies\" (5.x, dictionary RDRRAAAA.DBM),\n"
    "; made by Veldrune2009CL --make-script. Run it with: Veldrune2009CL <this file>\n"
    "; (a script named without a folder is looked for beside the program).\n"
    "[Database]\n"
    "Path={sample}\n"
    "Name=Harbour Supplies\n"
    "; CodePage=437\n"
    ";   The code page the database's texts are stored in (437 for DataEase 4.x and 5.x,\n"
    ";   1252 for DataEase for Windows); it counts when the output is converted to UTF-8.\n"
    "\n"
    "[Output]\n"
    "Path={out}\n"
    "Dates=British\n"
    "Delimiter=,\n"
    "FileType=csv\n"
    "Null=~~~\n"
    "NullNumber=0\n"
    "; Optional keys of the newer outputs (remove the \"; \" in front of a key to use it):\n"
    "; Encoding=UTF-8\n"
    ";   Converts texts, choice texts, heading names and file names from the code page\n"
    ";   to UTF-8 (Encoding=UTF-8-BOM also starts each file with a byte order mark).\n"
    ";   The names in this script are then read as UTF-8: make it with --lossless.\n"
    "; Quoting=RFC4180\n"
    ";   Quotes as RFC 4180 says: double quotes inside values doubled; values holding the\n"
    ";   delimiter, a double quote or a line break put in double quotes.\n"
    "; Dates=ISO\n"
    ";   Writes every date as yyyy-mm-dd (in place of the Dates line above).\n"
    "; DeletedColumn=Yes\n"
    ";   With =All or =Deleted, a last column _deleted: 1 for a deleted record, 0 for a live one.\n"
    "; Format=SQLite\n"
    ";   One SQLite database file instead of text files; Format=PostgreSQL writes one psql script,\n"
    ";   Format=XLSX one Excel workbook with a sheet per form.\n"
    "\n"
    "[Tables]\n"
    "; One entry a form: <form name>=Live, All or Deleted.\n"
    "; Configuration: not exported: a system form whose definition lies in the DataEase program folder, "
    "which the console does not use.\n"
    "Customers=Live\n"
    "Orders=Live\n"
    "Products/Parts=Live\n";

TEST_F(InspectionTest, ScriptMadeForTheSamplesRunsUnchangedAndExportsEveryForm) {
  const std::string sample = VELDRUNE_SAMPLE_FOLDER;
  struct Case {
    std::string Name;
    std::vector<std::string> Files;  // the output files, in the order of the script
  };
  // Output file names drop characters a file name cannot hold: Products/Parts becomes
  // ProductsParts.csv.
  const Case cases[] = {{"Harbour Supplies", {"Customers.csv", "Orders.csv", "ProductsParts.csv"}},
                        {"Old Ledger", {"Accounts.csv"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(OutFolder());
    fs::create_directories(OutFolder());
    // The third argument becomes the script's [Output] Path.
    EXPECT_EQ(Run({"--make-script", sample, c.Name, OutFolder()}), kExitDone);
    EXPECT_EQ(err_, "");
    const std::string script = out_;
    if (c.Name == "Harbour Supplies") {
      std::string expected = Folders(kHarbourScript);
      // {sample} is replaced by hand because Folders knows only {db} and {out}; 8 is the length of
      // "{sample}".
      expected.replace(expected.find("{sample}"), 8, sample);
      EXPECT_EQ(script, expected);
    }
    detest::WriteFile(root_.File("made.vdr"), script);
    // The JSON listing gives each form's live count, which the summary lines and files are checked
    // against.
    EXPECT_EQ(Run({"--list", sample, c.Name, "--json"}), kExitDone);
    const json forms = json::parse(out_)["forms"];

    // The run is made to see standard output as a terminal. The summary lines read below are
    // expected only then: the script run in the next test, with no terminal, prints nothing.
    SetTerminalHook(OutputIsTerminal);
    EXPECT_EQ(Run({root_.File("made.vdr")}), kExitDone);
    SetTerminalHook(NeverATerminal);
    EXPECT_EQ(err_, "");
    // One summary line per table: its count is the records in the file and the
    // live records the form holds.
    std::istringstream lines(out_);
    std::string line;
    size_t i = 0;
    for (; std::getline(lines, line); ++i) {
      ASSERT_LT(i, c.Files.size()) << line;
      const std::string file = OutFolder() + c.Files[i];
      const size_t colon = line.find(": ");
      const std::string form = line.substr(0, colon);
      // Stays -1 if no form has the line's name, and then both checks below fail.
      long long live = -1;
      for (const json& f : forms)
        if (f["name"] == form) live = f["live"];
      EXPECT_EQ(line, form + ": " + std::to_string(live) + " records written to " + file);
      // The script exports =Live, so each CSV holds exactly the form's live records.
      EXPECT_EQ(RecordLines(file), live) << file;
    }
    EXPECT_EQ(i, c.Files.size());
  }
  // Unlike the inspection commands, running a script does write the log.
  EXPECT_NE(detest::ReadFile(LogPath()), "earlier log\n");  // the script run wrote its log
}

TEST_F(InspectionTest, ScriptLeavesOutWhatTheConsoleCannotExportAndSaysWhy) {
  DatabaseSpec db = SalesDatabase();
  db.Title = " Sales";  // a blank a script keeps only in quotes
  FormSpec twin = OrdersForm();
  // Differs from Orders only in case, so the script could not tell the two apart.
  twin.Name = "ORDERS";
  twin.FileName = "ORDERS2.DBM";
  FormSpec equals = OrdersForm();
  equals.Name = "A=B";
  equals.FileName = "AEQB.DBM";
  FormSpec slash = OrdersForm();
  slash.Name = "Ord/ers";  // its output file would be Orders.csv again
  slash.FileName = "ORDSL.DBM";
  FormSpec noDefinition = OrdersForm();
  noDefinition.Name = "Lost";
  noDefinition.FileName = "LOST.DBM";
  noDefinition.DefinitionFile = "ELSEWHERE.tdf";
  FormSpec noData = PeopleForm();
  noData.Name = "Gone";
  noData.FileName = "GONE.DBM";
  // No data file is written for Gone.
  noData.WriteDataFile = false;
  FormSpec accent = OrdersForm();
  accent.Name = "Caf\xE9";
  accent.FileName = "CAFE.DBM";
  db.Forms = {PeopleForm(), OrdersForm(), twin, equals, slash, noDefinition, noData, accent};
  detest::WriteDatabase(DbFolder(), db);

  // The name with its leading blank matches " Sales" without case.
  EXPECT_EQ(Run({"--make-script", DbFolder(), " sales", OutFolder()}), kExitDone);
  EXPECT_EQ(err_, "");
  EXPECT_NE(out_.find("\n[Database]\nPath=" + DbFolder() + "\nName=\" Sales\"\n"), std::string::npos) << out_;
  const std::string tables = out_.substr(out_.find("[Tables]\n"));
  // After the path, the reason is expected to carry the system error for a missing file, number 2.
  const std::string cannotOpen = ": Cannot open file (error 2: No such file or directory).\n";
  // Entries are in name order with a-z compared without case. Orders and ORDERS compare equal, so
  // Orders, which comes first in the dictionary, is kept and its twin left out.
  EXPECT_EQ(tables,
            "[Tables]\n"
            "; One entry a form: <form name>=Live, All or Deleted.\n"
            "; A=B: not exported: its name holds '=', which ends a script's table name.\n"
            "Caf\xE9=Live\n"
            "; Configuration: not exported: a system form whose definition lies in the DataEase program folder, "
            "which the console does not use.\n"
            "; Gone: not exported: its data file cannot be read: " + DbFolder() + "GONE.DBM" + cannotOpen +
            "; Lost: not exported: its definition cannot be read: " + DbFolder() + "LOST.tdf" + cannotOpen +
            // '/' sorts before 'r': Ord/ers comes first and takes the output file Orders.csv.
            "Ord/ers=Live\n"
            "; Orders: not exported: its output file would be that of the form Ord/ers.\n"
            "; ORDERS: not exported: an earlier form has the same name (a-z compared without case): the script "
            "would export that one.\n"
            "People=Live\n");

  detest::WriteFile(root_.File("made.vdr"), out_);
  EXPECT_EQ(Run({root_.File("made.vdr")}), kExitDone);
  // Not on a terminal, the script prints no summary, and forms left out by the script produce no
  // error.
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, "");
  // The file name keeps the stored byte, since the script has no Encoding key.
  EXPECT_EQ(detest::ReadFile(OutFolder() + "Caf\xE9.csv"), "\"Item\"\r\n\"Pen\"\r\n\"Ink\"\r\n");
  // Ann's null age is written as 0, and the deleted Cy is left out under =Live.
  EXPECT_EQ(detest::ReadFile(OutFolder() + "People.csv"), "\"Name\",\"Age\"\r\n\"Ann\",0\r\n\"Bob\",42\r\n");
  EXPECT_EQ(detest::ReadFile(OutFolder() + "Orders.csv"), "\"Item\"\r\n\"Pen\"\r\n\"Ink\"\r\n");  // of Ord/ers
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(OutFolder())) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  // Only three files exist: nothing is written for the commented-out forms, so Orders.csv holds
  // only Ord/ers' rows.
  EXPECT_EQ(files, (std::vector<std::string>{"Caf\xE9.csv", "Orders.csv", "People.csv"}));
}

TEST_F(InspectionTest, LosslessScriptSetsTheNewKeysAndWritesNamesInUtf8) {
  DatabaseSpec db;
  db.Title = "Caf\xE9";
  FormSpec accent = OrdersForm();
  accent.Name = "Men\xFA";
  db.Forms = {accent};
  detest::WriteDatabase(DbFolder(), db);
  // The database is named in capitals with the stored byte. --lossless switches to the newer keys,
  // and --code-page 1252 is written as an active CodePage line.
  EXPECT_EQ(Run({"--make-script", DbFolder(), "CAF\xE9", OutFolder() + "new", "--lossless", "--code-page", "1252"}),
            kExitDone);
  // A missing output folder is only a warning, and the printed path gains a trailing slash.
  EXPECT_EQ(err_, "Warning: the output folder " + OutFolder() + "new/ does not exist yet: create it before the run\n");
  // Compared from [Database] on, skipping the header comments. Because Encoding=UTF-8 is set, the
  // Name and form lines are converted from code page 1252 to UTF-8, and the commented-out keys
  // shrink to the Format ones.
  EXPECT_EQ(out_.substr(out_.find("[Database]")),
            Folders("[Database]\n"
                    "Path={db}\n"
                    "Name=Caf\xC3\xA9\n"
                    "CodePage=1252\n"
                    ";   The code page the database's texts are stored in (437 for DataEase 4.x and 5.x,\n"
                    ";   1252 for DataEase for Windows); it counts when the output is converted to UTF-8.\n"
                    "\n"
                    "[Output]\n"
                    "Path={out}new/\n"
                    "Dates=ISO\n"
                    "Delimiter=,\n"
                    "FileType=csv\n"
                    "Null=~~~\n"
                    "NullNumber=Blank\n"
                    "Encoding=UTF-8\n"
                    "Quoting=RFC4180\n"
                    "DeletedColumn=Yes\n"
                    "; The keys above make text that today's tools read without loss: texts converted\n"
                    "; from the code page to UTF-8 (Encoding=UTF-8-BOM also starts each file with a byte\n"
                    "; order mark), values quoted as RFC 4180 says, dates as yyyy-mm-dd, and with =All or\n"
                    "; =Deleted a last column _deleted (1 for a deleted record, 0 for a live one).\n"
                    "; NullNumber=Blank leaves an empty number empty instead of writing 0.\n"
                    "; Format=SQLite\n"
                    ";   One SQLite database file instead of text files; Format=PostgreSQL writes one psql script,\n"
                    ";   Format=XLSX one Excel workbook with a sheet per form.\n"
                    "\n"
                    "[Tables]\n"
                    "; One entry a form: <form name>=Live, All or Deleted.\n"
                    "Men\xC3\xBA=Live\n"));
}

// ---- Names beyond ASCII -----------------------------------------------------------------------

TEST_F(InspectionTest, NamesThatListAndSchemaPrintAreAcceptedBackWithTheStoredOnes) {
  // "Café" and "Résumé" in code page 437 (0x82 is é), the default of a 5.x database.
  DatabaseSpec db;
  db.Title = "Caf\x82";
  FormSpec resume = OrdersForm();
  resume.Name = "R\x82sum\x82";
  db.Forms = {resume};
  detest::WriteDatabase(DbFolder(), db);
  // The UTF-8 forms of the two stored names, as --list and --schema print them.
  const std::string cafe = "Caf\xC3\xA9", resumeUtf8 = "R\xC3\xA9sum\xC3\xA9";

  EXPECT_EQ(Run({"--list", DbFolder()}), kExitDone);
  // The list row shows the UTF-8 title followed by padding.
  EXPECT_NE(out_.find("\n5.x      " + cafe + " "), std::string::npos) << out_;
  EXPECT_EQ(Run({"--schema", DbFolder(), cafe}), kExitDone);
  EXPECT_EQ(out_.rfind("Form: " + resumeUtf8 + "\n", 0), 0u) << out_;

  // Each command takes both names, the UTF-8 ones in any case of a-z.
  for (const std::string& name : {cafe, std::string("CAF\xC3\xA9"), std::string("caf\x82")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Run({"--list", DbFolder(), name}), kExitDone) << err_;
    EXPECT_EQ(out_.rfind("Database: " + cafe + " (5.x, ", 0), 0u) << out_;
    for (const std::string& form : {resumeUtf8, std::string("r\xC3\xA9SUM\xC3\xA9"), std::string("R\x82sum\x82")}) {
      EXPECT_EQ(Run({"--schema", DbFolder(), name, form}), kExitDone) << err_;
      EXPECT_EQ(out_.rfind("Form: " + resumeUtf8 + "\n", 0), 0u) << out_;
    }
    EXPECT_EQ(Run({"--make-script", DbFolder(), name, OutFolder()}), kExitDone) << err_;
    // The script keeps the stored bytes whichever spelling was given, since it has no Encoding
    // key.
    EXPECT_NE(out_.find("\nName=Caf\x82\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("\nR\x82sum\x82=Live\n"), std::string::npos) << out_;
  }

  // A script with Encoding takes the names as --list prints them and as stored;
  // one without keeps to the stored names.
  const struct {
    const char* Name;
    std::string Output, Database, Form;
    int Status;
  } cases[] = {
      {"Encoding, UTF-8 names", "Encoding=UTF-8\n", "caf\xC3\xA9", resumeUtf8, kExitDone},
      {"Encoding, stored names", "Encoding=UTF-8\n", "Caf\x82", "r\x82sum\x82", kExitDone},
      {"no Encoding, stored names", "", "CAF\x82", "R\x82sum\x82", kExitDone},
      {"no Encoding, UTF-8 database name", "", cafe, "R\x82sum\x82", kExitIncomplete},
      {"no Encoding, UTF-8 form name", "", "Caf\x82", resumeUtf8, kExitIncomplete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(OutFolder());
    fs::create_directories(OutFolder());
    // A minimal script: one database, one output folder, the optional Encoding line and one table.
    detest::WriteFile(root_.File("run.vdr"), "[Database]\nPath=" + DbFolder() + "\nName=" + c.Database +
                                                 "\n[Output]\nPath=" + OutFolder() + "\n" + c.Output +
                                                 "[Tables]\n" + c.Form + "=Live\n");
    EXPECT_EQ(Run({root_.File("run.vdr")}), c.Status) << err_;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(OutFolder())) files.push_back(entry.path().filename().string());
    if (c.Status != kExitDone) continue;
    // The output is named by the form's name as the output writes its texts.
    EXPECT_EQ(files, std::vector<std::string>{(c.Output.empty() ? std::string("R\x82sum\x82") : resumeUtf8) + ".csv"});
  }
}

// ---- Bad input --------------------------------------------------------------------------------

TEST_F(InspectionTest, BadInputIsNamedAndEndsWithStatusTwo) {
  DatabaseSpec db = SalesDatabase();
  db.WithConfiguration = false;
  detest::WriteDatabase(DbFolder(), db);
  // People's definition cut short.
  const std::string definition = DbFolder() + "PEOPLE.tdf";
  // Nine bytes of People's definition remain, which the reader reports as holding no fields.
  detest::WriteFile(definition, detest::ReadFile(definition).substr(0, 9));
  // Orders' definition is removed outright, for the "cannot be read" case.
  fs::remove(DbFolder() + "ORDERS.tdf");
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    std::string ErrStart;  // {db} for the database folder
  };
  // Every case ends with kExitIncomplete. Command-line errors start with the program name; errors
  // about the folder or data start with "Error:".
  const Case cases[] = {
      {"folder that does not exist", {"--list", "{db}none"}, "Error: {db}none: no such folder\n"},
      {"file for a folder", {"--schema", "{db}PEOPLE.DBM", "Sales"}, "Error: {db}PEOPLE.DBM is a file, not a folder\n"},
      {"name of no database", {"--list", "{db}", "Stock"}, "Error: no database named Stock in {db}\n"},
      {"schema of no database", {"--schema", "{db}", "Stock"}, "Error: no database named Stock in {db}\n"},
      {"script of no database", {"--make-script", "{db}", "Stock"}, "Error: no database named Stock in {db}\n"},
      {"form that does not exist", {"--schema", "{db}", "Sales", "Stock"},
       "Error: the database Sales has no form Stock\n"},
      {"damaged definition", {"--schema", "{db}", "Sales", "People"},
       "Error: the definition of form People ({db}PEOPLE.tdf) holds no fields: it is empty or damaged\n"},
      {"missing definition", {"--schema", "{db}", "Sales", "Orders"},
       "Error: the definition of form Orders ({db}ORDERS.tdf) cannot be read: {db}ORDERS.tdf"},
      {"too few arguments", {"--schema", "{db}"}, "Veldrune2009CL: --schema: too few arguments\n"},
      {"too many arguments", {"--list", "{db}", "Sales", "People"}, "Veldrune2009CL: --list: too many arguments\n"},
      {"unknown code page", {"--list", "{db}", "--code-page", "999"}, "Veldrune2009CL: unknown code page '999'"},
      {"code page without number", {"--list", "{db}", "--code-page"}, "Veldrune2009CL: --code-page needs a number\n"},
      {"unknown option", {"--list", "{db}", "--all"}, "Veldrune2009CL: unknown option '--all'\n"},
      {"two commands", {"--list", "{db}", "--schema"}, "Veldrune2009CL: choose one of --list and --schema\n"},
      {"option without command", {"--json", "{db}"}, "Veldrune2009CL: --json, --lossless and --code-page go with"},
      {"lossless without make-script", {"--list", "{db}", "--lossless"}, "Veldrune2009CL: --lossless goes with"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args;
    for (const std::string& a : c.Args) args.push_back(Folders(a));
    EXPECT_EQ(Run(args), kExitIncomplete);
    const std::string expected = Folders(c.ErrStart);
    // Only the start of err_ is compared, so cases whose message continues with system text give
    // just a prefix.
    EXPECT_EQ(err_.substr(0, expected.size()), expected) << err_;
  }
  EXPECT_EQ(detest::ReadFile(LogPath()), "earlier log\n");
}

// ---- Help ----------------------------------------------------------------------------------------

// Every line of the help fits an 80-column console without wrapping.
TEST(UsageTextTest, LinesFitAnEightyColumnConsole) {
  const std::string text = UsageText();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    // At most 79 characters, one fewer than the console width.
    EXPECT_LE(line.size(), 79u) << line;
    // If the text has no final newline, its last line is still checked before the loop stops.
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

TEST_F(InspectionTest, UnixHelpShowsTheCommandsAndLeavesTheLogAlone) {
  // Both spellings must print exactly UsageText and nothing on the error stream.
  for (const char* arg : {"--help", "-h"}) {
    SCOPED_TRACE(arg);
    EXPECT_EQ(Run({arg}), kExitDone);
    EXPECT_EQ(out_, UsageText());
    EXPECT_EQ(err_, "");
  }
  // out_ still holds the -h run's output here.
  EXPECT_EQ(out_.rfind("Usage: Veldrune2009CL SCRIPT\n", 0), 0u);
  for (const char* word : {"--list FOLDER [NAME]", "--schema FOLDER NAME [FORM...]",
                           "--make-script FOLDER NAME [OUTPUT-FOLDER]", "--json", "--code-page N", "--lossless",
                           "/H", "--version"})
    EXPECT_NE(out_.find(word), std::string::npos) << word;
  EXPECT_EQ(detest::ReadFile(LogPath()), "earlier log\n");
  // Without a log folder nothing is created either.
  Environment.UserAppDataPath = root_.File("no logs/");
  EXPECT_EQ(Run({"--help"}), kExitDone);
  EXPECT_FALSE(fs::exists(root_.File("no logs")));
}

}  // namespace
