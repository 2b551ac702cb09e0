// Tests of the progress line and the summary lines that a script run shows at
// a terminal: a clock of the test's own says when the line is drawn, and a
// pseudo-terminal shows what the program writes there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dewriter.h"
#include "export/core/formoutput.h"
#include "programfile.h"
#include "console/progressline.h"

namespace {

namespace fs = std::filesystem;

ExportResult Done(long long records, const std::string& path, long long recordCount, long long read, bool shortFile) {
  ExportResult r;
  r.Records = records;
  r.OutputPath = path;
  r.RecordCount = recordCount;
  r.RecordsRead = read;
  r.DataFileShort = shortFile;
  return r;
}

TEST(ProgressLineTest, DrawnAFewTimesASecondAndClearedAtTheEnd) {
  std::ostringstream out, err;
  int64_t now = 1000;
  TProgressLine progress(out, err, true, true, [&now] { return now; });
  auto report = progress.Start("Orders");
  ASSERT_TRUE(report);
  // (time since the start in ms, records read, what the line shows then; "" = not drawn again)
  struct Step {
    int64_t At;
    long long Read;
    std::string Shown;
  };
  const Step steps[] = {
      {100, 1000, ""},  // too soon after the start
      {250, 2500, "\rOrders: 2500 of 10000 records (25%), 10000 records/s"},
      {400, 4000, ""},
      {1000, 9000, "\rOrders: 9000 of 10000 records (90%), 9000 records/s "},  // a blank over the longer line
      {1250, 10000, "\rOrders: 10000 of 10000 records (100%), 8000 records/s"},
  };
  std::string expected;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.At);
    now = 1000 + s.At;
    EXPECT_TRUE(report(s.Read, 10000));  // never cancels
    expected += s.Shown;
    EXPECT_EQ(err.str(), expected);
  }
  progress.Finish("Orders", Done(9500, "/out/Orders.csv", 10000, 10000, false));
  const std::string blank(std::string("Orders: 10000 of 10000 records (100%), 8000 records/s").size(), ' ');
  EXPECT_EQ(err.str(), expected + "\r" + blank + "\r");
  EXPECT_EQ(out.str(), "Orders: 9500 records written to /out/Orders.csv\n");
}

TEST(ProgressLineTest, AShorterLineCoversTheLongerOneBeforeIt) {
  std::ostringstream out, err;
  int64_t now = 0;
  TProgressLine progress(out, err, true, false, [&now] { return now; });
  auto report = progress.Start("F");
  now = 300;
  report(3000000, 3000000);
  now = 600;
  report(3, 3000000);  // a fresh count, shorter text
  const std::string first = "F: 3000000 of 3000000 records (100%), 10000000 records/s";
  const std::string second = "F: 3 of 3000000 records (0%), 5 records/s";
  EXPECT_EQ(err.str(), "\r" + first + "\r" + second + std::string(first.size() - second.size(), ' '));
  progress.Finish("F", Done(3, "/o/F.csv", 3000000, 3000000, false));
  EXPECT_EQ(out.str(), "");  // standard output is no terminal
}

TEST(ProgressLineTest, NothingWhenTheStreamsAreNoTerminals) {
  std::ostringstream out, err;
  int64_t now = 0;
  TProgressLine progress(out, err, false, false, [&now] { return now; });
  EXPECT_FALSE(progress.Start("Orders"));  // the export gets no callback at all
  progress.Finish("Orders", Done(5, "/o/Orders.csv", 5, 5, false));
  progress.Clear();
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
}

