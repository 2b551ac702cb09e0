// The database selection dialog's handlers, on its plain state.
#include "desktop/logic/dbsellogic.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "desktoptest.h"

using desktoptest::HookLog;

namespace {

// A folder with a DataEase 4.x database "Sales" and a DfW database "Stock".
class FolderWithTwoDatabases : public testing::Test {
 protected:
  // Version byte 3 is listed as "4.x" and byte 5 with the DfW marker as "DfW"; the dictionary
  // names differ in case and are expected back exactly as written.
  void SetUp() override {
    detest::WriteDatabase(dir.Path(), desktoptest::Database(3, "Sales",
                                                            {desktoptest::NamesForm("Customers", "CUST.DBM")},
                                                            "RDRRAAAA.DBM"));
    detest::DatabaseSpec stock = desktoptest::Database(5, "Stock", {}, "rdrrbaaa.dbm");
    stock.DfWMarker = true;
    detest::WriteDatabase(dir.Path(), stock);
    // Attach installs callbacks that record into `hooks`, so each test can read what was asked and
    // set the picker's answer.
    hooks.Attach(ui);
  }

  // The file of every listed entry, by its text.
  std::map<std::string, std::string> Listed() const {
    // Pairs texts and files by index up to the number of dictionaries, which assumes database
    // entries come before subfolders; the size check catches a list longer than the two together.
    std::map<std::string, std::string> m;
    EXPECT_EQ(s.ListItems.size(), s.DictionaryFiles.size() + s.Subfolders.size());
    for (size_t i = 0; i < s.ListItems.size() && i < s.DictionaryFiles.size(); ++i)
      m[s.ListItems[i]] = s.DictionaryFiles[i];
    return m;
  }

