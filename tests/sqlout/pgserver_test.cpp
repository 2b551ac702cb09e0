// Tests of the tests' PostgreSQL server: it starts, loads a script, gives rows
// back, and is gone (process and folder) after its end, even after a crash.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dewriter.h"
#include "pgserver.h"

namespace {

namespace fs = std::filesystem;
using detest::CopyRows;
using detest::CopyValue;
using detest::PostgresServer;

TEST(CopyRowsTest, UndoesEscapesAndTellsNullFromText) {
  const std::string text = "a\\tb\t\\N\t\\\\N\tx\\ny\\rz\\\\\n\t\n";
  const auto rows = CopyRows(text);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (detest::CopyRow{CopyValue{false, "a\tb"}, CopyValue{true, ""}, CopyValue{false, "\\N"},
                                      CopyValue{false, "x\ny\rz\\"}}));
  EXPECT_EQ(rows[1], (detest::CopyRow{CopyValue{false, ""}, CopyValue{false, ""}}));
}

// The server exists only inside the inner block, so the final check tests what its destructor
// leaves behind. Folder() is joined to "data/postmaster.pid" with no separator added, so it must
// end in one.
TEST(PostgresServerTest, LoadsAScriptAndGivesTheRowsBackThenIsGone) {
  std::string folder;
  {
    PostgresServer server;
    folder = server.Folder();
    server.CreateDatabase("t\xC3\xA9st");
    detest::TempFolder temp;
    detest::WriteFile(temp.File("s.sql"),
                      "BEGIN;\nCREATE TABLE \"A b\" (x integer, y text);\nCOPY \"A b\" FROM stdin;\n1\tM\xC3\xBCller\n"
                      "2\t\\N\n\\.\nCOMMIT;\n");
    const auto load = server.LoadScript("t\xC3\xA9st", temp.File("s.sql"));
    ASSERT_EQ(load.Status, 0) << load.Errors;
    EXPECT_EQ(server.CopyOut("t\xC3\xA9st", "SELECT * FROM \"A b\" ORDER BY x"), "1\tM\xC3\xBCller\n2\t\\N\n");
    // A query on a missing table must give psql status 1 and name the table in Errors, not succeed
    // with empty output.
    const auto bad = server.Psql("t\xC3\xA9st", {"-c", "SELECT * FROM nothing"});
    EXPECT_EQ(bad.Status, 1);
    EXPECT_NE(bad.Errors.find("nothing"), std::string::npos);
    // The pid file shows the server is running while the object lives, so the folder being gone
    // later means it was really stopped and removed.
    EXPECT_TRUE(fs::exists(folder + "data/postmaster.pid"));
  }
  EXPECT_FALSE(fs::exists(folder));
}

// The server is started in a forked child that aborts. The child sends its folder path to the
// parent through a pipe, and the parent then waits for that folder to disappear without any help
// from the child.
TEST(PostgresServerTest, IsStoppedAndRemovedWhenTheTestProgramCrashes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    PostgresServer server;
    const std::string folder = server.Folder();
    (void)!write(fds[1], folder.data(), folder.size());
    close(fds[1]);
    abort();  // no destructor runs
  }
  close(fds[1]);
  std::string folder;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) folder.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_FALSE(folder.empty());
  // The watchdog works on its own: wait for the folder to go (it stops the server first).
  for (int i = 0; i < 300 && fs::exists(folder); ++i) usleep(100 * 1000);
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
