// The main window's handlers, on its plain state.
#include "desktop/logic/mainlogic.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "delib/catalog.h"
#include "desktoptest.h"
#include "export/core/formoutput.h"
#include "export/core/tableentry.h"
#include "export/inspect/formpreview.h"
#include "common/inifile.h"
#include "desktop/logic/uihooks.h"

using desktoptest::Database;
using desktoptest::HookLog;
using desktoptest::NamesForm;
using desktoptest::ScopedEnv;

namespace {

// Makes one unticked entry for each text, in the order given. The tests compare the window's list
// against it, so the texts must come in the list's sorted order.
std::vector<TListEntry> Unticked(std::vector<std::string> texts) {
  std::vector<TListEntry> entries;
  for (auto& t : texts) entries.push_back({std::move(t), false});
  return entries;
}

// A window's logic with its program folder, database folder and output folder.
class MainLogic : public testing::Test {
 protected:
  // The hooks are attached, and summaries are collected, before Create runs, so anything Create
  // reports or shows is captured.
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

  // Writes the database's files, then opens it through the handler with the spec's own dictionary
  // name.
  void Open(const detest::DatabaseSpec& database) {
    detest::WriteDatabase(dbDir.Path(), database);
    logic.OpenDatabase(s, dbDir.Path(), database.DictionaryFile);
  }

  // Ticks every entry with exactly this text. A text not in the list is ticked nowhere.
  void Tick(const std::string& text) {
    for (auto& e : s.Entries)
      if (e.Text == text) e.Checked = true;
  }

  std::vector<std::string> OutputFiles() const { return detest::FileNames(outDir.Path()); }