  detest::TempFolder dir;
  HookLog hooks;
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
};

// Each entry's text is the version label, two spaces, then the database title.
const std::map<std::string, std::string> kBothDatabases = {{"4.x  Sales", "RDRRAAAA.DBM"},
                                                           {"DfW  Stock", "rdrrbaaa.dbm"}};

TEST_F(FolderWithTwoDatabases, ScanListsEachDatabaseWithItsDictionaryFile) {
  logic.SetStartFolder(s, dir.Path());
  logic.Scan(s);
  EXPECT_EQ(s.FolderText, dir.Path());
  EXPECT_EQ(s.PickerBase, dir.Path());
  EXPECT_EQ(s.DatabaseFolder, dir.Path());
  EXPECT_EQ(Listed(), kBothDatabases);
}

// The text keeps what was typed, while DatabaseFolder gets the final separator back.
TEST_F(FolderWithTwoDatabases, FolderWithoutFinalSeparatorScansTheSameFolder) {
  std::string bare = dir.Path();
  bare.pop_back();
  logic.SetStartFolder(s, bare);
  logic.Scan(s);
  EXPECT_EQ(s.FolderText, bare);
  EXPECT_EQ(s.DatabaseFolder, dir.Path());
  EXPECT_EQ(Listed(), kBothDatabases);
}

TEST_F(FolderWithTwoDatabases, OkReturnsTheFileOfTheSelectedEntryNotItsText) {
  logic.SetStartFolder(s, dir.Path());
  logic.Scan(s);
  ASSERT_EQ(s.ListItems.size(), 2u);
  s.SelectedIndex = 1;
  logic.Choose(s);
  EXPECT_TRUE(s.CloseRequested);
  // The file is found from the selected text through the map, so the check holds whatever order
  // the two entries are listed in.
  EXPECT_EQ(s.ChosenDictionary, kBothDatabases.at(s.ListItems[1]));
}

TEST_F(FolderWithTwoDatabases, OkWithoutSelectionSaysSoAndStays) {
  logic.SetStartFolder(s, dir.Path());
  logic.Scan(s);
  s.SelectedIndex = -1;  // the user cleared the preselection
  logic.Choose(s);
  EXPECT_FALSE(s.CloseRequested);
  EXPECT_EQ(s.ChosenDictionary, "");
  EXPECT_EQ(s.Note, "Select a database in the list first.");
  s.SelectedIndex = 0;
  logic.Choose(s);
  EXPECT_TRUE(s.CloseRequested);
  EXPECT_EQ(s.Note, "");
}

TEST_F(FolderWithTwoDatabases, NextShowingForgetsTheEarlierChoiceSoCancelGivesNone) {
  logic.SetStartFolder(s, dir.Path());
  logic.Scan(s);
  s.SelectedIndex = 0;
  logic.Choose(s);
  ASSERT_NE(s.ChosenDictionary, "");
  // Scanning again, as a new showing does, clears ChosenDictionary, so Cancel reports no choice
  // while DatabaseFolder stays.
  logic.Scan(s);  // shown again
  logic.Cancel(s);
  EXPECT_TRUE(s.CloseRequested);
  EXPECT_EQ(s.ChosenDictionary, "");
  EXPECT_EQ(s.DatabaseFolder, dir.Path());
}

TEST_F(FolderWithTwoDatabases, UpFolderGoesOneLevelAndScansIt) {
  const std::string inner = dir.Path() + "inner";
  std::filesystem::create_directory(inner);
  for (const std::string& typed : {inner, inner + "/"}) {
    // Each round starts from a fresh state, so the second round cannot reuse the first's results.
    s = TDialogState();
    logic.SetStartFolder(s, typed);
    logic.Scan(s);
    EXPECT_TRUE(s.ListItems.empty());
    EXPECT_EQ(s.Note, "No DataEase database in this folder.");
    // `inner` is empty, so UpFolder must both move to the parent and scan it, clearing the earlier
    // note.
    logic.UpFolder(s);
    EXPECT_EQ(s.FolderText, dir.Path()) << typed;
    EXPECT_EQ(s.PickerBase, dir.Path());
    EXPECT_EQ(s.DatabaseFolder, dir.Path());
    EXPECT_EQ(Listed(), kBothDatabases);
    EXPECT_EQ(s.Note, "");
  }
}

TEST_F(FolderWithTwoDatabases, EnterScansTheFolderTyped) {
  logic.SetStartFolder(s, "/");
  // Scanning starts at "/" and the box is then edited, as if typed, so EnterFolder must scan the
  // box and not the start folder.
  s.FolderText = dir.Path().substr(0, dir.Path().size() - 1);  // typed, without the final separator
  logic.EnterFolder(s);
  EXPECT_EQ(s.DatabaseFolder, dir.Path());
  EXPECT_EQ(s.PickerBase, s.FolderText);
  EXPECT_EQ(Listed(), kBothDatabases);
}

TEST_F(FolderWithTwoDatabases, DamagedDictionaryIsListedWithItsReasonAndTheScanGoesOn) {
  // Ten zero bytes under a dictionary name sorting between the two sound ones and "rdrrdaaa.dbm",
  // so the scan must go on past it.
  detest::WriteFile(dir.File("RDRRCAAA.DBM"), std::string(10, '\0'));  // before the sound "rdrrdaaa.dbm"
  detest::WriteDatabase(dir.Path(), desktoptest::Database(3, "Delta", {}, "rdrrdaaa.dbm"));
  logic.SetStartFolder(s, dir.Path());
  logic.Scan(s);
  ASSERT_EQ(s.ListItems.size(), 4u);
  ASSERT_EQ(s.Damage.size(), 4u);
  int damagedAt = -1;
  for (size_t i = 0; i < s.ListItems.size(); ++i) {
    if (s.DictionaryFiles[i] != "RDRRCAAA.DBM") {
      EXPECT_EQ(s.Damage[i], "") << s.ListItems[i];
      continue;
    }
    damagedAt = static_cast<int>(i);
    // A damaged entry's text starts with "damaged  ", the file name and ": ", and its Damage
    // reason names the full path; every other entry has an empty reason.
    EXPECT_EQ(s.ListItems[i].rfind("damaged  RDRRCAAA.DBM: ", 0), 0u) << s.ListItems[i];
    EXPECT_NE(s.Damage[i].find(dir.File("RDRRCAAA.DBM")), std::string::npos) << s.Damage[i];
  }
  std::map<std::string, std::string> sound = Listed();
  // The damaged text is removed so the remaining entries can be compared with the three sound
  // databases.
  sound.erase(s.ListItems[static_cast<size_t>(damagedAt)]);
  EXPECT_EQ(sound, (std::map<std::string, std::string>{
                       {"4.x  Sales", "RDRRAAAA.DBM"}, {"DfW  Stock", "rdrrbaaa.dbm"}, {"4.x  Delta", "rdrrdaaa.dbm"}}));
  // Choosing the damaged entry says why and keeps the dialog open.
  s.SelectedIndex = damagedAt;
  logic.Choose(s);
  EXPECT_FALSE(s.CloseRequested);
  EXPECT_EQ(s.ChosenDictionary, "");
  EXPECT_EQ(s.Note, "This dictionary is damaged and cannot be opened: " + s.Damage[static_cast<size_t>(damagedAt)]);
}

TEST_F(FolderWithTwoDatabases, PickedFolderIsScanned) {
  logic.SetStartFolder(s, "/");
  hooks.FolderAnswer = dir.Path();
  logic.PickFolder(s);
  // The picker opens at the current PickerBase ("/" from the start folder); its answer becomes the
  // box text and is scanned.
  EXPECT_EQ(hooks.FolderBases, std::vector<std::string>{"/"});
  EXPECT_EQ(s.FolderText, dir.Path());
  EXPECT_EQ(s.PickerBase, dir.Path());
  EXPECT_EQ(Listed(), kBothDatabases);
}

TEST_F(FolderWithTwoDatabases, CancelledPickerChangesNothing) {
  logic.SetStartFolder(s, dir.Path());
  logic.Scan(s);
  s.SelectedIndex = 1;
  const TDialogState before = s;
  // No answer stands for a cancelled picker: the box, base, list and selection stay as they were.
  hooks.FolderAnswer = std::nullopt;
  logic.PickFolder(s);
  EXPECT_EQ(s.FolderText, before.FolderText);
  EXPECT_EQ(s.PickerBase, before.PickerBase);
  EXPECT_EQ(s.ListItems, before.ListItems);
  EXPECT_EQ(s.SelectedIndex, 1);
}

TEST(DialogStartFolder, FolderThatCannotBeEnteredGivesRoot) {
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
  // A start folder that cannot be entered falls back to the root for both the box and the picker.
  logic.SetStartFolder(s, "/no/such/folder/veldrune/");
  EXPECT_EQ(s.FolderText, "/");
  EXPECT_EQ(s.PickerBase, "/");
}

TEST(DialogStartFolder, EmptyTextKeepsWhatTheBoxHad) {
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
  s.FolderText = "/srv/";
  s.PickerBase = "/srv/";
  // Empty text leaves the box and the picker base as they were.
  logic.SetStartFolder(s, "");
  EXPECT_EQ(s.FolderText, "/srv/");
  EXPECT_EQ(s.PickerBase, "/srv/");
}

TEST(DialogStartFolder, StartFolderDoesNotMoveTheCurrentFolder) {
  detest::TempFolder dir;
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
  // Setting the start folder must not change the process's working folder.
  const auto before = std::filesystem::current_path();
  logic.SetStartFolder(s, dir.Path());
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_EQ(s.FolderText, dir.Path());
}

TEST(DialogScan, EmptyFolderBoxScansNothingAndKeepsTheFolder) {
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
  s.DatabaseFolder = "/earlier/";
  s.ListItems = {"4.x  Old"};
  s.DictionaryFiles = {"RDRRAAAA.DBM"};
  s.FolderText = "";
  // An empty box clears both lists but leaves DatabaseFolder at the earlier folder.
  logic.Scan(s);
  EXPECT_TRUE(s.ListItems.empty());
  EXPECT_TRUE(s.DictionaryFiles.empty());
  EXPECT_EQ(s.DatabaseFolder, "/earlier/");
}

struct EmptyCase {
  const char* Name;
  const char* Expected;
};

class EmptyFolderNotes : public testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyFolderNotes, SayWhyNothingIsListed) {
  detest::TempFolder dir;
  std::string folder = dir.Path();
  const std::string name = GetParam().Name;
  // "Missing" names a path that does not exist, "File" a plain file, and "OnlyOtherFiles" a folder
  // whose one file has a dictionary-like name with another extension.
  if (name == "Missing") folder = dir.Path() + "missing";
  if (name == "File") {
    detest::WriteFile(dir.File("plain.txt"), "x");
    folder = dir.File("plain.txt");
  }
  if (name == "OnlyOtherFiles") detest::WriteFile(dir.File("RDRRAAAA.TXT"), "x");
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
  s.ListItems = {"4.x  Old"};
  s.DictionaryFiles = {"RDRRAAAA.DBM"};
  s.FolderText = folder;
  logic.Scan(s);
  EXPECT_TRUE(s.ListItems.empty());
  EXPECT_TRUE(s.DictionaryFiles.empty());
  // Even when nothing is listed, DatabaseFolder takes the box text with a final separator added if
  // missing.
  EXPECT_EQ(s.DatabaseFolder, folder.back() == '/' ? folder : folder + "/");
  EXPECT_EQ(s.Note, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyFolderNotes,
                         testing::Values(EmptyCase{"Empty", "No DataEase database in this folder."},
                                         EmptyCase{"OnlyOtherFiles", "No DataEase database in this folder."},
                                         EmptyCase{"Missing", "This folder does not exist."},
                                         EmptyCase{"File", "This is not a folder."}),
                         [](const testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.Name); });

