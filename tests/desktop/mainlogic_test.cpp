// The main window's handlers, on its plain state.
#include "mainlogic.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "catalog.h"
#include "desktoptest.h"
#include "formoutput.h"
#include "formpreview.h"
#include "inifile.h"
#include "uihooks.h"

using desktoptest::Database;
using desktoptest::HookLog;
using desktoptest::NamesForm;
using desktoptest::ScopedEnv;

namespace {

std::vector<TListEntry> Unticked(std::vector<std::string> texts) {
  std::vector<TListEntry> entries;
  for (auto& t : texts) entries.push_back({std::move(t), false});
  return entries;
}

// A window's logic with its program folder, database folder and output folder.
class MainLogic : public testing::Test {
 protected:
  void SetUp() override {
    hooks.Attach(logic.Hooks);
    logic.ShowSummary = [this](const TExportSummary& summary) { summaries.push_back(summary); };
    logic.Create(s);
  }

  // The headings of the summaries shown.
  std::vector<std::string> Headings() const {
    std::vector<std::string> headings;
    for (const auto& summary : summaries) headings.push_back(summary.Heading);
    return headings;
  }

  void Open(const detest::DatabaseSpec& database) {
    detest::WriteDatabase(dbDir.Path(), database);
    logic.OpenDatabase(s, dbDir.Path(), database.DictionaryFile);
  }

  void Tick(const std::string& text) {
    for (auto& e : s.Entries)
      if (e.Text == text) e.Checked = true;
  }