  detest::TempFolder programDir;
  detest::TempFolder configDir;
  detest::TempFolder documentsDir;
  detest::TempFolder dbDir;
  detest::TempFolder outDir;
  HookLog hooks;
  std::vector<TExportSummary> summaries;
  // Declared after the temporary folders, so their paths exist when it is constructed. The
  // configuration place gets a program folder under the test's folder.
  MainWindowLogic logic{TDesktopPlaces{programDir.Path(), configDir.Path() + "Veldrune2009/", documentsDir.Path()}};
  // The window's state, filled by Create in SetUp and changed by each handler the tests call.
  TMainState s;
};

// A 4.x database: Customers with two live records and a deleted one, Orders, a system form.
detest::DatabaseSpec SalesDatabase() {
  // A system form. The list shows it only when its definitions can be found, as the depath cases
  // below show.
  detest::FormSpec printers = NamesForm("Printers", "PRINTERS.DBM", {"Laser"});
  printers.SystemForm = true;
  // Customers stores Smith, the deleted "-Gone" and Jones, which gives two live records and one
  // deleted.
  return Database(3, "Sales",
                  {NamesForm("Customers", "CUSTOMER.DBM", {"Smith", "-Gone", "Jones"}),
                   NamesForm("Orders", "ORDERS.DBM", {"A100"}), printers});
}

// ---- settings file and caption

TEST_F(MainLogic, WithoutSettingsFileTheDefaultsApply) {
  // With no settings file, the destination, the folder dialog's base and the source folder all
  // start in the documents folder.
  EXPECT_EQ(s.DirectoryText, documentsDir.Path());
  EXPECT_EQ(s.PickerBase, documentsDir.Path());
  EXPECT_EQ(s.SourcePath, documentsDir.Path());  // the dialog first looks in the documents
  EXPECT_TRUE(s.FirstStart);
  // With no file beside the program, the settings belong in the configuration folder.
  EXPECT_EQ(logic.SettingsPath(), configDir.Path() + "Veldrune2009/veldrune.ini");
}

TEST_F(MainLogic, SettingsFileBesideTheProgramMakesAPortableCopy) {
  // A settings file beside the program, written before the logic is built. SettingsPath is checked
  // right after construction, so the file's place is settled there.
  detest::WriteFile(programDir.File("veldrune.ini"), "[paths]\r\ndestination=/out/\r\nsource=/data/db/\r\n");
  MainWindowLogic portable(TDesktopPlaces{programDir.Path(), configDir.Path() + "Veldrune2009/", documentsDir.Path()});
  EXPECT_EQ(portable.SettingsPath(), programDir.Path() + "veldrune.ini");
  TMainState fresh;
  portable.Create(fresh);
  // The file's destination and source replace the defaults, and the start no longer counts as the
  // first.
  EXPECT_EQ(fresh.DirectoryText, "/out/");
  EXPECT_EQ(fresh.PickerBase, "/out/");
  EXPECT_EQ(fresh.SourcePath, "/data/db/");
  EXPECT_FALSE(fresh.FirstStart);
  fresh.DirectoryText = "/exports";
  // Close writes back to the file beside the program, and never creates the configuration folder.
  portable.Close(fresh);
  EXPECT_EQ(TIniFile(programDir.File("veldrune.ini")).ReadString("paths", "destination", "missing"), "/exports");
  EXPECT_FALSE(std::filesystem::exists(configDir.Path() + "Veldrune2009"));
}

TEST_F(MainLogic, CloseWritesTheSettingsIntoTheConfigurationFolder) {
  s.DirectoryText = "/exports";
  s.SourcePath = "/data/db/";
  logic.Close(s);
  // Close also lets go of the database.
  EXPECT_EQ(logic.Database(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(programDir.File("veldrune.ini")));  // never beside an installed program
  const TIniFile ini(configDir.Path() + "Veldrune2009/veldrune.ini");
  EXPECT_EQ(ini.ReadString("paths", "destination", "missing"), "/exports");
  EXPECT_EQ(ini.ReadString("paths", "source", "missing"), "/data/db/");
}

// Sets every option to a value other than its default, closes, and reads everything back through a
// new logic object.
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
  // A second logic object built on the same places reads the file the first one's Close wrote.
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

// Each stored value here is one the code cannot use, and each falls back to its default. The
// destination, which the file leaves out, keeps the documents folder.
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

// The configuration folder's path runs through a plain file, so it cannot be made and the settings
// cannot be written.
TEST(MainLogicClose, UnwritableSettingsFileIsIgnored) {
  detest::TempFolder dir;
  detest::WriteFile(dir.File("plain"), "x");  // a file where the configuration folder would go
  MainWindowLogic logic(TDesktopPlaces{dir.Path() + "program/", dir.File("plain") + "/Veldrune2009/", "/"});
  TMainState s;
  logic.Create(s);
  // Close must still finish without throwing, let go of the database, and create no program
  // folder.
  EXPECT_NO_THROW(logic.Close(s));
  EXPECT_EQ(logic.Database(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "program"));
}

// With the database closed, each handler returns without writing a file or making a preview.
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
  // The chooser records the folder it is asked to start in, and always answers with the Sales
  // dictionary.
  detest::WriteDatabase(dbDir.Path(), SalesDatabase());
  std::string askedAt;
  logic.ChooseDatabase = [&](const std::string& start) {
    askedAt = start;
    return TDatabaseChoice{dbDir.Path(), "RDRRAAAA.DBM"};
  };
  // With no folder given, the dialog starts at the source path, which on a first start is the
  // documents folder.
  logic.FindDatabase(s);
  EXPECT_EQ(askedAt, documentsDir.Path());  // the first start looks in the user's documents
  // A folder given to FindDatabase, such as one dropped on the window, becomes the dialog's start.
  logic.FindDatabase(s, "/dropped/");
  EXPECT_EQ(askedAt, "/dropped/");
  EXPECT_EQ(s.SourcePath, dbDir.Path());
  EXPECT_FALSE(s.CloseRequested);
  EXPECT_TRUE(s.FocusList);
  EXPECT_EQ(s.Caption, "DataEase Data Extraction: Sales");
  // Only the two ordinary forms are listed, and both unticked. The system form Printers is not
  // listed here.
  EXPECT_EQ(s.Entries, Unticked({"Customers", "Orders"}));
}

TEST_F(MainLogic, FindDatabaseWithoutChoiceKeepsTheWindowAndTheFolder) {
  // Cancel (or Esc) with no database open yet: the window stays, empty.
  logic.ChooseDatabase = [&](const std::string&) { return TDatabaseChoice{"/data/", ""}; };
  logic.FindDatabase(s);
  EXPECT_FALSE(s.CloseRequested);
  EXPECT_EQ(s.Caption, "DataEase Data Extraction - Veldrune 2009");
  EXPECT_TRUE(s.Entries.empty());
  // The folder the dialog was in is kept as the source even though no dictionary was chosen, and
  // Close saves it.
  EXPECT_EQ(s.SourcePath, "/data/");
  logic.Close(s);
  EXPECT_EQ(TIniFile(logic.SettingsPath()).ReadString("paths", "source", "missing"), "/data/");
}

// Cancelling the dialog with a database open keeps that database, its caption and the ticks in the
// list.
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

// A dictionary name the folder does not hold makes FindDatabase throw, before the caption or the
// list change.
TEST_F(MainLogic, UnreadableDictionaryKeepsThePreviousListAndShowsThePath) {
  Open(SalesDatabase());
  const auto before = s.Entries;
  logic.ChooseDatabase = [&](const std::string&) { return TDatabaseChoice{dbDir.Path(), "RDRRZAAA.DBM"}; };
  const std::string caption = s.Caption;
  EXPECT_ANY_THROW(logic.FindDatabase(s));
  EXPECT_EQ(s.Caption, caption);  // the title names the database the list still shows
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

// The database has three system forms. Users and USERS match the system form users apart from
// case, and they appear in no expected list.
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
  // The depath variable is set or removed for this test alone.
  const ScopedEnv depath("depath", c.DePathSet ? "/opt/dease" : nullptr);
  Open(db);
  EXPECT_EQ(s.Entries, Unticked(c.Expected));
  // DEPath follows the version. For version 3 it is depath's value with a separator added, or
  // empty without it; for version 7 it is the program folder's "7/"; for every other version it is
  // empty.
  if (c.VersionByte == 3)
    EXPECT_EQ(logic.Database()->DEPath(), c.DePathSet ? "/opt/dease/" : "");
  else if (c.VersionByte == 7)
    EXPECT_EQ(logic.Database()->DEPath(), programDir.Path() + "7/");
  else
    EXPECT_EQ(logic.Database()->DEPath(), "");
  // NamesForm without names makes forms without records, so every count is 0.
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

// Reopening the same database drops the ticks and turns Select All off.
TEST_F(MainLogic, ReopeningRebuildsTheListUnticked) {
  Open(SalesDatabase());
  Tick("Orders");
  s.SelectAll = true;
  logic.OpenDatabase(s, dbDir.Path(), "RDRRAAAA.DBM");
  EXPECT_EQ(s.Entries, Unticked({"Customers", "Orders"}));
  // No entry is ticked, so neither is Select All: its first click ticks them all.
  EXPECT_FALSE(s.SelectAll);
  s.SelectAll = true;
  logic.SelectAll(s);
  EXPECT_EQ(s.Entries, (std::vector<TListEntry>{{"Customers", true}, {"Orders", true}}));
}

// Sorting ignores case, and a name equal to one already listed goes after it: "ALPHA" follows
// "Alpha". The leading space puts " Sys" first.
TEST(ListOrder, SortsWithoutRegardToCaseAfterEqualNames) {
  std::vector<TListEntry> entries;
  for (const char* t : {"beta", "Alpha", " Sys", "ALPHA", "alpha2"}) InsertSorted(entries, {t, false});
  EXPECT_EQ(entries, Unticked({" Sys", "Alpha", "ALPHA", "alpha2", "beta"}));
}

// ---- "Select All"

TEST_F(MainLogic, SelectAllChangesOrdinaryFormsOnly) {
  // Setting depath makes the system form Printers appear, so Select All can be seen to leave it
  // alone.
  const ScopedEnv depath("depath", "/opt/dease");
  Open(SalesDatabase());
  ASSERT_EQ(s.Entries, Unticked({" Printers", "Customers", "Orders"}));
  s.SelectAll = true;
  // Select All ticks the ordinary forms only. The second call, with Select All off, unticks them
  // but keeps the system form's tick made by hand.
  logic.SelectAll(s);
  EXPECT_EQ(s.Entries, (std::vector<TListEntry>{{" Printers", false}, {"Customers", true}, {"Orders", true}}));
  s.Entries[0].Checked = true;
  s.SelectAll = false;
  logic.SelectAll(s);
  EXPECT_EQ(s.Entries, (std::vector<TListEntry>{{" Printers", true}, {"Customers", false}, {"Orders", false}}));
}

TEST_F(MainLogic, SelectAllLeavesFormsOfTheSecondDefinitionKind) {
  detest::FormSpec second = NamesForm("Second", "SECOND.DBM");
  // The differing second file name makes the form's DefinitionKind 1, and Select All does not tick
  // such a form.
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

// Options reads the state alone. The program folder does not exist and no database is open.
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
  // Without a database the stored date order is 'B'.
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
  // The database's configuration makes the stored date order 'A' in place of the default 'B'.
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
  // TableEntry is static and needs only Live and Deleted from the state.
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
  // The folder is given without its final separator. The summary's OutputFolder still ends with
  // one.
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
  // With the qualifier unticked the heading stays bare and the values still come quoted. Only the
  // live records are written.
  EXPECT_EQ(detest::ReadFile(outDir.File("Customers.csv")), "Name\r\n\"Smith\"\r\n\"Jones\"\r\n");
  EXPECT_FALSE(s.Exporting);
}

struct SelectionCase {
  const char* Name;
  bool Live, Deleted;
  const char* Expected;
};
// Makes gtest print the case's name in place of the struct's bytes.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.Name; }

class ExportSelection : public MainLogic, public testing::WithParamInterface<SelectionCase> {};

// Which records are written follows Live and Deleted. The deleted record comes out without its
// leading "-", in its stored order between the live ones.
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

// With neither Live nor Deleted ticked the export is refused with an error, and no file and no
// summary are made.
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
  s.DirectoryText = outDir.Path();
  // The first call, with no database, and the second, with nothing ticked, each give an
  // information message and start nothing.
  logic.ExportData(s);  // no database opened yet
  Open(SalesDatabase());
  logic.ExportData(s);
  EXPECT_EQ(hooks.Infos, (std::vector<std::string>{"No database is open: open one with Find Database first.",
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
  // The "-" suffix stands for an empty destination. Every other suffix is a name inside the output
  // folder.
  const std::string destination = GetParam().Suffix == std::string("-") ? "" : outDir.Path() + GetParam().Suffix;
  s.DirectoryText = destination;
  logic.ExportData(s);
  std::string expected = GetParam().Expected;
  // The destination, in the form the message gives it, takes the place of "{}".
  if (const size_t at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, destination);
  // A folder that does not exist is offered to be made; declined, nothing happens.
  const std::string offer = " does not exist.";
  if (expected.size() > offer.size() && expected.compare(expected.size() - offer.size(), offer.size(), offer) == 0) {
    EXPECT_TRUE(hooks.Errors.empty());
    EXPECT_EQ(hooks.Questions, std::vector<std::string>{expected + " Create it?"});
  } else {
    EXPECT_EQ(hooks.Errors, std::vector<std::string>{expected});
  }
  EXPECT_TRUE(summaries.empty());
  // Only the file the test wrote is in the folder, so each refusal came before anything was
  // written.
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
  // depath points at a folder of the test's own, where the system form's definition is written
  // below.
  const ScopedEnv depath("depath", deDir.Path().c_str());
  detest::DatabaseSpec db = SalesDatabase();
  detest::WriteFile(deDir.File("printers.dbs"), detest::OldDefinitionBytes(db.Forms[2]));
  Open(db);
  Tick(" Printers");
  s.DirectoryText = outDir.Path();
  logic.ExportData(s);
  EXPECT_TRUE(hooks.Errors.empty()) << hooks.Errors[0];
  // The system form is exported under its name without the leading space.
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"Printers.csv"});
  EXPECT_EQ(detest::ReadFile(outDir.File("Printers.csv")), "Name\r\n\"Laser\"\r\n");
}

TEST_F(MainLogic, OutputThatCannotBeCreatedIsNamedWithItsReason) {
  Open(SalesDatabase());
  Tick("Customers");
  Tick("Orders");
  s.DirectoryText = outDir.Path();
  // A folder in the way of Customers.csv makes that output impossible to create. Orders must still
  // be written.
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
#ifdef _WIN32
  GTEST_SKIP() << "a folder's permission bits lock nobody out on Windows";
#else
  // Root writes into every folder, so under root the locked folder would not fail.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into every folder";
#endif
  Open(SalesDatabase());
  Tick("Customers");
  s.DirectoryText = outDir.Path();
  std::filesystem::permissions(outDir.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  logic.ExportData(s);
  // Write permission is restored before any assertion can stop the test, so the folder can still
  // be removed afterwards.
  std::filesystem::permissions(outDir.Path(), std::filesystem::perms::owner_all);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_NE(summaries[0].Heading, "Exports complete.");
  EXPECT_EQ(summaries[0].Lines, std::vector<std::string>{"Customers: " + outDir.File("Customers.csv") +
                                                         " cannot be created: permission denied (IO Error: 13)"});
}

TEST_F(MainLogic, DamagedDataFileIsNeverComplete) {
  detest::DatabaseSpec db = SalesDatabase();
  detest::WriteDatabase(dbDir.Path(), db);
  // Customers' data file ends one record early.
  const std::string customers = detest::ReadFile(dbDir.File("CUSTOMER.DBM"));
  // Removes the last 9 bytes of Customers' data file, one record of this form. The last record,
  // Jones, is lost, and Smith and the deleted Gone remain.
  detest::WriteFile(dbDir.File("CUSTOMER.DBM"), customers.substr(0, customers.size() - 9));
  logic.OpenDatabase(s, dbDir.Path(), db.DictionaryFile);
  // The list reads the file as it is: 2 records read of the 3 the dictionary gives, one live and
  // one deleted.
  EXPECT_EQ(EntryNote(s.Entries[0]), "  (1 live record, 1 deleted; the data file ends after 2 records of the 3 the "
                                     "dictionary gives)");
  // Orders loses its data file after the list was made: the export writes the heading line alone.
  std::filesystem::remove(dbDir.File("ORDERS.DBM"));
  Tick("Customers");
  Tick("Orders");
  s.DirectoryText = outDir.Path();
  logic.ExportData(s);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Heading, "Not every form was exported in full.");
  ASSERT_EQ(summaries[0].Lines.size(), 2u);
  EXPECT_EQ(summaries[0].Lines[0], "Customers: 1 record written to " + outDir.File("Customers.csv") +
                                       ", but the data file ends after 2 records of the 3 the dictionary gives");
  // The line starts with the reason the file could not be read, names the data file, and ends
  // saying the output holds the heading line only.
  EXPECT_EQ(summaries[0].Lines[1].rfind("Orders: the data file cannot be read (", 0), 0u) << summaries[0].Lines[1];
  EXPECT_NE(summaries[0].Lines[1].find("ORDERS.DBM"), std::string::npos) << summaries[0].Lines[1];
  EXPECT_NE(summaries[0].Lines[1].find("); " + outDir.File("Orders.csv") + " holds the heading line only"),
            std::string::npos)
      << summaries[0].Lines[1];
}

TEST_F(MainLogic, MissingDefinitionIsReportedAndTheOtherFormsGoOn) {
  detest::DatabaseSpec db = SalesDatabase();
  detest::WriteDatabase(dbDir.Path(), db);
  // Removes every file of Customers other than its .DBM data file, that is, its definition.
  for (const auto& f : std::filesystem::directory_iterator(dbDir.Path())) {
    const std::string name = f.path().filename().string();
    if (name.size() > 4 && (name.substr(0, 8) == "CUSTOMER" || name.substr(0, 8) == "customer") &&
        name.find(".DBM") == std::string::npos && name.find(".dbm") == std::string::npos)
      std::filesystem::remove(f.path());
  }
  logic.OpenDatabase(s, dbDir.Path(), db.DictionaryFile);
  // The list marks the form; one made before the definition went (as here
  // when the mark is taken away) hands it to the export, which raises an error.
  ASSERT_EQ(s.Entries[0].Text, "Customers");
  EXPECT_NE(s.Entries[0].Problem, "");
  // Clearing the mark makes the entry look like one made before the definition went, so the export
  // itself meets the missing definition.
  s.Entries[0].Problem.clear();
  Tick("Customers");
  Tick("Orders");
  s.DirectoryText = outDir.Path();
  // Guarded returns true, so no exception escapes the handler. The failure reaches the summary
  // instead of the error hook.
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
  // Deleted ticked with Live left on gives the "=A" entry. The handler's file must match, byte for
  // byte, ExportForm's file made with the same options.
  ExportForm("Customers=A", *logic.Database(), o, log);
  EXPECT_EQ(detest::ReadFile(outDir.File("Customers.csv")), detest::ReadFile(direct.File("Customers.csv")));
}

// ---- the preview

// The text an export file would hold, made of a preview's headings and rows.
std::string PreviewText(TFormPreview& preview, char delimiter) {
  while (!preview.AtEnd()) preview.Fetch(1000);
  std::string text;
  // Joins the cells as they are, with the delimiter between them and CRLF at the end. Any quotes
  // the file holds must already be in the preview's texts.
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
  // The sample databases in VELDRUNE_SAMPLE_DIR, exported with every form ticked and the options
  // of each case.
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
    // The output file's name comes from the entry through TableEntry, TableName and OutputName,
    // the same way the export names it.
    const std::string file = outDir.File(OutputName(TableName(MainWindowLogic::TableEntry(s, s.Entries[i].Text))) + ".csv");
    EXPECT_EQ(PreviewText(*preview, logic.Options(s).Delimiter), detest::ReadFile(file)) << s.Entries[i].Text;
    // The preview reads as many records as the list counted for the form, deleted ones included.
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
  // An entry for a form the database lacks, at index 2, after Customers and Orders.
  s.Entries.push_back({"Ghost", false});
  const std::unique_ptr<TFormPreview> preview = logic.MakePreview(s, 2);
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->Headings().empty());
  EXPECT_TRUE(preview->AtEnd());
  // The preview still exists, but it has no headings, is already at its end and gives the reason.
  EXPECT_EQ(preview->Problem(), "Table Ghost doesn't exist.");
  // Indexes past the list, or below 0, give no preview.
  EXPECT_EQ(logic.MakePreview(s, 3), nullptr);
  EXPECT_EQ(logic.MakePreview(s, -1), nullptr);
  s.Exporting = true;
  EXPECT_EQ(logic.MakePreview(s, 0), nullptr);  // the export has the database
}

}  // namespace

