// A write that fails is a failure in every output: under a limit on file size,
// on a full file system, and when SIGINT or SIGTERM ends the run, the older
// file stays as it was and no temporary file is left. Each case runs a console
// run in a child process of its own.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "common/platform.h"
#include "console/consolerun.h"
#include "consolefixture.h"
#include "dewriter.h"
#include "export/core/formoutput.h"
#include "export/formats/sqlitewriter.h"
#include "export/formats/xlsxwriter.h"

namespace {

namespace fs = std::filesystem;
using detest::DatabaseSpec;
using detest::FormSpec;
using detest::Record;

// Every output, each with the keys that choose it and the file it writes.
struct OutputCase {
  const char* Name;
  const char* Keys;  // lines of [Output]
  const char* File;  // in the output folder
};

const OutputCase kOutputs[] = {
    {"OriginalText", "", "Big.csv"},
    {"LosslessText", "Quoting=RFC4180\nEncoding=UTF-8\nDates=ISO\n", "Big.csv"},
    {"SQLite", "Format=SQLite\n", "Big.sqlite"},
    {"PostgreSQL", "Format=PostgreSQL\n", "Big.sql"},
    {"XLSX", "Format=XLSX\n", "Big.xlsx"},
};

constexpr uint16_t kLength = 41;
constexpr int kRecords = 20000;

// One form of many records, each with its own text: every output of it is
// far larger than the limits below, uncompressed and compressed.
DatabaseSpec BigDatabase() {
  DatabaseSpec db;
  db.Title = "Big";
  db.VersionByte = 5;
  FormSpec form;
  form.Name = "Big";
  form.FileName = "BIG.DBM";
  form.RecordLength = kLength;
  form.Fields = {detest::TextField("Name", 1, 32), detest::NumberField("N", 33, 8, 2, 12)};
  uint64_t state = 12345;
  for (int i = 0; i < kRecords; ++i) {
    std::string text;
    for (int k = 0; k < 32; ++k) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      text += static_cast<char>('a' + (state >> 59) % 26);
    }
    form.Records.push_back(Record(kLength, i % 7 == 3).Text(1, text).F64(33, i * 1.25));
  }
  db.Forms = {form};
  return db;
}

const char kOlder[] = "the older file, which must stay as it was";

class WriteFailureTest : public ConsoleFixture, public testing::WithParamInterface<OutputCase> {
 protected:
  void SetUp() override {
    if (std::string(GetParam().Name) == "SQLite" && !SqliteAvailable()) GTEST_SKIP() << "no SQLite in this build";
    if (std::string(GetParam().Name) == "XLSX" && !XlsxAvailable()) GTEST_SKIP() << "no libxlsxwriter in this build";
    ConsoleFixture::SetUp();
    detest::WriteDatabase(DbFolder(), BigDatabase());
    SetOutFolder(OutFolder());
  }

  void SetOutFolder(const std::string& folder) {
    outputFolder_ = folder;
    detest::WriteFile(outputFolder_ + GetParam().File, kOlder);
    detest::WriteFile(ProgramFolder() + "run.vdr", "[Database]\nPath=" + DbFolder() + "\nName=Big\n[Output]\nPath=" +
                                                      outputFolder_ + "\n" + GetParam().Keys + "[Tables]\nBig=All\n");
  }

  // What a child did: how it ended and what it wrote on standard error.
  struct Ended {
    bool Exited = false;
    int Status = -1;  // the exit status, or the signal that ended it
    std::string Err;
  };

  // A console run in a child; `prepare` runs in the child first.
  template <typename Prepare>
  Ended RunChild(Prepare prepare) {
    const std::string errFile = root_.File("err.txt");
    const pid_t child = fork();
    if (child == 0) {
      prepare();
      std::istringstream in;
      std::ostringstream out, err;
      const int status = RunConsole({"VeldruneCL", "run.vdr"}, "VeldruneCL run.vdr", in, out, err);
      detest::WriteFile(errFile, err.str());
      _exit(status);
    }
    Ended ended;
    if (child < 0) return ended;
    int status = 0;
    waitpid(child, &status, 0);
    ended.Exited = WIFEXITED(status);
    ended.Status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    if (fs::exists(errFile)) ended.Err = detest::ReadFile(errFile);
    fs::remove(errFile);
    return ended;
  }

  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outputFolder_)) {
      if (e.path().filename() != "lost+found") names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The run failed with status 1 naming the output and `reason`, and left
  // the older file as it was and nothing else.
  // (SQLite names a full disk in its own words.)
  void ExpectFailedCleanly(const Ended& ended, const std::vector<std::string>& reasons) {
    EXPECT_TRUE(ended.Exited) << "ended by signal " << ended.Status;
    EXPECT_EQ(ended.Status, 1) << ended.Err;
    EXPECT_NE(ended.Err.find(outputFolder_ + GetParam().File), std::string::npos) << ended.Err;
    EXPECT_TRUE(std::any_of(reasons.begin(), reasons.end(),
                            [&](const std::string& r) { return ended.Err.find(r) != std::string::npos; }))
        << ended.Err;
    EXPECT_EQ(detest::ReadFile(outputFolder_ + GetParam().File), kOlder);
    EXPECT_EQ(OutFiles(), std::vector<std::string>{GetParam().File});
  }

  std::string outputFolder_;
};