  std::vector<std::string> OutputFiles() const {
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(outDir.Path()))
      names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  detest::TempFolder programDir;
  detest::TempFolder configDir;
  detest::TempFolder documentsDir;
  detest::TempFolder dbDir;
  detest::TempFolder outDir;
  HookLog hooks;
  std::vector<TExportSummary> summaries;
  MainWindowLogic logic{TDesktopPlaces{programDir.Path(), configDir.Path() + "Veldrune2009/", documentsDir.Path()}};
  TMainState s;
};

// A 4.x database: Customers with two live records and a deleted one, Orders, a system form.
detest::DatabaseSpec SalesDatabase() {
  detest::FormSpec printers = NamesForm("Printers", "PRINTERS.DBM", {"Laser"});
  printers.SystemForm = true;
  return Database(3, "Sales",
                  {NamesForm("Customers", "CUSTOMER.DBM", {"Smith", "-Gone", "Jones"}),
                   NamesForm("Orders", "ORDERS.DBM", {"A100"}), printers});
}

// ---- settings file and caption

TEST_F(MainLogic, WithoutSettingsFileTheDefaultsApply) {
  EXPECT_EQ(s.DirectoryText, documentsDir.Path());
  EXPECT_EQ(s.PickerBase, documentsDir.Path());
  EXPECT_EQ(s.SourcePath, "/tmp/");
  EXPECT_TRUE(s.FirstStart);
  EXPECT_EQ(logic.SettingsPath(), configDir.Path() + "Veldrune2009/veldrune.ini");
}

TEST_F(MainLogic, SettingsFileBesideTheProgramMakesAPortableCopy) {
  detest::WriteFile(programDir.File("veldrune.ini"), "[paths]\r\ndestination=/out/\r\nsource=/data/db/\r\n");
  MainWindowLogic portable(TDesktopPlaces{programDir.Path(), configDir.Path() + "Veldrune2009/", documentsDir.Path()});
  EXPECT_EQ(portable.SettingsPath(), programDir.Path() + "veldrune.ini");
  TMainState fresh;
  portable.Create(fresh);
  EXPECT_EQ(fresh.DirectoryText, "/out/");
  EXPECT_EQ(fresh.PickerBase, "/out/");
  EXPECT_EQ(fresh.SourcePath, "/data/db/");
  EXPECT_FALSE(fresh.FirstStart);
  fresh.DirectoryText = "/exports";
  portable.Close(fresh);
  EXPECT_EQ(TIniFile(programDir.File("veldrune.ini")).ReadString("paths", "destination", "missing"), "/exports");
  EXPECT_FALSE(std::filesystem::exists(configDir.Path() + "Veldrune2009"));
}

TEST_F(MainLogic, CloseWritesTheSettingsIntoTheConfigurationFolder) {
  s.DirectoryText = "/exports";
  s.SourcePath = "/data/db/";
  logic.Close(s);
  EXPECT_EQ(logic.Database(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(programDir.File("veldrune.ini")));  // never beside an installed program
  const TIniFile ini(configDir.Path() + "Veldrune2009/veldrune.ini");
  EXPECT_EQ(ini.ReadString("paths", "destination", "missing"), "/exports");
  EXPECT_EQ(ini.ReadString("paths", "source", "missing"), "/data/db/");
}

TEST_F(MainLogic, EveryChoiceIsRememberedBetweenStarts) {
  s.DirectoryText = "/exports/";
  s.SourcePath = "/data/db/";
  s.FileType = "txt";
  s.DelimiterText = " ";  // a blank survives the settings file
  s.TextQualifier = true;
  s.DateIndex = 2;
  s.NullIndex = 1;
  s.Live = false;
  s.Deleted = true;
  logic.Close(s);
  MainWindowLogic again(TDesktopPlaces{programDir.Path(), configDir.Path() + "Veldrune2009/", documentsDir.Path()});
  TMainState t;
  again.Create(t);
  EXPECT_FALSE(t.FirstStart);
  EXPECT_EQ(t.DirectoryText, "/exports/");
  EXPECT_EQ(t.SourcePath, "/data/db/");
  EXPECT_EQ(t.FileType, "txt");
  EXPECT_EQ(t.DelimiterText, " ");
  EXPECT_TRUE(t.TextQualifier);
  EXPECT_EQ(t.DateIndex, 2);
  EXPECT_EQ(t.NullIndex, 1);
  EXPECT_FALSE(t.Live);
  EXPECT_TRUE(t.Deleted);
}

TEST_F(MainLogic, UnusableRememberedChoicesKeepTheDefaults) {
  std::filesystem::create_directories(configDir.Path() + "Veldrune2009");
  detest::WriteFile(configDir.Path() + "Veldrune2009/veldrune.ini",
                    "[options]\r\ndates=7\r\nnulls=x\r\nlive=yes\r\ndelimiter=300\r\n");
  TMainState t;
  logic.Create(t);
  EXPECT_EQ(t.DateIndex, 0);
  EXPECT_EQ(t.NullIndex, 0);
  EXPECT_TRUE(t.Live);
  EXPECT_EQ(t.DelimiterText, ",");
  EXPECT_EQ(t.DirectoryText, documentsDir.Path());
}

TEST(MainLogicClose, UnwritableSettingsFileIsIgnored) {
  detest::TempFolder dir;
  detest::WriteFile(dir.File("plain"), "x");  // a file where the configuration folder would go
  MainWindowLogic logic(TDesktopPlaces{dir.Path() + "program/", dir.File("plain") + "/Veldrune2009/", "/"});
  TMainState s;
  logic.Create(s);
  EXPECT_NO_THROW(logic.Close(s));
  EXPECT_EQ(logic.Database(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "program"));
}

TEST_F(MainLogic, HandlersAfterCloseDoNothingHarmful) {
  Open(SalesDatabase());
  Tick("Customers");
  logic.Close(s);
  s.SelectAll = true;
  EXPECT_NO_THROW(logic.SelectAll(s));
  s.DirectoryText = outDir.Path();
  EXPECT_NO_THROW(logic.ExportData(s));
  EXPECT_TRUE(OutputFiles().empty());
  EXPECT_EQ(logic.MakePreview(s, 0), nullptr);
}

TEST_F(MainLogic, CaptionIsTheDesignCaptionWithoutABuildStamp) {
  EXPECT_EQ(s.Caption, "DataEase Data Extraction - Veldrune 2009");
}

// ---- finding and opening a database

TEST_F(MainLogic, FindDatabaseOpensTheChosenDictionary) {
  detest::WriteDatabase(dbDir.Path(), SalesDatabase());
  std::string askedAt;
  logic.ChooseDatabase = [&](const std::string& start) {
    askedAt = start;
    return TDatabaseChoice{dbDir.Path(), "RDRRAAAA.DBM"};
  };
  logic.FindDatabase(s);
  EXPECT_EQ(askedAt, "/tmp/");
  logic.FindDatabase(s, "/dropped/");
  EXPECT_EQ(askedAt, "/dropped/");
  EXPECT_EQ(s.SourcePath, dbDir.Path());
  EXPECT_FALSE(s.CloseRequested);
  EXPECT_TRUE(s.FocusList);
  EXPECT_EQ(s.Caption, "DataEase Data Extraction: Sales");
  EXPECT_EQ(s.Entries, Unticked({"Customers", "Orders"}));
}

TEST_F(MainLogic, FindDatabaseWithoutChoiceClosesTheWindowAndKeepsTheFolder) {
  logic.ChooseDatabase = [&](const std::string&) { return TDatabaseChoice{"/data/", ""}; };
  logic.FindDatabase(s);
  EXPECT_TRUE(s.CloseRequested);
  EXPECT_EQ(s.SourcePath, "/data/");
  logic.Close(s);
  EXPECT_EQ(TIniFile(logic.SettingsPath()).ReadString("paths", "source", "missing"), "/data/");
}

TEST_F(MainLogic, FindDatabaseWithoutChoiceKeepsAnOpenDatabase) {
  Open(SalesDatabase());
  Tick("Orders");
  const std::string caption = s.Caption;
  logic.ChooseDatabase = [&](const std::string&) { return TDatabaseChoice{"/data/", ""}; };
  logic.FindDatabase(s);
  EXPECT_FALSE(s.CloseRequested);
  EXPECT_EQ(s.SourcePath, "/data/");
  EXPECT_EQ(s.Caption, caption);
  EXPECT_EQ(s.Entries, (std::vector<TListEntry>{{"Customers", false}, {"Orders", true}}));
  EXPECT_NE(logic.Database()->FindForm("Orders"), nullptr);
}

TEST_F(MainLogic, UnreadableDictionaryKeepsThePreviousListAndShowsThePath) {
  Open(SalesDatabase());
  const auto before = s.Entries;
  logic.ChooseDatabase = [&](const std::string&) { return TDatabaseChoice{dbDir.Path(), "RDRRZAAA.DBM"}; };
  EXPECT_ANY_THROW(logic.FindDatabase(s));
  EXPECT_EQ(s.Caption, dbDir.Path() + "RDRRZAAA.DBM");
  EXPECT_EQ(s.Entries, before);
  // The error reaches the user through the handler wrapper, and the window goes on.
  EXPECT_FALSE(Guarded(logic.Hooks, [&] { logic.FindDatabase(s); }));
  ASSERT_EQ(hooks.Errors.size(), 1u);
  EXPECT_NE(hooks.Errors[0].find("RDRRZAAA.DBM"), std::string::npos) << hooks.Errors[0];
}

// ---- the forms list by version and "depath"

struct ListCase {
  const char* Name;
  uint8_t VersionByte;
  bool DfW;
  bool DePathSet;
  std::vector<std::string> Expected;
};

class FormsList : public MainLogic, public testing::WithParamInterface<ListCase> {};

TEST_P(FormsList, ListsTheExportableForms) {
  const ListCase& c = GetParam();
  detest::FormSpec printers = NamesForm("Printers", "PRINTERS.DBM");
  printers.SystemForm = true;
  detest::FormSpec menus = NamesForm("Menus", "MENUS.DBM");
  menus.SystemForm = true;
  detest::FormSpec sysUsers = NamesForm("users", "USERSYS.DBM");
  sysUsers.SystemForm = true;
  detest::DatabaseSpec db =
      Database(c.VersionByte, "Shop",
               {NamesForm("Orders", "ORDERS.DBM"), NamesForm("customers", "CUSTOMER.DBM"),
                NamesForm("Users", "USERS.DBM"), NamesForm("USERS", "USERS2.DBM"), printers, menus, sysUsers});
  db.DfWMarker = c.DfW;
  if (c.DfW) {
    // Orders and customers are application tables; OrderView is a further object on Orders.
    db.AppObjects = {{1, "Orders", "Orders"}, {1, "customers", "customers"}, {2, "OrderView", "Orders"}};
  }
  const ScopedEnv depath("depath", c.DePathSet ? "/opt/dease" : nullptr);
  Open(db);
  EXPECT_EQ(s.Entries, Unticked(c.Expected));
  if (c.VersionByte == 3)
    EXPECT_EQ(logic.Database()->DEPath(), c.DePathSet ? "/opt/dease/" : "");
  else if (c.VersionByte == 7)
    EXPECT_EQ(logic.Database()->DEPath(), programDir.Path() + "7/");
  else
    EXPECT_EQ(logic.Database()->DEPath(), "");
  for (const TListEntry& e : s.Entries) EXPECT_EQ(e.Records, 0) << e.Text;  // forms without records
}

INSTANTIATE_TEST_SUITE_P(
    Versions, FormsList,
    testing::Values(ListCase{"V4NoDePath", 3, false, false, {"customers", "Orders"}},
                    ListCase{"V4WithDePath", 3, false, true, {" Menus", " Printers", "customers", "Orders"}},
                    ListCase{"V5", 5, false, true, {"customers", "Orders"}},
                    ListCase{"DfW", 5, true, true, {"customers", "Orders", "OrderView"}},
                    ListCase{"V7", 7, false, false, {" Menus", " Printers", "customers", "Orders"}}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.Name); });

TEST_F(MainLogic, ReopeningRebuildsTheListUnticked) {
  Open(SalesDatabase());
  Tick("Orders");
  s.SelectAll = true;
  logic.OpenDatabase(s, dbDir.Path(), "RDRRAAAA.DBM");
  EXPECT_EQ(s.Entries, Unticked({"Customers", "Orders"}));
  EXPECT_TRUE(s.SelectAll);
}

TEST(ListOrder, SortsWithoutRegardToCaseAfterEqualNames) {
  std::vector<TListEntry> entries;
  for (const char* t : {"beta", "Alpha", " Sys", "ALPHA", "alpha2"}) InsertSorted(entries, {t, false});
  EXPECT_EQ(entries, Unticked({" Sys", "Alpha", "ALPHA", "alpha2", "beta"}));
}

// ---- "Select All"

TEST_F(MainLogic, SelectAllChangesOrdinaryFormsOnly) {
  const ScopedEnv depath("depath", "/opt/dease");
  Open(SalesDatabase());
  ASSERT_EQ(s.Entries, Unticked({" Printers", "Customers", "Orders"}));
  s.SelectAll = true;
  logic.SelectAll(s);
  EXPECT_EQ(s.Entries, (std::vector<TListEntry>{{" Printers", false}, {"Customers", true}, {"Orders", true}}));
  s.Entries[0].Checked = true;
  s.SelectAll = false;
  logic.SelectAll(s);
  EXPECT_EQ(s.Entries, (std::vector<TListEntry>{{" Printers", true}, {"Customers", false}, {"Orders", false}}));
}

TEST_F(MainLogic, SelectAllLeavesFormsOfTheSecondDefinitionKind) {
  detest::FormSpec second = NamesForm("Second", "SECOND.DBM");
  second.SecondFileName = "OTHER.DBM";  // differing names: DefinitionKind 1
  Open(Database(5, "Kinds", {NamesForm("First", "FIRST.DBM"), second}));
  ASSERT_EQ(logic.Database()->FindForm("Second")->DefinitionKind, 1);
  s.SelectAll = true;
  logic.SelectAll(s);
  EXPECT_EQ(s.Entries, (std::vector<TListEntry>{{"First", true}, {"Second", false}}));
}

// ---- options and table entries

struct OptionCase {
  const char* Name;
  std::string Directory, FileType, Delimiter;
  bool Qualifier;
  int DateIndex, NullIndex;
  std::string OutputFolder, OutFileType;
  char OutDelimiter;
  std::string OutQualifier;
  char OutDates;
  TNullNumber OutNull;
};

class OptionMapping : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionMapping, ControlsGiveTheExportOptions) {
  const OptionCase& c = GetParam();
  MainWindowLogic logic(TDesktopPlaces{"/no/such/program/folder/", "", "/"});
  TMainState s;
  s.DirectoryText = c.Directory;
  s.FileType = c.FileType;
  s.DelimiterText = c.Delimiter;
  s.TextQualifier = c.Qualifier;
  s.DateIndex = c.DateIndex;
  s.NullIndex = c.NullIndex;
  const ExportOptions o = logic.Options(s);
  EXPECT_EQ(o.OutputFolder, c.OutputFolder);
  EXPECT_EQ(o.FileType, c.OutFileType);
  EXPECT_EQ(o.Delimiter, c.OutDelimiter);
  EXPECT_EQ(o.TextQualifier, c.OutQualifier);
  EXPECT_EQ(o.OutputDates, c.OutDates);
  EXPECT_EQ(o.NullNumber, c.OutNull);
  EXPECT_EQ(o.StoredDateOrder, 'B');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionMapping,
    testing::Values(
        OptionCase{"Defaults", "/", "csv", ",", false, 0, 0, "/", "csv", ',', "", 'B', TNullNumber::Zero},
        OptionCase{"FolderGetsSeparator", "/out", "txt", ";", true, 1, 1, "/out/", "txt", ';', "\"", 'A',
                   TNullNumber::Blank},
        OptionCase{"EmptyDelimiterIsComma", "/out/", "", "", false, 2, 0, "/out/", "", ',', "", 'M',
                   TNullNumber::Zero},
        OptionCase{"TabDelimiter", "/o", "tab", "\t", true, 0, 1, "/o/", "tab", '\t', "\"", 'B',
                   TNullNumber::Blank}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.Name); });

