// Outputs written whole or not at all: the temporary name beside the output,
// its commit over an older file, its discard, and the removal of the
// temporary files that ended processes left behind.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/platform.h"
#include "dewriter.h"

namespace {

using detest::TempFolder;

// Lists the names of the entries directly in the temporary folder, so that leftover temporaries
// show up in the comparisons below.
std::vector<std::string> Names(const TempFolder& tmp) { return detest::FileNames(tmp.Path()); }

TEST(TemporaryName, OnlyTheExactFormIsRecognised) {
  // The form is the output path, ".~vd", the decimal process id, '-', eight lower-case hexadecimal
  // digits and ".tmp".
  EXPECT_EQ(plat::TemporaryNameFor("/out/People.csv", 4242, 0xBEEF), "/out/People.csv.~vd4242-0000beef.tmp");
  struct Case {
    const char* Name;
    unsigned long ProcessId;  // 0: not a temporary name
  };
  // Recognition also accepts a single "-journal" after ".tmp". It takes process ids from 1 up to
  // 4294967295, the largest 32-bit value, and refuses zero and anything larger.
  const Case cases[] = {
      {"People.csv.~vd4242-0000beef.tmp", 4242},
      {"Shop.sqlite.~vd7-0123abcd.tmp-journal", 7},
      {"a.~vd4294967295-ffffffff.tmp", 4294967295ul},
      {".~vd4242-0000beef.tmp", 0},               // no output name before it
      {"People.csv.~vd4242-0000BEEF.tmp", 0},     // upper-case digits
      {"People.csv.~vd4242-000beef.tmp", 0},      // seven digits
      {"People.csv.~vd4242-00000beef.tmp", 0},    // the mark is not followed by the id
      {"People.csv.~vd-0000beef.tmp", 0},         // no process id
      {"People.csv.~vd0-0000beef.tmp", 0},        // process 0
      {"People.csv.~vd4294967296-0000beef.tmp", 0},
      {"People.csv.~vd4242-0000beef.tmp.txt", 0},  // a file of the user
      {"People.csv.~vd4242-0000beef.TMP", 0},
      {"People.csv.~VD4242-0000beef.tmp", 0},
      {"People.csv.tmp-0000beef", 0},
      {"People.csv.~vd4242-0000beef.tmp-journal-journal", 0},
      {"People.csv", 0},
  };
  for (const Case& c : cases) {
    // id is reset for each case and compared only when the name is accepted.
    unsigned long id = 0;
    EXPECT_EQ(plat::IsTemporaryName(c.Name, id), c.ProcessId != 0) << c.Name;
    if (c.ProcessId != 0) EXPECT_EQ(id, c.ProcessId) << c.Name;
  }
}

TEST(WholeOrNothing, CommitReplacesTheOlderFileAndDiscardKeepsIt) {
  TempFolder tmp;
  const std::string path = tmp.Write("out.csv", "older");
  {
    plat::OutputFile out(path, false, plat::OutputFile::Mode::WholeOrNothing);
    out.Write("new ");
    // Flushing writes to the temporary beside the output; the older file stays until Commit.
    out.Flush();
    EXPECT_EQ(tmp.Read("out.csv"), "older");  // not yet in place
    // The two entries are the older file and the temporary.
    ASSERT_EQ(Names(tmp).size(), 2u);
    unsigned long id = 0;
    // WrittenPath names the temporary, and its id is this process's own.
    EXPECT_TRUE(plat::IsTemporaryName(std::filesystem::path(out.WrittenPath()).filename().string(), id));
    EXPECT_EQ(id, plat::ProcessId());
    out.Write("bytes");
    out.Commit();
    out.Commit();  // a second commit does nothing
  }
  EXPECT_EQ(tmp.Read("out.csv"), "new bytes");
  EXPECT_EQ(Names(tmp), std::vector<std::string>{"out.csv"});

  {
    plat::OutputFile out(path, false, plat::OutputFile::Mode::WholeOrNothing);
    out.Write("dropped");
    // Discarding and destroying without a commit both leave the older contents in place and remove
    // the temporary, as the listing below shows.
    out.Discard();
  }
  {
    plat::OutputFile out(path, false, plat::OutputFile::Mode::WholeOrNothing);
    out.Write("dropped too");  // destroyed without a commit
  }
  EXPECT_EQ(tmp.Read("out.csv"), "new bytes");
  EXPECT_EQ(Names(tmp), std::vector<std::string>{"out.csv"});

  // A new file too appears only when committed.
  {
    plat::OutputFile out(tmp.Path() + "first.csv", false, plat::OutputFile::Mode::WholeOrNothing);
    out.Write("first");
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() + "first.csv"));
    out.Commit();
  }
  EXPECT_EQ(tmp.Read("first.csv"), "first");
}

TEST(WholeOrNothing, AMissingFolderRaisesNamingTheOutput) {
  TempFolder tmp;
  const std::string path = tmp.Path() + "no/such/out.csv";
  try {
    // The error names the requested output path, not the temporary beside it.
    plat::OutputFile out(path, false, plat::OutputFile::Mode::WholeOrNothing);
    ADD_FAILURE() << "created in a missing folder";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.FileName(), path);
  }
}

#ifndef _WIN32

