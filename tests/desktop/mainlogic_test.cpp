// The main window's handlers, on its plain state.
#include "mainlogic.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <gtest/gtest.h>

#include "catalog.h"
#include "desktoptest.h"
#include "formoutput.h"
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
    logic.Create(s);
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
  detest::TempFolder dbDir;
  detest::TempFolder outDir;
  HookLog hooks;
  MainWindowLogic logic{programDir.Path()};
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
  EXPECT_EQ(s.DirectoryText, "/");
  EXPECT_EQ(s.PickerBase, "/");
  EXPECT_EQ(s.SourcePath, "/tmp/");
  EXPECT_EQ(logic.SettingsPath(), programDir.Path() + "veldrune.ini");
}

TEST_F(MainLogic, SettingsFileGivesDestinationAndSource) {
  detest::WriteFile(programDir.File("veldrune.ini"), "[paths]\r\ndestination=/out/\r\nsource=/data/db/\r\n");
  TMainState fresh;
  logic.Create(fresh);
  EXPECT_EQ(fresh.DirectoryText, "/out/");
  EXPECT_EQ(fresh.PickerBase, "/out/");
  EXPECT_EQ(fresh.SourcePath, "/data/db/");
}

TEST_F(MainLogic, CloseWritesBothKeys) {
  s.DirectoryText = "/exports";
  s.SourcePath = "/data/db/";
  logic.Close(s);
  EXPECT_EQ(logic.Database(), nullptr);
  const TIniFile ini(programDir.File("veldrune.ini"));
  EXPECT_EQ(ini.ReadString("paths", "destination", "missing"), "/exports");
  EXPECT_EQ(ini.ReadString("paths", "source", "missing"), "/data/db/");
}

TEST(MainLogicClose, UnwritableSettingsFileIsIgnored) {
  MainWindowLogic logic("/no/such/program/folder/");
  TMainState s;
  logic.Create(s);
  EXPECT_NO_THROW(logic.Close(s));
  EXPECT_EQ(logic.Database(), nullptr);
  EXPECT_FALSE(std::filesystem::exists("/no/such/program/folder/veldrune.ini"));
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
}

TEST_F(MainLogic, CaptionCarriesTheBuildStamp) {
  EXPECT_EQ(s.Caption, "DataEase Data Extraction - Veldrune 2009 Build:20090704:1130");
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
  EXPECT_EQ(TIniFile(programDir.File("veldrune.ini")).ReadString("paths", "source", "missing"), "/data/");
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
  MainWindowLogic logic("/no/such/program/folder/");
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
  EXPECT_EQ(hooks.Infos, std::vector<std::string>{"Exports complete."});
  EXPECT_TRUE(hooks.Errors.empty());
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"Customers.csv"});
  EXPECT_EQ(detest::ReadFile(outDir.File("Customers.csv")), "Name\r\n\"Smith\"\r\n\"Jones\"\r\n");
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

TEST_F(MainLogic, NothingTickedOnlySaysComplete) {
  logic.ExportData(s);  // no database opened yet
  Open(SalesDatabase());
  s.DirectoryText = outDir.Path();
  logic.ExportData(s);
  EXPECT_EQ(hooks.Infos, (std::vector<std::string>{"Exports complete.", "Exports complete."}));
  EXPECT_TRUE(OutputFiles().empty());
}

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

TEST_F(MainLogic, OutputThatCannotBeCreatedShowsTheSystemCode) {
  Open(SalesDatabase());
  Tick("Customers");
  Tick("Orders");
  s.DirectoryText = outDir.Path() + "missing";
  logic.ExportData(s);
  EXPECT_EQ(hooks.Errors, (std::vector<std::string>{"IO Error: 2", "IO Error: 2"}));  // ENOENT
  EXPECT_EQ(hooks.Infos, std::vector<std::string>{"Exports complete."});
}

TEST_F(MainLogic, MissingDefinitionStopsTheExportAndTheWindowGoesOn) {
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
  EXPECT_FALSE(Guarded(logic.Hooks, [&] { logic.ExportData(s); }));
  ASSERT_EQ(hooks.Errors.size(), 1u);
  EXPECT_NE(hooks.Errors[0].find("CUSTOMER"), std::string::npos) << hooks.Errors[0];
  EXPECT_TRUE(hooks.Infos.empty());                                       // not "Exports complete."
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"Customers.csv"});  // Orders never reached
  // The window carries on: the other form still exports.
  s.Entries[0].Checked = false;
  EXPECT_TRUE(Guarded(logic.Hooks, [&] { logic.ExportData(s); }));
  EXPECT_EQ(hooks.Infos, std::vector<std::string>{"Exports complete."});
  EXPECT_EQ(detest::ReadFile(outDir.File("Orders.csv")), "Name\r\n\"A100\"\r\n");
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

}  // namespace