TEST_F(MainLogic, StoredDateOrderComesFromTheDatabase) {
  detest::DatabaseSpec db = SalesDatabase();
  db.WithConfiguration = true;
  db.DateOrderByte = 1;  // American
  Open(db);
  EXPECT_EQ(logic.Options(s).StoredDateOrder, 'A');
}

struct EntryCase {
  bool Live, Deleted;
  const char* Text;
  const char* Entry;
};

class TableEntries : public testing::TestWithParam<EntryCase> {};

TEST_P(TableEntries, RecordsTickedGiveTheSelection) {
  TMainState s;
  s.Live = GetParam().Live;
  s.Deleted = GetParam().Deleted;
  EXPECT_EQ(MainWindowLogic::TableEntry(s, GetParam().Text), GetParam().Entry);
}

INSTANTIATE_TEST_SUITE_P(Cases, TableEntries,
                         testing::Values(EntryCase{true, false, "Orders", "Orders"},
                                         EntryCase{false, true, "Orders", "Orders=D"},
                                         EntryCase{true, true, "Orders", "Orders=A"},
                                         EntryCase{true, false, " Printers", "Printers"},
                                         EntryCase{true, true, " Printers", "Printers=A"},
                                         EntryCase{true, false, "Sales/Tax", "Sales/Tax"}));

