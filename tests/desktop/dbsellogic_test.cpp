// The database selection dialog's handlers, on its plain state.
#include "dbsellogic.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

#include "desktoptest.h"

using desktoptest::HookLog;

namespace {

// A folder with a DataEase 4.x database "Sales" and a DfW database "Stock".
class FolderWithTwoDatabases : public testing::Test {
 protected:
  void SetUp() override {
    detest::WriteDatabase(dir.Path(), desktoptest::Database(3, "Sales",
                                                            {desktoptest::NamesForm("Customers", "CUST.DBM")},
                                                            "RDRRAAAA.DBM"));
    detest::DatabaseSpec stock = desktoptest::Database(5, "Stock", {}, "rdrrbaaa.dbm");
    stock.DfWMarker = true;
    detest::WriteDatabase(dir.Path(), stock);
    hooks.Attach(ui);
  }

  // The file of every listed entry, by its text.
  std::map<std::string, std::string> Listed() const {
    std::map<std::string, std::string> m;
    EXPECT_EQ(s.ListItems.size(), s.DictionaryFiles.size());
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
  EXPECT_EQ(s.ChosenDictionary, kBothDatabases.at(s.ListItems[1]));
}

TEST_F(FolderWithTwoDatabases, OkWithoutSelectionClosesWithNoChoice) {
  logic.SetStartFolder(s, dir.Path());
  logic.Scan(s);
  logic.Choose(s);
  EXPECT_TRUE(s.CloseRequested);
  EXPECT_EQ(s.ChosenDictionary, "");
}

TEST_F(FolderWithTwoDatabases, NextShowingForgetsTheEarlierChoiceSoCancelGivesNone) {
  logic.SetStartFolder(s, dir.Path());
  logic.Scan(s);
  s.SelectedIndex = 0;
  logic.Choose(s);
  ASSERT_NE(s.ChosenDictionary, "");
  logic.Scan(s);  // shown again
  logic.Cancel(s);
  EXPECT_TRUE(s.CloseRequested);
  EXPECT_EQ(s.ChosenDictionary, "");
  EXPECT_EQ(s.DatabaseFolder, dir.Path());
}

TEST_F(FolderWithTwoDatabases, UpFolderKeepsTheListAndItsFolder) {
  logic.SetStartFolder(s, dir.Path());
  logic.Scan(s);
  logic.UpFolder(s);
  EXPECT_EQ(s.FolderText, std::filesystem::path(dir.Path()).parent_path().parent_path().string() + "/");
  EXPECT_EQ(s.PickerBase, s.FolderText);
  EXPECT_EQ(Listed(), kBothDatabases);
  s.SelectedIndex = 0;
  logic.Choose(s);
  EXPECT_EQ(s.ChosenDictionary, kBothDatabases.at(s.ListItems[0]));
  EXPECT_EQ(s.DatabaseFolder, dir.Path());
}

TEST_F(FolderWithTwoDatabases, PickedFolderIsScanned) {
  logic.SetStartFolder(s, "/");
  hooks.FolderAnswer = dir.Path();
  logic.PickFolder(s);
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
  logic.SetStartFolder(s, "");
  EXPECT_EQ(s.FolderText, "/srv/");
  EXPECT_EQ(s.PickerBase, "/srv/");
}

TEST(DialogStartFolder, StartFolderDoesNotMoveTheCurrentFolder) {
  detest::TempFolder dir;
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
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
  logic.Scan(s);
  EXPECT_TRUE(s.ListItems.empty());
  EXPECT_TRUE(s.DictionaryFiles.empty());
  EXPECT_EQ(s.DatabaseFolder, "/earlier/");
}

TEST(DialogScan, FolderThatDoesNotExistGivesAnEmptyList) {
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
  s.FolderText = "/no/such/folder/veldrune";
  logic.Scan(s);
  EXPECT_TRUE(s.ListItems.empty());
  EXPECT_EQ(s.DatabaseFolder, "/no/such/folder/veldrune/");
}

TEST(DialogScan, UnreadableDictionaryEndsTheScanWithTheFolderSet) {
  detest::TempFolder dir;
  std::filesystem::create_directory(dir.File("RDRRCAAA.DBM"));  // a folder with a dictionary's name
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
  s.ListItems = {"4.x  Old"};
  s.DictionaryFiles = {"RDRRAAAA.DBM"};
  s.FolderText = dir.Path();
  EXPECT_ANY_THROW(logic.Scan(s));
  EXPECT_EQ(s.DatabaseFolder, dir.Path());
  EXPECT_TRUE(s.ListItems.empty());
  EXPECT_TRUE(s.DictionaryFiles.empty());
}

struct UpCase {
  const char* Before;
  const char* After;
};

class UpFolderRule : public testing::TestWithParam<UpCase> {};

TEST_P(UpFolderRule, GoesUpByTheSeparators) {
  EXPECT_EQ(UpFolderText(GetParam().Before), GetParam().After);
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
  s.FolderText = GetParam().Before;
  s.PickerBase = "/picker/";
  logic.UpFolder(s);
  EXPECT_EQ(s.FolderText, GetParam().After);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpFolderRule,
                         testing::Values(UpCase{"/data/db/", "/data/"},  // final separator: one level
                                         UpCase{"/data/db", "/"},        // none: two levels
                                         UpCase{"/data/", "/"},          //
                                         UpCase{"/", ""},                // the root
                                         UpCase{"data", "data"},         // no separator: unchanged
                                         UpCase{"", ""}));

TEST(UpFolderPicker, FollowsTheBoxUnlessNothingChanged) {
  UiHooks ui;
  DialogLogic logic{ui};
  TDialogState s;
  s.FolderText = "/data/db/";
  s.PickerBase = "/picker/";
  logic.UpFolder(s);
  EXPECT_EQ(s.PickerBase, "/data/");
  s.FolderText = "data";
  logic.UpFolder(s);
  EXPECT_EQ(s.PickerBase, "/data/");
}

}  // namespace