// Without a limit the same run writes the file: what fails below is the writing.
TEST_P(WriteFailureTest, WithoutALimitTheRunReplacesTheOlderFile) {
  const Ended ended = RunChild([] {});
  EXPECT_TRUE(ended.Exited);
  EXPECT_EQ(ended.Status, 0) << ended.Err;
  EXPECT_NE(detest::ReadFile(outputFolder_ + GetParam().File), kOlder);
  EXPECT_GT(fs::file_size(outputFolder_ + GetParam().File), 128u * 1024u);
  EXPECT_EQ(OutFiles(), std::vector<std::string>{GetParam().File});
}

// A file may not grow past 64 KiB (RLIMIT_FSIZE): a write fails with EFBIG.
TEST_P(WriteFailureTest, AFileSizeLimitFailsTheRunAndKeepsTheOlderFile) {
  const Ended ended = RunChild([] {
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  ExpectFailedCleanly(ended, {std::strerror(EFBIG)});
}

// A file system of 512 KiB (a tmpfs of its own) that the output fills: ENOSPC.
TEST_P(WriteFailureTest, AFullFileSystemFailsTheRunAndKeepsTheOlderFile) {
  const std::string small = root_.File("small");
  fs::create_directories(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") != 0) {
    const int code = errno;
    GTEST_SKIP() << "NOT RUN: mounting a small tmpfs at " << small << " was refused (" << std::strerror(code)
                 << "), so the full file system is not tried here; the file-size limit covers the same writes";
  }
  struct Unmount {
    std::string Path;
    ~Unmount() { umount2(Path.c_str(), MNT_DETACH); }
  } unmount{small};
  SetOutFolder(small + "/");
  const Ended ended = RunChild([] {});
  ExpectFailedCleanly(ended, {std::strerror(ENOSPC), "database or disk is full"});
}

// The child stops in the middle of the form (the record hook), tells the
// parent, and waits there until the signal comes from outside.
int stopPipe = -1;
void StopAndWait(long long records) {
  if (records != kRecords / 2) return;
  const char c = 'x';
  if (write(stopPipe, &c, 1) != 1) _exit(9);
  for (;;) pause();
}

TEST_P(WriteFailureTest, SigintAndSigtermEndTheRunAndLeaveNoTemporaryFile) {
  // Also after a program has put the handler back with signal() (as the
  // rescue does when it has stopped): then nothing resets it on entry.
  for (const bool putBack : {false, true}) {
    for (const int signalNumber : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(strsignal(signalNumber));
      SCOPED_TRACE(putBack ? "handler put back by signal()" : "handler as set");
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(fds[0]);
        stopPipe = fds[1];
        SetExportRecordHook(StopAndWait);
        if (putBack) {
          // A first temporary output sets the handler; it is taken and put back.
          plat::RemoveFile(plat::CreateTemporaryBeside(root_.File("first")));
          for (const int s : {SIGINT, SIGTERM}) std::signal(s, std::signal(s, SIG_IGN));
        }
        std::istringstream in;
        std::ostringstream out, err;
        _exit(RunConsole({"VeldruneCL", "run.vdr"}, "VeldruneCL run.vdr", in, out, err));
      }
      close(fds[1]);
      char c = 0;
      const bool stopped = read(fds[0], &c, 1) == 1;
      close(fds[0]);
      // The run is in the middle of the form: its temporary output is there.
      if (stopped) {
        const std::vector<std::string> during = OutFiles();
        EXPECT_GT(during.size(), 1u) << "no temporary output while the run goes on";
      }
      kill(child, signalNumber);
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(stopped) << "the run did not reach the middle of the form";
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      EXPECT_EQ(WTERMSIG(status), signalNumber);
      EXPECT_EQ(detest::ReadFile(outputFolder_ + GetParam().File), kOlder);
      EXPECT_EQ(OutFiles(), std::vector<std::string>{GetParam().File});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteFailureTest, testing::ValuesIn(kOutputs),
                         [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.Name); });

}  // namespace

#endif