TEST(DialogScan, UnreadableFolderSaysSo) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's permission bits lock nobody out on Windows";
#else
  // Root ignores permission bits, so the folder could still be read.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
#endif
  detest::TempFolder dir;
  const std::string locked = dir.Path() + "locked";
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
  s.FolderText = locked;
  logic.Scan(s);
  // Permissions are restored straight after Scan so the locked folder does not stay unreadable
  // after the test.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  EXPECT_TRUE(s.ListItems.empty());
  EXPECT_EQ(s.Note.rfind("This folder cannot be read: ", 0), 0u) << s.Note;
}

TEST(DialogScan, FolderThatIsADictionaryNameIsListedAsDamaged) {
  detest::TempFolder dir;
  // A folder carrying a dictionary's name must not stop the scan: it is listed as damaged and, as
  // a folder, among the subfolders too.
  std::filesystem::create_directory(dir.File("RDRRCAAA.DBM"));  // a folder with a dictionary's name
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
  s.FolderText = dir.Path();
  EXPECT_NO_THROW(logic.Scan(s));
  EXPECT_EQ(s.DatabaseFolder, dir.Path());
  ASSERT_EQ(s.DictionaryFiles.size(), 1u);
  EXPECT_EQ(s.ListItems[0].rfind("damaged  RDRRCAAA.DBM: ", 0), 0u) << s.ListItems[0];
  EXPECT_EQ(s.Note, "");
  // The folder is a folder all the same, listed to be entered.
  EXPECT_EQ(s.Subfolders, std::vector<std::string>{"RDRRCAAA.DBM"});
}

