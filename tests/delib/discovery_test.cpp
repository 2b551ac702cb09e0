// Tests of database discovery: version labels and the scan of a folder.
#include "delib/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dewriter.h"
#include "common/genutils.h"
#include "common/errors.h"
#include "common/platform.h"

namespace {

// What a scan delivered, in order.
struct Scan {
  // Records, in the order FindDatabases calls the sink, each folder and each entry's display text
  // paired with its dictionary file.
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> entries;  // display text, dictionary file
  DiscoverySink Sink() {
    DiscoverySink sink;
    sink.Folder = [this](const std::string& f) { folders.push_back(f); };
    sink.Entry = [this](const DatabaseEntry& e) { entries.emplace_back(e.DisplayText, e.DictionaryFile); };
    return sink;
  }
  // Sorts by dictionary file name only, so tests whose order depends on the folder listing can
  // compare against a fixed list.
  std::vector<std::pair<std::string, std::string>> SortedEntries() const {
    auto sorted = entries;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return sorted;
  }
};

// Each call writes a database under its own dictionary name, so several databases can share one
// folder.
void WriteDictionary(const std::string& folder, const std::string& file, uint8_t versionByte,
                     const std::string& title, bool dfw = false) {
  detest::DatabaseSpec desc;
  desc.VersionByte = versionByte;
  desc.DfWMarker = dfw;
  desc.Title = title;
  desc.DictionaryFile = file;
  detest::WriteDatabase(folder, desc);
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Versions 3, 5 and 6 get a label padded with two spaces. Every other version, including 7, gets
// "", so the display text is the label followed by the title.
TEST(DiscoveryTest, VersionLabels) {
  const std::pair<uint8_t, const char*> cases[] = {
      {3, "4.x  "}, {5, "5.x  "}, {6, "DfW  "}, {7, ""}, {0, ""}, {4, ""}, {255, ""}};
  for (const auto& [version, label] : cases) EXPECT_EQ(VersionLabel(version), label) << int(version);
}

// Whether given with or without the final separator, the folder passed to the sink always ends
// with one. The version-5 dictionary with the DfW marker shows as "DfW  ".
TEST(DiscoveryTest, FolderWithAndWithoutFinalSeparator) {
  detest::TempFolder folder;
  WriteDictionary(folder.Path(), "RDRRAAAA.DBM", 3, "Sales");
  WriteDictionary(folder.Path(), "rdrrbaaa.dbm", 5, "Stock", true);
  const std::string withSep = folder.Path();
  // This drops the last character, relying on Path() ending in a separator, as the expected folder
  // withSep does.
  const std::string withoutSep = withSep.substr(0, withSep.size() - 1);
  for (const std::string& given : {withSep, withoutSep}) {
    SCOPED_TRACE(given);
    Scan scan;
    FindDatabases(given, scan.Sink());
    EXPECT_EQ(scan.folders, std::vector<std::string>{withSep});
    EXPECT_EQ(scan.SortedEntries(), (Entries{{"4.x  Sales", "RDRRAAAA.DBM"}, {"DfW  Stock", "rdrrbaaa.dbm"}}));
  }
}

// Version byte 2 shows as "4.x  ", version 7 shows the title alone, and an empty title leaves the
// label with its two trailing spaces.
TEST(DiscoveryTest, DisplayTextByVersionAndName) {
  struct Case {
    const char* label;
    uint8_t versionByte;
    bool dfw;
    const char* title;
    const char* display;
  };
  const Case cases[] = {
      {"4.x from version byte 2", 2, false, "Payroll", "4.x  Payroll"},
      {"5.x", 5, false, "Stock Control", "5.x  Stock Control"},
      {"version 7: the name alone", 7, false, "Inventory", "Inventory"},
      {"empty name: the label alone", 5, false, "", "5.x  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    detest::TempFolder folder;
    WriteDictionary(folder.Path(), "RDRRAAAA.DBM", c.versionByte, c.title, c.dfw);
    Scan scan;
    FindDatabases(folder.Path(), scan.Sink());
    EXPECT_EQ(scan.entries, (Entries{{c.display, "RDRRAAAA.DBM"}}));
  }
}

// Names in mixed letter case all match, and entries arrive in the order plat::ListFolder returns
// them for "rdrr?aaa.dbm", not sorted.
TEST(DiscoveryTest, FourReleasesInOneFolderInListingOrder) {
  detest::TempFolder folder;
  WriteDictionary(folder.Path(), "RDRRAAAA.DBM", 3, "Ledger");
  WriteDictionary(folder.Path(), "rdrrbaaa.dbm", 5, "Orders");
  WriteDictionary(folder.Path(), "RdrrCaaa.Dbm", 5, "Stock", true);
  WriteDictionary(folder.Path(), "RDRRDAAA.DBM", 7, "Inventory");
  const std::map<std::string, std::string> display = {{"RDRRAAAA.DBM", "4.x  Ledger"},
                                                      {"rdrrbaaa.dbm", "5.x  Orders"},
                                                      {"RdrrCaaa.Dbm", "DfW  Stock"},
                                                      {"RDRRDAAA.DBM", "Inventory"}};
  Entries expected;  // in the order the folder listing gives the names
  for (const std::string& name : plat::ListFolder(folder.Path(), "rdrr?aaa.dbm"))
    expected.emplace_back(display.at(name), name);
  ASSERT_EQ(expected.size(), 4u);
  Scan scan;
  FindDatabases(folder.Path(), scan.Sink());
  EXPECT_EQ(scan.entries, expected);
}

// Each title is its file name. Names that are too short, too long, have another extension or
// another first letter are skipped; both letter cases of a matching name are found.
TEST(DiscoveryTest, OnlyNamesOfTheDictionaryPatternAreFound) {
  detest::TempFolder folder;
  for (const char* name : {"RDRRAAA.DBM", "RDRRXXAAA.DBM", "rdrrbaaa.dbm", "RDRRCAAA.DBM", "RDRRDAAA.DBX",
                           "XDRRAAAA.DBM"})
    WriteDictionary(folder.Path(), name, 3, name);
  Scan scan;
  FindDatabases(folder.Path(), scan.Sink());
  EXPECT_EQ(scan.SortedEntries(),
            (Entries{{"4.x  RDRRCAAA.DBM", "RDRRCAAA.DBM"}, {"4.x  rdrrbaaa.dbm", "rdrrbaaa.dbm"}}));
}

// Empty folder text produces no folder call at all, not even an empty one.
TEST(DiscoveryTest, EmptyFolderTextDeliversNothing) {
  Scan scan;
  FindDatabases("", scan.Sink());
  EXPECT_TRUE(scan.folders.empty());
  EXPECT_TRUE(scan.entries.empty());
}

// A folder that is empty or does not exist still reports the folder with the separator added and
// gives no entries, without throwing.
TEST(DiscoveryTest, MissingOrEmptyFolderGivesTheFolderAndNoEntries) {
  detest::TempFolder folder;
  for (const std::string& given : {folder.Path(), folder.File("missing")}) {
    SCOPED_TRACE(given);
    Scan scan;
    FindDatabases(given, scan.Sink());
    const std::string expected = given.back() == PathDelim ? given : given + PathDelim;
    EXPECT_EQ(scan.folders, std::vector<std::string>{expected});
    EXPECT_TRUE(scan.entries.empty());
  }
}

// The matching sub-folder cannot be read as a dictionary, so without a Damaged callback the scan
// throws. Entries listed before it have already been delivered; the expected list follows the
// listing order up to that name.
TEST(DiscoveryTest, UnreadableDictionaryEndsTheScanAfterEarlierEntries) {
  detest::TempFolder folder;
  WriteDictionary(folder.Path(), "RDRRAAAA.DBM", 3, "Alpha");
  WriteDictionary(folder.Path(), "RDRRBAAA.DBM", 3, "Beta");
  WriteDictionary(folder.Path(), "RDRRDAAA.DBM", 3, "Delta");
  std::filesystem::create_directory(folder.File("RDRRCAAA.DBM"));  // a matching sub-folder
  // The entries expected are those the listing yields before the sub-folder.
  const std::pair<std::string, std::string> all[] = {
      {"4.x  Alpha", "RDRRAAAA.DBM"}, {"4.x  Beta", "RDRRBAAA.DBM"}, {"4.x  Delta", "RDRRDAAA.DBM"}};
  Entries expected;
  for (const std::string& name : plat::ListFolder(folder.Path(), "rdrr?aaa.dbm")) {
    if (name == "RDRRCAAA.DBM") break;
    for (const auto& e : all)
      if (e.second == name) expected.push_back(e);
  }
  Scan scan;
  EXPECT_THROW(FindDatabases(folder.Path(), scan.Sink()), EInOutError);
  EXPECT_EQ(scan.folders, std::vector<std::string>{folder.Path()});
  EXPECT_EQ(scan.entries, expected);
}

// With Damaged set, the 10-byte zero file and the sub-folder both go to Damaged with error texts
// naming them, and the scan still delivers both good dictionaries.
TEST(DiscoveryTest, SinkOfDamagedDictionariesGetsThemAndTheScanGoesOn) {
  detest::TempFolder folder;
  WriteDictionary(folder.Path(), "RDRRAAAA.DBM", 3, "Alpha");
  detest::WriteFile(folder.File("RDRRBAAA.DBM"), std::string(10, '\0'));
  WriteDictionary(folder.Path(), "RDRRDAAA.DBM", 3, "Delta");
  std::filesystem::create_directory(folder.File("RDRRCAAA.DBM"));
  Scan scan;
  DiscoverySink sink = scan.Sink();
  std::map<std::string, std::string> damaged;
  sink.Damaged = [&](const std::string& file, const std::string& error) { damaged[file] = error; };
  FindDatabases(folder.Path(), sink);
  EXPECT_EQ(scan.SortedEntries(), (std::vector<std::pair<std::string, std::string>>{
                                      {"4.x  Alpha", "RDRRAAAA.DBM"}, {"4.x  Delta", "RDRRDAAA.DBM"}}));
  ASSERT_EQ(damaged.size(), 2u);
  EXPECT_NE(damaged["RDRRBAAA.DBM"].find(folder.File("RDRRBAAA.DBM")), std::string::npos)
      << damaged["RDRRBAAA.DBM"];
  EXPECT_NE(damaged["RDRRCAAA.DBM"].find("RDRRCAAA.DBM"), std::string::npos) << damaged["RDRRCAAA.DBM"];
}

// Without Damaged, a damaged dictionary raises EInOutError whose FileName is the full path, and no
// entry reaches the sink.
TEST(DiscoveryTest, DamagedDictionaryRaisesNamingIt) {
  detest::TempFolder folder;
  detest::WriteFile(folder.File("RDRRAAAA.DBM"), std::string(10, '\0'));
  Scan scan;
  try {
    FindDatabases(folder.Path(), scan.Sink());
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.FileName(), folder.File("RDRRAAAA.DBM"));
  }
  EXPECT_TRUE(scan.entries.empty());
}

}  // namespace
