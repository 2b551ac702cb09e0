// An export never replaces a file of the database, never an earlier output of
// the same run, and never writes through a link planted in a shared folder.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "consolefixture.h"
#include "dewriter.h"

namespace {

namespace fs = std::filesystem;
using detest::DatabaseSpec;
using detest::FormSpec;
using detest::Record;

FormSpec Form(const std::string& name, const std::string& fileName, const std::string& value) {
  FormSpec form;
  form.Name = name;
  form.FileName = fileName;
  form.RecordLength = 9;
  form.Fields = {detest::TextField("Item", 1, 8)};
  form.Records = {Record(9).Text(1, value)};
  return form;
}

// Every file of a folder and its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.is_regular_file()) files[e.path().filename().string()] = detest::ReadFile(e.path().string());
  }
  return files;
}

class DataSafetyTest : public ConsoleFixture {
 protected:
  // Runs a script for the database "Safe" in db/ with `output` lines in [Output].
  int Run(const std::string& output, const std::string& tables) {
    const int status = RunScript("[Database]\nPath=" + DbFolder() + "\nName=Safe\n[Output]\n" + output +
                                 "\n[Tables]\n" + tables);
    log_ = detest::ReadFile(LogPath());
    return status;
  }

  std::string log_;
};

// An output that would land on a database file: the entry is refused, every
// database file keeps its bytes, the message names both files, the other
// entries are exported and the run ends with status 2.
struct ReplaceCase {
  const char* Name;
  std::string Entry;     // the refused entry
  std::string FileType;  // [Output] FileType
  std::string Victim;    // the database file it would have replaced
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.Name; }

class ReplaceTest : public DataSafetyTest, public testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceTest, DatabaseFileIsNeverAnOutput) {
  const ReplaceCase& c = GetParam();
  DatabaseSpec desc;
  desc.Title = "Safe";
  desc.Forms = {Form("Orders", "ORDERS.DBM", "Pen"),    // a name unlike its file's only in letter case
                Form("PARTS", "PARTS.DBM", "Nut"),      // the same in every letter
                Form("RDRRAAAA", "DICT.DBM", "Dict"),   // named like the dictionary
                Form("CONFIGUR", "CFG.DBM", "Cfg"),     // named like the Configuration file
                Form("Keep", "KP.DBM", "Kept")};
  desc.WithConfiguration = true;
  detest::WriteDatabase(DbFolder(), desc);
  const auto before = Snapshot(DbFolder());
  ASSERT_EQ(before.count(c.Victim), 1u);

  const int status = Run("Path=" + DbFolder() + "\nFileType=" + c.FileType, c.Entry + "\nKeep=Live\n");

  EXPECT_EQ(status, 2);
  EXPECT_EQ(Snapshot(DbFolder()).size(), before.size() + 1);  // Keep's output, nothing else
  for (const auto& [name, bytes] : before) EXPECT_EQ(detest::ReadFile(DbFolder() + name), bytes) << name;
  EXPECT_EQ(detest::ReadFile(DbFolder() + "Keep." + c.FileType), "\"Item\"\r\n\"Kept\"\r\n");
  const std::string table = c.Entry.substr(0, c.Entry.find('='));
  EXPECT_EQ(err_, "Error: the output file " + DbFolder() + table + "." + c.FileType +
                      " would replace the database file " + DbFolder() + c.Victim + ": entry " + c.Entry +
                      " not exported\n");
  EXPECT_NE(log_.find("Exporting Table: " + c.Entry + "\n"), std::string::npos);
  EXPECT_EQ(log_.find("rror"), std::string::npos) << "the log keeps its lines: " << log_;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTest,
    testing::Values(ReplaceCase{"DataFileInOtherCase", "Orders=Live", "DBM", "ORDERS.DBM"},
                    ReplaceCase{"DataFileInSameCase", "PARTS=All", "DBM", "PARTS.DBM"},
                    ReplaceCase{"DataFileLowerType", "PARTS=All", "dbm", "PARTS.DBM"},
                    ReplaceCase{"Dictionary", "RDRRAAAA=Live", "DBM", "RDRRAAAA.DBM"},
                    ReplaceCase{"ConfigurationFile", "CONFIGUR=Live", "DBM", "CONFIGUR.DBM"},
                    ReplaceCase{"DefinitionFile", "Orders=Live", "tdf", "ORDERS.tdf"}),
    [](const testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.Name); });

TEST_F(DataSafetyTest, ApplicationObjectsFileIsNeverAnOutput) {
  DatabaseSpec desc;
  desc.Title = "Safe";
  desc.DfWMarker = true;
  desc.Forms = {Form("APPOBJEC", "AO.DBM", "Obj")};
  detest::AppObjectSpec mark;
  mark.Kind = 1;
  mark.Name = mark.Table = "APPOBJEC";
  desc.AppObjects = {mark};
  detest::WriteDatabase(DbFolder(), desc);
  const auto before = Snapshot(DbFolder());
  ASSERT_EQ(before.count(detest::kAppObjectsFile), 1u);

  EXPECT_EQ(Run("Path=" + DbFolder() + "\nFileType=DBM", "APPOBJEC=Live\n"), 2);
  EXPECT_EQ(Snapshot(DbFolder()), before);
  EXPECT_NE(err_.find(DbFolder() + detest::kAppObjectsFile), std::string::npos) << err_;
}