struct UpCase {
  const char* Before;
  const char* After;
};

class UpFolderRule : public testing::TestWithParam<UpCase> {};

TEST_P(UpFolderRule, GoesUpByTheSeparators) {
  // Checks the text rule alone, then that UpFolder applies the same rule to the box.
  EXPECT_EQ(UpFolderText(GetParam().Before), GetParam().After);
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
  s.FolderText = GetParam().Before;
  s.PickerBase = "/picker/";
  logic.UpFolder(s);
  EXPECT_EQ(s.FolderText, GetParam().After);
}

// Final separators are dropped, then the text is cut after the last remaining separator: "/data//"
// becomes "/data" and then "/". Text without a separator stays unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, UpFolderRule,
                         testing::Values(UpCase{"/data/db/", "/data/"},  // one level
                                         UpCase{"/data/db", "/data/"},   // the same without the final separator
                                         UpCase{"/data//", "/"},         //
                                         UpCase{"/data", "/"},           //
                                         UpCase{"/", "/"},               // the root stays
                                         UpCase{"data/db", "data/"},     //
                                         UpCase{"data", "data"},         // no separator: unchanged
                                         UpCase{"", ""}));

TEST(UpFolderPicker, FollowsTheBoxUnlessNothingChanged) {
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
  s.FolderText = "/no/such/folder/veldrune/db/";
  s.PickerBase = "/picker/";
  logic.UpFolder(s);
  // The picker base follows the new box text even though that folder does not exist; "data" has no
  // separator, the box stays unchanged, and the picker base does not move.
  EXPECT_EQ(s.PickerBase, "/no/such/folder/veldrune/");
  EXPECT_EQ(s.Note, "This folder does not exist.");
  s.FolderText = "data";
  logic.UpFolder(s);
  EXPECT_EQ(s.PickerBase, "/no/such/folder/veldrune/");
}

}  // namespace