// ---- "Export Data"

TEST_F(MainLogic, ExportWritesTheTickedFormsOnly) {
  Open(SalesDatabase());
  Tick("Customers");
  s.DirectoryText = outDir.Path().substr(0, outDir.Path().size() - 1);  // without the final separator
  logic.ExportData(s);
  EXPECT_TRUE(hooks.Infos.empty());
  EXPECT_TRUE(hooks.Errors.empty());
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Heading, "Exports complete.");
  EXPECT_TRUE(summaries[0].Complete);
  EXPECT_EQ(summaries[0].OutputFolder, outDir.Path());
  EXPECT_EQ(summaries[0].Lines,
            std::vector<std::string>{"Customers: 2 records written to " + outDir.File("Customers.csv")});
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"Customers.csv"});
  EXPECT_EQ(detest::ReadFile(outDir.File("Customers.csv")), "Name\r\n\"Smith\"\r\n\"Jones\"\r\n");
  EXPECT_FALSE(s.Exporting);
}

struct SelectionCase {
  const char* Name;
  bool Live, Deleted;
  const char* Expected;
};
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.Name; }

class ExportSelection : public MainLogic, public testing::WithParamInterface<SelectionCase> {};

TEST_P(ExportSelection, LiveAndDeletedChooseTheRecords) {
  Open(SalesDatabase());
  Tick("Customers");
  s.DirectoryText = outDir.Path();
  s.TextQualifier = true;
  s.Live = GetParam().Live;
  s.Deleted = GetParam().Deleted;
  logic.ExportData(s);
  EXPECT_EQ(detest::ReadFile(outDir.File("Customers.csv")), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportSelection,
    testing::Values(SelectionCase{"Live", true, false, "\"Name\"\r\n\"Smith\"\r\n\"Jones\"\r\n"},
                    SelectionCase{"Deleted", false, true, "\"Name\"\r\n\"Gone\"\r\n"},
                    SelectionCase{"Both", true, true, "\"Name\"\r\n\"Smith\"\r\n\"Gone\"\r\n\"Jones\"\r\n"}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.Name); });