TEST(WholeOrNothing, TheNewFileTakesTheOlderFilesPermissions) {
  TempFolder tmp;
  const std::string path = tmp.Write("out.csv", "older");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  plat::OutputFile out(path, false, plat::OutputFile::Mode::WholeOrNothing);
  out.Commit();
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits from st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WholeOrNothing, AFailedWriteKeepsTheOlderFileAndItsCommitRaises) {
  TempFolder tmp;
  const std::string path = tmp.Write("out.csv", "older");
  // In a child whose files may not grow past 16 KiB; SIGXFSZ left as it is.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{16 * 1024, 16 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    plat::OutputFile out(path, false, plat::OutputFile::Mode::WholeOrNothing);
    int code = 0;
    try {
      // A hundred writes of 1000 bytes pass the 16 KiB limit, so one of them must raise EFBIG and
      // leave the file marked as failed.
      for (int i = 0; i < 100; ++i) out.Write(std::string(1000, 'x'));
    } catch (const EInOutError& e) {
      code = e.Code();
    }
    // The exit codes tell the parent what went wrong: 3 for a wrong error or no failed mark, 4 for
    // a commit that did not raise, 0 for success. _exit skips destructors and atexit handlers, so
    // the child never runs the test framework's cleanup.
    if (code != EFBIG || !out.Failed()) _exit(3);
    try {
      out.Commit();
      _exit(4);
    } catch (const EInOutError&) {
      _exit(0);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Since the child left through _exit, the OutputFile destructor never ran. A missing temporary
  // here therefore shows that the failed Commit removed it.
  EXPECT_EQ(tmp.Read("out.csv"), "older");
  EXPECT_EQ(Names(tmp), std::vector<std::string>{"out.csv"});
}

TEST(WholeOrNothing, AnOlderFileThatCouldNotBeEmptiedIsRefusedBeforeAnythingIsWritten) {
  // Permission bits do not stop the root user, so the refusal cannot be observed as root.
  if (geteuid() == 0) GTEST_SKIP() << "root writes any file";
  TempFolder tmp;
  const std::string path = tmp.Write("out.csv", "older");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  try {
    plat::CheckReplaceable(path);
    ADD_FAILURE() << "a read-only older file was not refused";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Code(), EACCES);
    EXPECT_EQ(e.FileName(), path);
  }
  // A path that does not exist yet is accepted, while a folder at the output path is refused.
  EXPECT_NO_THROW(plat::CheckReplaceable(tmp.Path() + "new.csv"));
  std::filesystem::create_directory(tmp.Path() + "folder.csv");
  EXPECT_THROW(plat::CheckReplaceable(tmp.Path() + "folder.csv"), EInOutError);
  EXPECT_EQ(tmp.Read("out.csv"), "older");
}

// The id of a process that has ended.
pid_t EndedProcess() {
  // The child exits at once, and waitpid reaps it so that its id no longer belongs to a running
  // process.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(LeftoverTemporaries, OnlyThoseOfEndedProcessesAreRemoved) {
  TempFolder tmp;
  const unsigned long ended = static_cast<unsigned long>(EndedProcess());
  // The parent of the test process is still running while the test runs.
  const unsigned long running = static_cast<unsigned long>(getppid());
  const std::string endedName = std::filesystem::path(plat::TemporaryNameFor("a.csv", ended, 0x1234abcd)).string();
  const std::vector<std::string> kept = {
      "a.csv",
      plat::TemporaryNameFor("a.csv", plat::ProcessId(), 1),  // this process's own
      plat::TemporaryNameFor("a.csv", running, 2),            // a process that still runs
      "a.csv.~vd" + std::to_string(ended) + "-1234ABCD.tmp",  // not exactly the form
      endedName + ".txt",
  };
  for (const std::string& name : kept) tmp.Write(name, "x");
  tmp.Write(endedName, "x");
  tmp.Write(endedName + "-journal", "x");
  // Three plain files match the form for the ended process: its temporary, the "-journal" variant
  // and the one for b.sqlite. These are the three expected to be removed.
  tmp.Write(plat::TemporaryNameFor("b.sqlite", ended, 3), "x");
  // A folder and a link of that form are not plain files: they stay.
  const std::string folder = plat::TemporaryNameFor("c.csv", ended, 4);
  std::filesystem::create_directory(tmp.Path() + folder);
  const std::string link = plat::TemporaryNameFor("d.csv", ended, 5);
  std::filesystem::create_symlink(tmp.Path() + "a.csv", tmp.Path() + link);

  // The return value counts the removed files only; the folder and the link of the same form stay.
  EXPECT_EQ(plat::RemoveLeftoverTemporaries(tmp.Path()), 3);
  std::vector<std::string> expected = kept;
  expected.push_back(folder);
  expected.push_back(link);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(tmp), expected);
  // A folder that does not exist gives 0 rather than an error.
  EXPECT_EQ(plat::RemoveLeftoverTemporaries(tmp.Path() + "missing/"), 0);
}

TEST(ProcessRunning, TellsARunningProcessFromAnEndedOne) {
  // Both this process and its parent are running; a reaped child is not.
  EXPECT_TRUE(plat::ProcessRunning(plat::ProcessId()));
  EXPECT_TRUE(plat::ProcessRunning(static_cast<unsigned long>(getppid())));
  EXPECT_FALSE(plat::ProcessRunning(static_cast<unsigned long>(EndedProcess())));
}

#endif  // _WIN32

}  // namespace