namespace {

// A destination that is the database folder with the data files' extension:
// every form that would replace a database file is refused, once, in the
// summary's line naming both files without the script's syntax, and the
// database keeps its bytes.
TEST_F(MainLogic, OutputThatWouldReplaceADatabaseFileIsRefused) {
  Open(SalesDatabase());
  // Orders' data file is read before the export, so its bytes can be compared after it.
  const std::string orders = detest::ReadFile(dbDir.File("ORDERS.DBM"));
  Tick("Orders");
  s.DirectoryText = dbDir.Path();
  // The data files' extension, so Orders' output would land on ORDERS.DBM, which differs only in
  // case.
  s.FileType = "DBM";
  // A local list that hides the fixture's own. ShowSummary is rebound to fill it.
  std::vector<TExportSummary> summaries;
  logic.ShowSummary = [&](const TExportSummary& summary) { summaries.push_back(summary); };
  logic.ExportData(s);
  EXPECT_TRUE(hooks.Errors.empty());
  ASSERT_EQ(summaries.size(), 1u);
  // The only ticked form was refused, so the run kept nothing.
  EXPECT_EQ(summaries[0].Heading, "Nothing was exported.");
  EXPECT_EQ(summaries[0].Lines, std::vector<std::string>{"Orders: not written: the output file " + dbDir.Path() +
                                                         "Orders.DBM would replace the database file " +
                                                         dbDir.Path() + "ORDERS.DBM"});
  EXPECT_EQ(detest::ReadFile(dbDir.File("ORDERS.DBM")), orders);
}

// The summary names a refused output too, and never says "Exports complete.".
TEST_F(MainLogic, RefusedOutputHasItsLineInTheSummary) {
  // Customers' output, Customers.DBM, differs from its data file CUSTOMER.DBM and is written.
  // Orders' output is refused, so the heading is the incomplete one.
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
                                       "ORDERS.DBM");
}