TEST(ProgressLineTest, SummaryWarnsOfAShortDataFile) {
  const struct {
    const char* Name;
    ExportResult Result;
    std::string Line;
  } cases[] = {
      {"whole", Done(4, "/o/A.csv", 5, 5, false), "A: 4 records written to /o/A.csv"},
      {"short", Done(2, "/o/A.csv", 5, 3, true),
       "A: 2 records written to /o/A.csv (warning: the data file ended after 3 of the 5 records the dictionary "
       "gives)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TProgressLine::SummaryText("A", c.Result), c.Line);
    std::ostringstream out, err;
    TProgressLine progress(out, err, false, true);
    progress.Finish("A", c.Result);
    EXPECT_EQ(out.str(), c.Line + "\n");
    ExportResult refused = c.Result;
    refused.Status = ExportStatus::Refused;
    progress.Finish("A", refused);  // a table that was not done has its error message instead
    EXPECT_EQ(out.str(), c.Line + "\n");
  }
}

TEST(ProgressLineTest, SummaryCountsAgreeWithTheirWordAndAnSqlTableNamesItsFile) {
  const struct {
    const char* Name;
    ExportResult Result;
    std::string Table;
    std::string Line;
  } cases[] = {
      {"one record", Done(1, "/o/A.csv", 1, 1, false), "", "A: 1 record written to /o/A.csv"},
      {"one of one", Done(0, "/o/A.csv", 1, 0, true), "",
       "A: 0 records written to /o/A.csv (warning: the data file ended after 0 of the 1 record the dictionary gives)"},
      {"sql table", Done(3, "/o/Shop.sqlite", 3, 3, false), "Stock",
       "A: 3 records written to table Stock of /o/Shop.sqlite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TProgressLine::SummaryText("A", c.Result, c.Table), c.Line);
    std::ostringstream out, err;
    TProgressLine progress(out, err, false, true);
    progress.Finish("A", c.Result, c.Table);
    EXPECT_EQ(out.str(), c.Line + "\n");
  }
  EXPECT_EQ(TProgressLine::ProgressText("F", 1, 1, 4), "F: 1 of 1 record (100%), 4 records/s");
}

TEST(ProgressLineTest, AWorkbookSummaryNamesEverySheetOfTheForm) {
  const struct {
    std::vector<std::string> Sheets;
    std::string Line;
  } cases[] = {
      {{"Stock"}, "A: 3 records written to sheet Stock of /o/Shop.xlsx"},
      {{"Stock", "Stock (2)"}, "A: 3 records written to sheets Stock and Stock (2) of /o/Shop.xlsx"},
      {{"Stock", "Stock (2)", "Stock (3)"},
       "A: 3 records written to sheets Stock, Stock (2) and Stock (3) of /o/Shop.xlsx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TProgressLine::SummaryText("A", Done(3, "/o/Shop.xlsx", 3, 3, false), "Stock", c.Sheets), c.Line);
  }
}

// Under the summary line, each field with values that could not be written as
// their kind, named after the table (the workbook's first sheet), with its count
// and the kind of its values; the workbook's real dates before 1900-03-01 apart.
TEST(ProgressLineTest, SummaryNamesEachFieldWithItsCountAndKindInEveryFormat) {
  const struct {
    const char* Name;
    std::string Table;
    std::vector<std::string> Sheets;
    long long WhenKept, WhenEarly;
    std::string Lines;  // after the summary line
  } cases[] = {
      {"text", "", {}, 1, 0,
       "  Visits.When: 1 impossible date kept as stored\n  Visits.At: 2 impossible times kept as stored\n"
       "  Visits.Total: 2 numbers that do not fit set to NULL\n  Visits.Total: 1 number stored as the nearest double\n"},
      {"SQL", "Visits_2", {}, 1, 0,
       "  Visits_2.When: 1 impossible date kept as stored\n  Visits_2.At: 2 impossible times kept as stored\n"
       "  Visits_2.Total: 2 numbers that do not fit set to NULL\n"
       "  Visits_2.Total: 1 number stored as the nearest double\n"},
      {"workbook", "Visits", {"Visits", "Visits (2)"}, 1, 0,
       "  Visits.When: 1 impossible date kept as text\n  Visits.At: 2 impossible times kept as text\n"
       "  Visits.Total: 2 numbers that do not fit set to NULL\n  Visits.Total: 1 number stored as the nearest double\n"},
      {"workbook, early dates", "Visits", {"Visits"}, 4, 3,
       "  Visits.When: 1 impossible date kept as text\n  Visits.When: 3 dates before 1900-03-01 kept as text\n"
       "  Visits.At: 2 impossible times kept as text\n"
       "  Visits.Total: 2 numbers that do not fit set to NULL\n  Visits.Total: 1 number stored as the nearest double\n"},
      {"workbook, early dates alone", "Visits", {"Visits"}, 1, 1,
       "  Visits.When: 1 date before 1900-03-01 kept as text\n  Visits.At: 2 impossible times kept as text\n"
       "  Visits.Total: 2 numbers that do not fit set to NULL\n  Visits.Total: 1 number stored as the nearest double\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ExportResult r = Done(4, "/o/x", 4, 4, false);
    r.FieldCounts = {{"When", TCountedKind::Date, 0, c.WhenKept, c.WhenEarly, 0},
                     {"At", TCountedKind::Time, 0, 2, 0, 0},
                     {"Total", TCountedKind::Number, 2, 0, 0, 1}};
    std::ostringstream out, err;
    TProgressLine progress(out, err, false, true, [] { return int64_t{0}; });
    progress.Finish("Visits", r, c.Table, c.Sheets);
    EXPECT_EQ(out.str(), TProgressLine::SummaryText("Visits", r, c.Table, c.Sheets) + "\n" + c.Lines);
    EXPECT_EQ(err.str(), "");
  }
}

// ---- Through a pseudo-terminal -------------------------------------------------------------

struct TerminalRun {
  int Status = -1;
  std::string Terminal;  // what the terminal received
  std::string Other;     // the stream that went to a file
};

// Runs the program with `args`; standard output (`outputOnTerminal`) or standard
// error on a pseudo-terminal, the other stream into a file, no standard input.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, bool outputOnTerminal, const detest::TempFolder& home) {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  const std::string slaveName = ptsname(master);
  const std::string otherPath = home.File("other.txt");
  const std::string program = ConsoleProgramFile();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    const int in = open("/dev/null", O_RDONLY);
    const int other = open(otherPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (slave < 0 || in < 0 || other < 0) _exit(126);
    dup2(in, 0);
    dup2(outputOnTerminal ? slave : other, 1);
    dup2(outputOnTerminal ? other : slave, 2);
    setenv("HOME", home.File("home").c_str(), 1);
    setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // Read until the program has ended and the terminal has nothing more (EIO once no one holds it).
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      run.Terminal.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  int wstatus = 0;
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.Status = WEXITSTATUS(wstatus);
  close(master);
  run.Other = detest::ReadFile(otherPath);
  return run;
}

TEST(ProgressTerminalTest, SummaryLinesOnATerminalAndNothingInTheLog) {
  detest::TempFolder home;
  for (const char* sub : {"home", "data", "db", "out"}) fs::create_directories(home.File(sub));
  detest::DatabaseSpec db;
  db.Title = "Shop";
  detest::FormSpec items;
  items.Name = "Items";
  items.FileName = "ITEMS.DBM";
  items.RecordLength = 9;
  items.RecordCount = 4;  // one more than the file holds
  detest::FieldSpec name;
  name.Name = "Item";
  name.Type = 1;
  name.Length = 8;
  name.StoredSize = 8;
  name.Offset = 1;
  items.Fields = {name};
  items.Records = {detest::Record(9).Text(1, "Pen"), detest::Record(9, true).Text(1, "Old"),
                   detest::Record(9).Text(1, "Ink")};
  db.Forms = {items};
  detest::WriteDatabase(home.File("db"), db);
  const std::string script = home.File("shop.vdr");
  detest::WriteFile(script, "[Database]\nPath=" + home.File("db") + "\nName=Shop\n[Output]\nPath=" +
                                home.File("out") + "\n[Tables]\nItems=Live\n");

  const TerminalRun onOutput = RunOnTerminal({script}, true, home);
  EXPECT_EQ(onOutput.Status, 0);
  // The terminal turns each line end into CR LF.
  EXPECT_EQ(onOutput.Terminal, "Items: 2 records written to " + home.File("out/Items.csv") +
                                   " (warning: the data file ended after 3 of the 4 records the dictionary "
                                   "gives)\r\n");
  EXPECT_EQ(onOutput.Other, "");
  const std::string log = detest::ReadFile(home.File("data/VeldruneCL.log"));
  EXPECT_EQ(log.find("records written"), std::string::npos) << log;
  const std::string written = detest::ReadFile(home.File("out/Items.csv"));
  EXPECT_EQ(written, "\"Item\"\r\n\"Pen\"\r\n\"Ink\"\r\n");

  // Standard error on the terminal: a tiny export ends before the first line is
  // due, so the terminal stays empty; standard output, a file, gets nothing.
  const TerminalRun onError = RunOnTerminal({script}, false, home);
  EXPECT_EQ(onError.Status, 0);
  EXPECT_EQ(onError.Other, "");
  EXPECT_EQ(detest::ReadFile(home.File("data/VeldruneCL.log")), log);
  EXPECT_EQ(detest::ReadFile(home.File("out/Items.csv")), written);

  // An SQL format: the summary names the one file it wrote and the table, never a file per form.
  detest::WriteFile(script, "[Database]\nPath=" + home.File("db") + "\nName=Shop\n[Output]\nPath=" +
                                home.File("out") + "\nFormat=PostgreSQL\n[Tables]\nItems=Live\n");
  fs::remove(home.File("out/Items.csv"));
  const TerminalRun sql = RunOnTerminal({script}, true, home);
  EXPECT_EQ(sql.Status, 0);
  EXPECT_EQ(sql.Terminal, "Items: 2 records written to table Items of " + home.File("out/Shop.sql") +
                              " (warning: the data file ended after 3 of the 4 records the dictionary gives)\r\n");
  EXPECT_TRUE(fs::exists(home.File("out/Shop.sql")));
  EXPECT_FALSE(fs::exists(home.File("out/Items.csv")));
}

}  // namespace