TEST_F(DataSafetyTest, OutputLinkedToADatabaseFileIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need privileges on Windows";
#else
  DatabaseSpec desc;
  desc.Title = "Safe";
  desc.Forms = {Form("Orders", "ORDERS.DBM", "Pen")};
  detest::WriteDatabase(DbFolder(), desc);
  const auto before = Snapshot(DbFolder());
  fs::create_symlink(DbFolder() + "ORDERS.DBM", OutFolder() + "Orders.csv");  // a folder only we can write
  EXPECT_EQ(Run("Path=" + OutFolder(), "Orders=Live\n"), 2);
  EXPECT_EQ(Snapshot(DbFolder()), before);
  EXPECT_NE(err_.find(DbFolder() + "ORDERS.DBM"), std::string::npos) << err_;
#endif
}

// Entries of one run that lead to one output file.
TEST_F(DataSafetyTest, LaterEntryForAnEarlierOutputIsRefused) {
  DatabaseSpec desc;
  desc.Title = "Safe";
  FormSpec people = Form("People", "PEOPLE.DBM", "Ann");
  people.Records.push_back(Record(9, true).Text(1, "Cy"));
  desc.Forms = {Form("Products/Parts", "PP.DBM", "Bolt"), Form("ProductsParts", "PRP.DBM", "Nail"), people};
  detest::WriteDatabase(DbFolder(), desc);

  EXPECT_EQ(Run("Path=" + OutFolder(), "Products/Parts=All\nProductsParts=All\nPeople=Live\nPeople=All\n"), 2);
  EXPECT_EQ(detest::ReadFile(OutFolder() + "ProductsParts.csv"), "\"Item\"\r\n\"Bolt\"\r\n");
  EXPECT_EQ(detest::ReadFile(OutFolder() + "People.csv"), "\"Item\"\r\n\"Ann\"\r\n");
  EXPECT_EQ(err_,
            "Error: the output file " + OutFolder() + "ProductsParts.csv is already the output of the entry "
            "Products/Parts=All: entry ProductsParts=All not exported\n"
            "Error: the output file " + OutFolder() + "People.csv is already the output of the entry "
            "People=Live: entry People=All not exported\n");
}

TEST_F(DataSafetyTest, ExactRepeatIsExportedOnce) {
  DatabaseSpec desc;
  desc.Title = "Safe";
  desc.Forms = {Form("People", "PEOPLE.DBM", "Ann")};
  detest::WriteDatabase(DbFolder(), desc);
  // Entries are "key=value" lines: the same key twice is read once, so the
  // repeat differs in letter case.
  EXPECT_EQ(Run("Path=" + OutFolder(), "People=Live\npeople=l\n"), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(detest::ReadFile(OutFolder() + "People.csv"), "\"Item\"\r\n\"Ann\"\r\n");
  EXPECT_NE(log_.find("Exporting Table: People=Live\nExporting Table: people=l\n"), std::string::npos) << log_;
}

#ifndef _WIN32
// A folder that anyone may write, as /tmp is: a planted link or another user's
// file under the output's name is refused and left as it was.
TEST_F(DataSafetyTest, PlantedLinkInASharedFolderIsRefused) {
  DatabaseSpec desc;
  desc.Title = "Safe";
  desc.Forms = {Form("People", "PEOPLE.DBM", "Ann"), Form("Orders", "ORDERS.DBM", "Pen")};
  detest::WriteDatabase(DbFolder(), desc);
  const std::string shared = root_.File("shared/");
  fs::create_directories(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string target = root_.File("precious.txt");
  detest::WriteFile(target, "keep me");
  fs::create_symlink(target, shared + "People.csv");

  EXPECT_EQ(Run("Path=" + shared, "People=Live\nOrders=Live\n"), 2);
  EXPECT_EQ(detest::ReadFile(target), "keep me");
  EXPECT_TRUE(fs::is_symlink(shared + "People.csv"));
  EXPECT_EQ(detest::ReadFile(shared + "Orders.csv"), "\"Item\"\r\n\"Pen\"\r\n");  // the others go on
  EXPECT_EQ(err_, "Error: the output file " + shared +
                      "People.csv is a symbolic link in a folder that others can write: entry People=Live not exported\n");
}

TEST_F(DataSafetyTest, AnotherUsersFileInASharedFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  DatabaseSpec desc;
  desc.Title = "Safe";
  desc.Forms = {Form("People", "PEOPLE.DBM", "Ann")};
  detest::WriteDatabase(DbFolder(), desc);
  const std::string shared = root_.File("shared/");
  fs::create_directories(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  detest::WriteFile(shared + "People.csv", "theirs");
  ASSERT_EQ(chown((shared + "People.csv").c_str(), 65534, 65534), 0);

  EXPECT_EQ(Run("Path=" + shared, "People=Live\n"), 2);
  EXPECT_EQ(detest::ReadFile(shared + "People.csv"), "theirs");
  EXPECT_NE(err_.find("belongs to another user"), std::string::npos) << err_;
}

TEST_F(DataSafetyTest, OwnFileInASharedFolderIsReplaced) {
  DatabaseSpec desc;
  desc.Title = "Safe";
  desc.Forms = {Form("People", "PEOPLE.DBM", "Ann")};
  detest::WriteDatabase(DbFolder(), desc);
  const std::string shared = root_.File("shared/");
  fs::create_directories(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  detest::WriteFile(shared + "People.csv", "an older export, longer than the new one");
  EXPECT_EQ(Run("Path=" + shared, "People=Live\n"), 0);
  EXPECT_EQ(detest::ReadFile(shared + "People.csv"), "\"Item\"\r\n\"Ann\"\r\n");
}
#endif

}  // namespace