TEST_F(MainLogic, NeitherLiveNorDeletedIsRefusedBeforeAnythingIsWritten) {
  Open(SalesDatabase());
  Tick("Customers");
  s.DirectoryText = outDir.Path();
  s.Live = false;
  s.Deleted = false;
  logic.ExportData(s);
  EXPECT_EQ(hooks.Errors, std::vector<std::string>{"Tick Live, Deleted or both."});
  EXPECT_TRUE(hooks.Infos.empty());
  EXPECT_TRUE(OutputFiles().empty());
}

TEST_F(MainLogic, NothingTickedIsSaidBeforeStarting) {
  logic.ExportData(s);  // no database opened yet
  Open(SalesDatabase());
  s.DirectoryText = outDir.Path();
  logic.ExportData(s);
  EXPECT_EQ(hooks.Infos, (std::vector<std::string>{"No form is ticked: tick the forms to export first.",
                                                   "No form is ticked: tick the forms to export first."}));
  EXPECT_TRUE(summaries.empty());
  EXPECT_TRUE(OutputFiles().empty());
  EXPECT_FALSE(s.Exporting);
}

struct DestinationCase {
  const char* Name;
  const char* Suffix;  // after the output folder
  const char* Expected;  // the message, with {} for the destination
};

class Destinations : public MainLogic, public testing::WithParamInterface<DestinationCase> {};