// ---- the forms list: live and deleted records, forms that cannot be exported

TEST_F(MainLogic, ListCountsLiveAndDeletedRecordsByTheirStatusBytes) {
  detest::DatabaseSpec db = SalesDatabase();
  // Archive holds two records, both deleted.
  db.Forms.push_back(NamesForm("Archive", "ARCHIVE.DBM", {"-Old", "-Older"}));
  Open(db);
  ASSERT_EQ(s.Entries, Unticked({"Archive", "Customers", "Orders"}));
  struct Counts {
    long long Records, Live, Deleted;
    const char* Note;
  };
  // In list order: Archive, Customers and Orders. A form with no deleted records shows a single
  // total, with "record" in the singular for one.
  const std::vector<Counts> expected = {{2, 0, 2, "  (0 live records, 2 deleted)"},
                                        {3, 2, 1, "  (2 live records, 1 deleted)"},
                                        {1, 1, 0, "  (1 record)"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const TListEntry& e = s.Entries[i];
    EXPECT_EQ(e.Records, expected[i].Records) << e.Text;
    EXPECT_EQ(e.Live, expected[i].Live) << e.Text;
    EXPECT_EQ(e.Deleted, expected[i].Deleted) << e.Text;
    EXPECT_EQ(EntryNote(e), expected[i].Note) << e.Text;
    EXPECT_EQ(e.Problem, "") << e.Text;
  }
  // The rows an export writes follow Live and Deleted.
  EXPECT_EQ(MainWindowLogic::SelectedRows(s, 1), 2);
  s.Deleted = true;
  EXPECT_EQ(MainWindowLogic::SelectedRows(s, 1), 3);
  s.Live = false;
  EXPECT_EQ(MainWindowLogic::SelectedRows(s, 1), 1);
  // An index past the list gives -1.
  EXPECT_EQ(MainWindowLogic::SelectedRows(s, 3), -1);
}

TEST(EntryNotes, SayCountsOrWhyNot) {
  TListEntry big{"Big", false, 1000000};
  big.Live = 999999;
  big.Deleted = 1;
  // The counts are grouped with commas.
  EXPECT_EQ(EntryNote(big), "  (999,999 live records, 1 deleted)");
  TListEntry uncounted{"Old", false, 4};
  // With Live and Deleted left at 0 the note gives the total alone.
  EXPECT_EQ(EntryNote(uncounted), "  (4 records)");
  TListEntry bad{"Bad", false, 4};
  bad.Problem = "its definition holds no fields";
  // A problem replaces the counts.
  EXPECT_EQ(EntryNote(bad), "  (cannot be exported: its definition holds no fields)");
  // An entry without records has no note.
  EXPECT_EQ(EntryNote(TListEntry{"Stale", false}), "");
}

struct UnexportableCase {
  const char* Name;
  const char* ProblemStart;  // the start of the reason
  const char* Named;         // a file the reason names, or ""
};

class Unexportable : public MainLogic, public testing::WithParamInterface<UnexportableCase> {};

// A database with Orders, which is sound, and Broken, damaged as the case says.
TEST_P(Unexportable, IsMarkedInTheListAndRefusedAtExport) {
  const UnexportableCase& c = GetParam();
  const std::string name = c.Name;
  detest::FormSpec broken = NamesForm("Broken", "BROKEN.DBM", {"x", "y"});
  // Only the NoFields case clears the fields. The other cases remove files after the database is
  // written.
  if (name == "NoFields") broken.Fields.clear();
  detest::DatabaseSpec db = Database(3, "Faults", {NamesForm("Orders", "ORDERS.DBM", {"A100"}), broken});
  detest::WriteDatabase(dbDir.Path(), db);
  for (const auto& f : std::filesystem::directory_iterator(dbDir.Path())) {
    const std::string file = f.path().filename().string();
    // BROKEN.DBM is the data file, and every other file starting BROKEN belongs to the definition.
    const bool data = file == "BROKEN.DBM";
    const bool definition = !data && file.rfind("BROKEN", 0) == 0;
    if ((name == "MissingDefinition" && definition) || (name == "MissingDataFile" && data))
      std::filesystem::remove(f.path());
  }
  logic.OpenDatabase(s, dbDir.Path(), db.DictionaryFile);
  ASSERT_EQ(s.Entries, Unticked({"Broken", "Orders"}));
  const std::string problem = s.Entries[0].Problem;
  EXPECT_EQ(problem.rfind(c.ProblemStart, 0), 0u) << problem;
  // An empty Named skips the check of which file the reason names.
  if (*c.Named) EXPECT_NE(problem.find(c.Named), std::string::npos) << problem;
  EXPECT_EQ(EntryNote(s.Entries[0]), "  (cannot be exported: " + problem + ")");
  EXPECT_EQ(s.Entries[1].Problem, "");

  // "Select All" passes it over.
  s.SelectAll = true;
  logic.SelectAll(s);
  EXPECT_EQ(s.Entries, (std::vector<TListEntry>{{"Broken", false}, {"Orders", true}}));

  // Ticked by hand, the export is refused before anything is written, naming it and why.
  Tick("Broken");
  s.DirectoryText = outDir.Path();
  logic.ExportData(s);
  // One error names each ticked form that cannot be exported, with its reason, under a first line.
  EXPECT_EQ(hooks.Errors, std::vector<std::string>{"These ticked forms cannot be exported; untick them first:\nBroken: " +
                                                   problem});
  EXPECT_TRUE(summaries.empty());
  EXPECT_TRUE(OutputFiles().empty());
  EXPECT_FALSE(s.Exporting);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Unexportable,
    testing::Values(UnexportableCase{"NoFields", "its definition holds no fields", ""},
                    UnexportableCase{"MissingDefinition", "its definition cannot be read: ", "BROKEN"},
                    UnexportableCase{"MissingDataFile", "its data file cannot be read: ", "BROKEN.DBM"}),
    [](const testing::TestParamInfo<UnexportableCase>& info) { return std::string(info.param.Name); });

// ---- the preview's count, the common delimiters, the window's place

struct PreviewCountCase {
  long long Shown, Total;
  bool AtEnd;
  const char* Expected;
};

// Each case gives the rows shown, the total, whether the preview reached its end, and the text
// expected. 500 is the preview's limit.
TEST(PreviewCount, SaysHowManyOfHowMany) {
  for (const PreviewCountCase& c : {
           PreviewCountCase{3, 3, true, "Showing all 3 records."},
           PreviewCountCase{1, 1, true, "Showing the only record."},
           PreviewCountCase{0, 0, true, "No record to show."},
           PreviewCountCase{50, 1000000, false, "Showing 50 of 1,000,000 records; scroll down for more."},
           PreviewCountCase{500, 1000000, false,
                            "Showing 500 of 1,000,000 records: the preview stops at 500; the export writes them all."},
           PreviewCountCase{50, -1, false, "Showing 50 records; more follow."},
           PreviewCountCase{2, 5, true, "Showing all 2 records."},  // the data file held fewer than counted
       })
    EXPECT_EQ(PreviewCountText(c.Shown, c.Total, c.AtEnd, 500), c.Expected) << c.Shown << " of " << c.Total;
}

TEST(CommonDelimiters, AreFoundFromTheDelimiterBox) {
  EXPECT_EQ(CommonDelimiterIndex(","), 0);
  // An empty box matches the comma, since an empty delimiter exports with a comma.
  EXPECT_EQ(CommonDelimiterIndex(""), 0);  // empty exports with a comma
  EXPECT_EQ(CommonDelimiterIndex(";"), 1);
  EXPECT_EQ(CommonDelimiterIndex("\t"), 2);
  EXPECT_EQ(CommonDelimiterIndex("|"), 3);
  // A character not in the table gives -1.
  EXPECT_EQ(CommonDelimiterIndex("#"), -1);
  EXPECT_EQ(std::string(kCommonDelimiters[2].Label), "Tab");
}

TEST_F(MainLogic, TabDelimiterReachesTheExportAsATab) {
  detest::FormSpec people = NamesForm("People", "PEOPLE.DBM");
  // Two 8-character text fields, Name at offset 1 and Town at offset 9.
  people.RecordLength = 17;
  people.Fields = {desktoptest::NameField("Name"), desktoptest::NameField("Town")};
  people.Fields[1].Offset = 9;
  people.Records = {detest::Record(17).Text(1, "Smith").Text(9, "Leeds")};
  Open(Database(3, "Tabs", {people}));
  Tick("People");
  s.DirectoryText = outDir.Path();
  // The delimiter text is taken from the common delimiters' table, as choosing Tab in the box
  // would give it.
  s.DelimiterText = std::string(1, kCommonDelimiters[CommonDelimiterIndex("\t")].Delimiter);
  EXPECT_EQ(logic.Options(s).Delimiter, '\t');
  logic.ExportData(s);
  EXPECT_EQ(detest::ReadFile(outDir.File("People.csv")), "Name\tTown\r\n\"Smith\"\t\"Leeds\"\r\n");
  // Remembered as the tab it is.
  logic.Close(s);
  TMainState again;
  MainWindowLogic second{TDesktopPlaces{programDir.Path(), configDir.Path() + "Veldrune2009/", documentsDir.Path()}};
  second.Create(again);
  EXPECT_EQ(again.DelimiterText, "\t");
}

TEST_F(MainLogic, WindowPlaceIsRememberedBesideTheOriginalKeys) {
  // Without keys of its own the window takes its design size.
  EXPECT_EQ(s.WindowWidth, 0);
  EXPECT_FALSE(s.WindowMaximized);
  s.DirectoryText = outDir.Path();
  s.SourcePath = "/data/";
  // A negative left edge, as for a window partly off the screen, is kept as it is.
  s.WindowLeft = -20;
  s.WindowTop = 30;
  s.WindowWidth = 800;
  s.WindowHeight = 600;
  s.WindowMaximized = true;
  logic.Close(s);
  const TIniFile ini(logic.SettingsPath());
  // The original section keeps its two keys and nothing else; the place has a section of its own.
  EXPECT_EQ(ini.ReadString("paths", "destination", "missing"), outDir.Path());
  EXPECT_EQ(ini.ReadString("paths", "source", "missing"), "/data/");
  std::vector<std::string> pathKeys;
  for (const auto& [key, value] : ini.ReadSectionValues("paths")) pathKeys.push_back(key);
  EXPECT_EQ(pathKeys, (std::vector<std::string>{"destination", "source"}));
  EXPECT_EQ(ini.ReadString("window", "left", "missing"), "-20");
  EXPECT_EQ(ini.ReadString("window", "height", "missing"), "600");
  // Maximized is written as "1".
  EXPECT_EQ(ini.ReadString("window", "maximized", "missing"), "1");

  TMainState again;
  MainWindowLogic second{TDesktopPlaces{programDir.Path(), configDir.Path() + "Veldrune2009/", documentsDir.Path()}};
  second.Create(again);
  EXPECT_EQ(again.WindowLeft, -20);
  EXPECT_EQ(again.WindowTop, 30);
  EXPECT_EQ(again.WindowWidth, 800);
  EXPECT_EQ(again.WindowHeight, 600);
  EXPECT_TRUE(again.WindowMaximized);
  EXPECT_EQ(again.DirectoryText, outDir.Path());
  EXPECT_EQ(again.SourcePath, "/data/");
}

TEST_F(MainLogic, FileWithTheOriginalKeysOnlyLeavesTheWindowAlone) {
  std::filesystem::create_directories(configDir.Path() + "Veldrune2009/");
  // The window section's values cannot be used: the width is not a number and the height is
  // negative. Both sizes stay 0, while the paths are still read.
  detest::WriteFile(logic.SettingsPath(), "[paths]\r\ndestination=/out/\r\nsource=/src/\r\n"
                                          "[window]\r\nwidth=huge\r\nheight=-5\r\n");
  TMainState again;
  MainWindowLogic second{TDesktopPlaces{programDir.Path(), configDir.Path() + "Veldrune2009/", documentsDir.Path()}};
  second.Create(again);
  EXPECT_EQ(again.DirectoryText, "/out/");
  EXPECT_EQ(again.SourcePath, "/src/");
  EXPECT_EQ(again.WindowWidth, 0);
  EXPECT_EQ(again.WindowHeight, 0);
}

TEST_F(MainLogic, HandlersWaitWhileAnExportRuns) {
  Open(SalesDatabase());
  // While an export runs, Select All changes no tick and PickDestination opens no folder dialog.
  s.Exporting = true;
  s.SelectAll = true;
  logic.SelectAll(s);
  EXPECT_EQ(s.Entries, Unticked({"Customers", "Orders"}));
  hooks.FolderAnswer = outDir.Path();
  logic.PickDestination(s);
  EXPECT_TRUE(hooks.FolderBases.empty());
}

}  // namespace
