// Outputs are put in place only whole: a file-size limit, a cancel or a killed
// process leaves an older file of the output's name byte for byte as it was
// and, once the next run has looked into the folder, no temporary file; damage
// in the data file still delivers the lines before it. For every output
// format, through the console run and through ExportForm as the desktop calls it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "delib/catalog.h"
#include "console/consolerun.h"
#include "consolefixture.h"
#include "dewriter.h"
#include "common/errors.h"
#include "export/core/formoutput.h"
#include "export/core/outputguard.h"
#include "common/platform.h"
#include "export/formats/sqlitewriter.h"
#include "export/formats/makewriter.h"
#include "export/formats/sqlwriter.h"

namespace {

namespace fs = std::filesystem;
using detest::Record;

constexpr int kPeople = 3000;
constexpr uint16_t kLength = 200;  // three blocks of records, for a cancel between them

// "Shop": People (Name text 12, Age 16-bit number), 3000 records, far more than
// the 16 KiB that the tests below let an output grow to; Other, two records.
detest::DatabaseSpec Shop() {
  detest::DatabaseSpec db;
  db.Title = "Shop";
  db.VersionByte = 5;
  detest::FormSpec people;
  people.Name = "People";
  people.FileName = "PEOPLE.DBM";
  people.RecordLength = kLength;
  people.Fields = {detest::TextField("Name", 2, 12), detest::NumberField("Age", 14, 2)};
  for (int i = 0; i < kPeople; ++i) {
    people.Records.push_back(Record(kLength).Text(2, "Person " + std::to_string(i)).U16(14, static_cast<uint16_t>(i)));
  }
  detest::FormSpec other;
  other.Name = "Other";
  other.FileName = "OTHER.DBM";
  other.RecordLength = kLength;
  other.Fields = {detest::TextField("Name", 2, 12)};
  other.Records = {Record(kLength).Text(2, "One"), Record(kLength).Text(2, "Two")};
  db.Forms = {people, other};
  return db;
}

struct FormatCase {
  const char* Name;
  const char* Keys;    // the [Output] keys of the script
  const char* Output;  // the file that holds People
  TOutputFormat Format;
  TEncoding Encoding;
};

const FormatCase kFormats[] = {
    {"Delimited", "", "People.csv", TOutputFormat::Csv, TEncoding::Stored},
    {"Lossless", "Encoding=UTF-8\n", "People.csv", TOutputFormat::Csv, TEncoding::Utf8},
    {"SQLite", "Format=SQLite\n", "Shop.sqlite", TOutputFormat::SQLite, TEncoding::Utf8},
    {"PostgreSQL", "Format=PostgreSQL\n", "Shop.sql", TOutputFormat::PostgreSQL, TEncoding::Utf8},
};

const char kOlder[] = "older \x01\xFF bytes\r\n";

class ReplacementTest : public ConsoleFixture, public testing::WithParamInterface<FormatCase> {
 protected:
  void SetUp() override {
    if (GetParam().Format == TOutputFormat::SQLite && !SqliteAvailable()) GTEST_SKIP() << "no SQLite in this build";
    ConsoleFixture::SetUp();
    detest::WriteDatabase(DbFolder(), Shop());
  }
  void TearDown() override {
    SetExportRecordHook(nullptr);
    ConsoleFixture::TearDown();
  }
  std::string Older() const { return OutFolder() + GetParam().Output; }
  // Writes the script of a console run of `tables`.
  void WriteScript(const std::string& tables) const {
    detest::WriteFile(ProgramFolder() + "run.vdr", Script("Shop", tables, GetParam().Keys));
  }
  int Run(const std::string& tables) { return RunScript(Script("Shop", tables, GetParam().Keys)); }
  bool PerForm() const { return GetParam().Format == TOutputFormat::Csv; }
};

// As the desktop runs People: one guard, or one SQL writer, for the run; a
// cancelled SQL run is abandoned.
TEST_P(ReplacementTest, ACancelLeavesTheOlderFileAndNoTemporaryFile) {
  detest::WriteFile(Older(), kOlder);
  TDEInfoRec db;
  db.SetDatabasePath(DbFolder());
  db.SetDictionaryFile(Shop().DictionaryFile);
  db.Reload();
  ExportOptions options;
  options.OutputFolder = OutFolder();
  options.FileType = "csv";
  options.Format = GetParam().Format;
  options.Encoding = GetParam().Encoding;
  int calls = 0;
  options.Progress = [&](long long, long long) { return ++calls < 2; };
  std::ostringstream log;
  ExportResult result;
  if (PerForm()) {
    TOutputGuard guard(db);
    result = ExportForm("People=All", db, options, log, &guard);
  } else {
    const std::unique_ptr<TSqlWriter> writer = MakeSqlWriter(options.Format, Older());
    result = ExportForm("People=All", db, options, log, *writer);
    writer->AbandonRun();
  }
  EXPECT_EQ(result.Status, ExportStatus::Cancelled);
  EXPECT_GT(result.Records, 0);
  EXPECT_TRUE(detest::ReadFile(Older()) == kOlder);
  EXPECT_EQ(OutFiles(), std::vector<std::string>{GetParam().Output});
}

#ifndef _WIN32

// Runs the console on the script written in a child process that is killed
// at record `killAt`, or, when that is 0, whose files may not grow past 16 KiB;
// returns its wait status.
int RunInChild(long long killAt) {
  const pid_t child = fork();
  if (child == 0) {
    // SIGXFSZ is left as it is: the program must see EFBIG rather than die of it.
    rlimit limit{16 * 1024, 16 * 1024};
    if (killAt == 0) setrlimit(RLIMIT_FSIZE, &limit);
    static long long at;
    at = killAt;
    if (killAt > 0) {
      SetExportRecordHook([](long long written) {
        if (written == at) raise(SIGKILL);
      });
    }
    std::istringstream in;
    std::ostringstream out, err;
    _exit(RunConsole({"VeldruneCL", "run.vdr"}, "VeldruneCL run.vdr", in, out, err));
  }
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

TEST_P(ReplacementTest, AFileSizeLimitLeavesTheOlderFileAndNoTemporaryFile) {
  detest::WriteFile(Older(), kOlder);
  WriteScript("People=All\n");
  const int status = RunInChild(0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), kExitError);
  EXPECT_TRUE(detest::ReadFile(Older()) == kOlder);
  EXPECT_EQ(OutFiles(), std::vector<std::string>{GetParam().Output});
}

TEST_P(ReplacementTest, AKilledRunLeavesTheOlderFileAndTheNextRunRemovesItsTemporaryFile) {
  detest::WriteFile(Older(), kOlder);
  WriteScript("People=All\n");
  const int status = RunInChild(2000);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(detest::ReadFile(Older()) == kOlder);
  std::vector<std::string> left = OutFiles();
  ASSERT_EQ(left.size(), 2u);
  unsigned long owner = 0;
  const std::string& temporary = left[0] == GetParam().Output ? left[1] : left[0];
  EXPECT_TRUE(plat::IsTemporaryName(temporary, owner)) << temporary;
  EXPECT_EQ(temporary.rfind(std::string(GetParam().Output) + ".~vd", 0), 0u) << temporary;

  // The next run into the folder, of another form, removes it.
  ASSERT_EQ(Run("Other=Live\n"), kExitDone) << err_;
  if (PerForm()) {
    EXPECT_TRUE(detest::ReadFile(Older()) == kOlder);
    EXPECT_EQ(OutFiles(), (std::vector<std::string>{"Other.csv", GetParam().Output}));
  } else {
    EXPECT_FALSE(detest::ReadFile(Older()) == kOlder);
    EXPECT_EQ(OutFiles(), std::vector<std::string>{GetParam().Output});
  }
}

#endif  // _WIN32

// Damage in the data file is not a failed write: the lines before it replace
// the older file, with today's exit status.
// An SQL run that an error ends keeps no file, so there the older file stays;
// a short data file is no error, and its rows are delivered in every format.
TEST_P(ReplacementTest, DamageInTheDataFileDeliversTheLinesBeforeIt) {
  ASSERT_EQ(Run("People=All\n"), kExitDone) << err_;
  const std::string whole = detest::ReadFile(Older());
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  const long long headingLines = lines(whole) - kPeople;

  // A read error after record 700.
  detest::WriteFile(Older(), kOlder);
  static std::string dataFile;
  dataFile = DbFolder() + "PEOPLE.DBM";
  SetExportRecordHook([](long long written) {
    if (written == 700) throw EInOutError(5, dataFile, "Cannot read file");
  });
  EXPECT_EQ(Run("People=All\n"), kExitError);
  SetExportRecordHook(nullptr);
  EXPECT_NE(err_.find("PEOPLE.DBM"), std::string::npos) << err_;
  std::string written = detest::ReadFile(Older());
  if (PerForm()) {
    EXPECT_EQ(lines(written), headingLines + 700);
    EXPECT_TRUE(whole.compare(0, written.size(), written) == 0);
  } else {
    EXPECT_EQ(written, kOlder);
  }
  EXPECT_EQ(OutFiles(), std::vector<std::string>{GetParam().Output});

  // A data file that ends in the middle of record 1001.
  detest::WriteFile(Older(), kOlder);
  detest::WriteFile(dataFile, detest::ReadFile(dataFile).substr(0, 1000 * kLength + 5));
  EXPECT_EQ(Run("People=All\n"), kExitDone) << err_;
  written = detest::ReadFile(Older());
  EXPECT_NE(written, kOlder);
  if (PerForm()) {
    EXPECT_EQ(lines(written), headingLines + 1000);
    EXPECT_TRUE(whole.compare(0, written.size(), written) == 0);
  } else if (GetParam().Format == TOutputFormat::PostgreSQL) {
    // One COPY line a record: the first 1000 of the whole script's.
    EXPECT_EQ(lines(written), lines(whole) - (kPeople - 1000));
  }
  EXPECT_EQ(OutFiles(), std::vector<std::string>{GetParam().Output});
}

INSTANTIATE_TEST_SUITE_P(Formats, ReplacementTest, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.Name); });

}  // namespace