TEST_P(Destinations, AreCheckedBeforeAnythingIsWritten) {
  Open(SalesDatabase());
  Tick("Customers");
  detest::WriteFile(outDir.File("file"), "x");
  const std::string destination = GetParam().Suffix == std::string("-") ? "" : outDir.Path() + GetParam().Suffix;
  s.DirectoryText = destination;
  logic.ExportData(s);
  std::string expected = GetParam().Expected;
  if (const size_t at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, destination);
  EXPECT_EQ(hooks.Errors, std::vector<std::string>{expected});
  EXPECT_TRUE(summaries.empty());
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"file"});
  EXPECT_FALSE(s.Exporting);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Destinations,
    testing::Values(DestinationCase{"Empty", "-", "Choose a destination folder first."},
                    DestinationCase{"Missing", "missing", "The destination folder {} does not exist."},
                    DestinationCase{"AFile", "file", "The destination {} is not a folder."}),
    [](const testing::TestParamInfo<DestinationCase>& info) { return std::string(info.param.Name); });

TEST_F(MainLogic, SystemFormExportsUnderItsOwnName) {
  detest::TempFolder deDir;
  const ScopedEnv depath("depath", deDir.Path().c_str());
  detest::DatabaseSpec db = SalesDatabase();
  detest::WriteFile(deDir.File("printers.dbs"), detest::OldDefinitionBytes(db.Forms[2]));
  Open(db);
  Tick(" Printers");
  s.DirectoryText = outDir.Path();
  logic.ExportData(s);
  EXPECT_TRUE(hooks.Errors.empty()) << hooks.Errors[0];
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"Printers.csv"});
  EXPECT_EQ(detest::ReadFile(outDir.File("Printers.csv")), "Name\r\n\"Laser\"\r\n");
}

TEST_F(MainLogic, OutputThatCannotBeCreatedIsNamedWithItsReason) {
  Open(SalesDatabase());
  Tick("Customers");
  Tick("Orders");
  s.DirectoryText = outDir.Path();
  std::filesystem::create_directory(outDir.File("Customers.csv"));  // in the way of the output file
  logic.ExportData(s);
  EXPECT_TRUE(hooks.Errors.empty());
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Heading, "Not every form was exported in full.");
  EXPECT_FALSE(summaries[0].Complete);
  EXPECT_EQ(summaries[0].Lines,
            (std::vector<std::string>{
                "Customers: " + outDir.File("Customers.csv") + " cannot be created: is a directory (IO Error: 21)",
                "Orders: 1 record written to " + outDir.File("Orders.csv")}));
}

TEST_F(MainLogic, UnwritableDestinationNamesTheFileAndPermissionDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into every folder";
  Open(SalesDatabase());
  Tick("Customers");
  s.DirectoryText = outDir.Path();
  std::filesystem::permissions(outDir.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  logic.ExportData(s);
  std::filesystem::permissions(outDir.Path(), std::filesystem::perms::owner_all);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_NE(summaries[0].Heading, "Exports complete.");
  EXPECT_EQ(summaries[0].Lines, std::vector<std::string>{"Customers: " + outDir.File("Customers.csv") +
                                                         " cannot be created: permission denied (IO Error: 13)"});
}

TEST_F(MainLogic, DamagedDataFileIsNeverComplete) {
  detest::DatabaseSpec db = SalesDatabase();
  detest::WriteDatabase(dbDir.Path(), db);
  // Orders loses its data file: the export writes the heading line alone.
  std::filesystem::remove(dbDir.File("ORDERS.DBM"));
  // Customers' data file ends one record early.
  const std::string customers = detest::ReadFile(dbDir.File("CUSTOMER.DBM"));
  detest::WriteFile(dbDir.File("CUSTOMER.DBM"), customers.substr(0, customers.size() - 9));
  logic.OpenDatabase(s, dbDir.Path(), db.DictionaryFile);
  Tick("Customers");
  Tick("Orders");
  s.DirectoryText = outDir.Path();
  logic.ExportData(s);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Heading, "Not every form was exported in full.");
  ASSERT_EQ(summaries[0].Lines.size(), 2u);
  EXPECT_EQ(summaries[0].Lines[0], "Customers: 1 record written to " + outDir.File("Customers.csv") +
                                       ", but the data file ends after 2 records of the 3 the dictionary gives");
  EXPECT_EQ(summaries[0].Lines[1].rfind("Orders: the data file cannot be read (", 0), 0u) << summaries[0].Lines[1];
  EXPECT_NE(summaries[0].Lines[1].find("ORDERS.DBM"), std::string::npos) << summaries[0].Lines[1];
  EXPECT_NE(summaries[0].Lines[1].find("); " + outDir.File("Orders.csv") + " holds the heading line only"),
            std::string::npos)
      << summaries[0].Lines[1];
}

TEST_F(MainLogic, MissingDefinitionIsReportedAndTheOtherFormsGoOn) {
  detest::DatabaseSpec db = SalesDatabase();
  detest::WriteDatabase(dbDir.Path(), db);
  for (const auto& f : std::filesystem::directory_iterator(dbDir.Path())) {
    const std::string name = f.path().filename().string();
    if (name.size() > 4 && (name.substr(0, 8) == "CUSTOMER" || name.substr(0, 8) == "customer") &&
        name.find(".DBM") == std::string::npos && name.find(".dbm") == std::string::npos)
      std::filesystem::remove(f.path());
  }
  logic.OpenDatabase(s, dbDir.Path(), db.DictionaryFile);
  Tick("Customers");
  Tick("Orders");
  s.DirectoryText = outDir.Path();
  EXPECT_TRUE(Guarded(logic.Hooks, [&] { logic.ExportData(s); }));
  EXPECT_TRUE(hooks.Errors.empty());
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Heading, "Not every form was exported in full.");
  ASSERT_EQ(summaries[0].Lines.size(), 2u);
  EXPECT_EQ(summaries[0].Lines[0].rfind("Customers: not exported in full: ", 0), 0u) << summaries[0].Lines[0];
  EXPECT_NE(summaries[0].Lines[0].find("CUSTOMER"), std::string::npos) << summaries[0].Lines[0];
  EXPECT_EQ(summaries[0].Lines[1], "Orders: 1 record written to " + outDir.File("Orders.csv"));
  EXPECT_EQ(detest::ReadFile(outDir.File("Orders.csv")), "Name\r\n\"A100\"\r\n");
  EXPECT_FALSE(s.Exporting);
}

TEST_F(MainLogic, DesktopExportIsTheSameAsExportForm) {
  Open(SalesDatabase());
  Tick("Customers");
  s.DirectoryText = outDir.Path();
  s.DelimiterText = ";";
  s.TextQualifier = true;
  s.Deleted = true;
  logic.ExportData(s);

  detest::TempFolder direct;
  ExportOptions o = logic.Options(s);
  o.OutputFolder = direct.Path();
  std::ostringstream log;
  ExportForm("Customers=A", *logic.Database(), o, log);
  EXPECT_EQ(detest::ReadFile(outDir.File("Customers.csv")), detest::ReadFile(direct.File("Customers.csv")));
}

// ---- the preview

// The text an export file would hold, made of a preview's headings and rows.
std::string PreviewText(TFormPreview& preview, char delimiter) {
  while (!preview.AtEnd()) preview.Fetch(1000);
  std::string text;
  auto line = [&](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) text += (i == 0 ? "" : std::string(1, delimiter)) + cells[i];
    text += "\r\n";
  };
  line(preview.Headings());
  for (const auto& row : preview.Rows()) line(row);
  return text;
}

struct PreviewCase {
  const char* Name;
  const char* Dictionary;
  int DateIndex, NullIndex;
  bool Qualifier, Live, Deleted;
  const char* Delimiter;
};

class SamplePreview : public MainLogic, public testing::WithParamInterface<PreviewCase> {};

TEST_P(SamplePreview, ShowsTheTextsOfTheExportFile) {
  const PreviewCase& c = GetParam();
  logic.OpenDatabase(s, VELDRUNE_SAMPLE_DIR, c.Dictionary);
  ASSERT_FALSE(s.Entries.empty());
  s.DirectoryText = outDir.Path();
  s.DateIndex = c.DateIndex;
  s.NullIndex = c.NullIndex;
  s.TextQualifier = c.Qualifier;
  s.Live = c.Live;
  s.Deleted = c.Deleted;
  s.DelimiterText = c.Delimiter;
  for (auto& e : s.Entries) e.Checked = true;
  logic.ExportData(s);
  ASSERT_EQ(summaries.size(), 1u);
  size_t compared = 0;
  for (size_t i = 0; i < s.Entries.size(); ++i) {
    const std::unique_ptr<TFormPreview> preview = logic.MakePreview(s, static_cast<int>(i));
    ASSERT_NE(preview, nullptr);
    const std::string file = outDir.File(OutputName(TableName(MainWindowLogic::TableEntry(s, s.Entries[i].Text))) + ".csv");
    EXPECT_EQ(PreviewText(*preview, logic.Options(s).Delimiter), detest::ReadFile(file)) << s.Entries[i].Text;
    EXPECT_EQ(preview->RecordsRead(), s.Entries[i].Records);
    compared += preview->Rows().size();
  }
  EXPECT_GT(compared, 0u);  // the comparison is not empty
}

INSTANTIATE_TEST_SUITE_P(
    Options, SamplePreview,
    testing::Values(PreviewCase{"HarbourDefaults", "RDRRAAAA.DBM", 0, 0, false, true, false, ","},
                    PreviewCase{"HarbourAmericanBlankAll", "RDRRAAAA.DBM", 1, 1, true, true, true, ";"},
                    PreviewCase{"LedgerDefaults", "RDRRBAAA.DBM", 0, 0, false, true, false, ","},
                    PreviewCase{"LedgerMetricDeleted", "RDRRBAAA.DBM", 2, 1, true, false, true, "\t"}),
    [](const testing::TestParamInfo<PreviewCase>& info) { return std::string(info.param.Name); });

TEST_F(MainLogic, PreviewOfAFormTheDatabaseLacksSaysSo) {
  Open(SalesDatabase());
  s.Entries.push_back({"Ghost", false});
  const std::unique_ptr<TFormPreview> preview = logic.MakePreview(s, 2);
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->Headings().empty());
  EXPECT_TRUE(preview->AtEnd());
  EXPECT_EQ(preview->Problem(), "Table Ghost doesn't exist.");
  EXPECT_EQ(logic.MakePreview(s, 3), nullptr);
  EXPECT_EQ(logic.MakePreview(s, -1), nullptr);
  s.Exporting = true;
  EXPECT_EQ(logic.MakePreview(s, 0), nullptr);  // the export has the database
}

}  // namespace

namespace {

// A destination that is the database folder with the data files' extension:
// every form that would replace a database file is refused with a box naming
// both files, and the database keeps its bytes.
TEST_F(MainLogic, OutputThatWouldReplaceADatabaseFileIsRefused) {
  Open(SalesDatabase());
  const std::string orders = detest::ReadFile(dbDir.File("ORDERS.DBM"));
  Tick("Orders");
  s.DirectoryText = dbDir.Path();
  s.FileType = "DBM";
  logic.ExportData(s);
  ASSERT_EQ(hooks.Errors.size(), 1u);
  EXPECT_EQ(hooks.Errors[0], "Not exported: the output file " + dbDir.Path() +
                                 "Orders.DBM would replace the database file " + dbDir.Path() +
                                 "ORDERS.DBM: entry Orders not exported");
  EXPECT_EQ(detest::ReadFile(dbDir.File("ORDERS.DBM")), orders);
}

// The summary names a refused output too, and never says "Exports complete.".
TEST_F(MainLogic, RefusedOutputHasItsLineInTheSummary) {
  Open(SalesDatabase());
  Tick("Customers");
  Tick("Orders");
  s.DirectoryText = dbDir.Path();
  s.FileType = "DBM";
  logic.ExportData(s);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Heading, "Not every form was exported in full.");
  ASSERT_EQ(summaries[0].Lines.size(), 2u);
  EXPECT_EQ(summaries[0].Lines[1], "Orders: not written: the output file " + dbDir.Path() +
                                       "Orders.DBM would replace the database file " + dbDir.Path() +
                                       "ORDERS.DBM: entry Orders not exported");
}

}  // namespace
