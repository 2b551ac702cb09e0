// The rescue of a tree of databases: what the manifest says (statuses, keys,
// sizes and checksums), that the text files are those of a lossless export,
// that the tree is never written, the report's escaping, the same result for
// any number of jobs, the reuse of an unchanged database, shards and their
// merge, and the command line.
#include "export/rescue/rescue.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef VELDRUNE_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "common/genutils.h"
#include "common/platform.h"
#include "console/commandline.h"
#include "delib/catalog.h"
#include "delib/settings.h"
#include "dewriter.h"
#include "export/core/formoutput.h"
#include "export/core/tableentry.h"

namespace {

namespace fs = std::filesystem;
using detest::DatabaseSpec;
using detest::FormSpec;
using detest::Record;
using nlohmann::json;

FormSpec Form(const std::string& name, const std::string& fileName, const std::vector<std::string>& values) {
  FormSpec form;
  form.Name = name;
  form.FileName = fileName;
  form.RecordLength = 9;
  form.Fields = {detest::TextField("Item", 1, 8)};
  for (const std::string& v : values) {
    const bool deleted = v.front() == '-';
    form.Records.push_back(Record(9, deleted).Text(1, deleted ? v.substr(1) : v));
  }
  return form;
}

std::string Sub(const std::string& parent, const std::string& name) {
  const std::string path = parent + name + "/";
  fs::create_directories(path);
  return path;
}

// The tree: a database at its top, two of one name in a nested folder (one of
// them with a damaged definition and a short data file), a damaged
// dictionary, a name with a character above ASCII and one with markup, a link
// back to the top.
struct TTree {
  detest::TempFolder Root;
  std::string Tree = Sub(Root.Path(), "tree");

  TTree() {
    DatabaseSpec top;
    top.Title = "Top";
    top.Forms = {Form("Customers", "CUSTOMER.DBM", {"Ann", "-Bob", "Cy, \"x\""})};
    top.WithConfiguration = true;  // a system form defined in the DataEase program folder
    detest::WriteDatabase(Tree, top);

    const std::string sales = Sub(Tree, "2019/sales");
    DatabaseSpec a;
    a.Title = "Sales";
    FormSpec shortForm = Form("Orders", "ORDERS.DBM", {"one", "two"});
    shortForm.RecordCount = 5;  // the data file ends after two
    a.Forms = {shortForm, Form("Broken", "BROKEN.DBM", {"x"})};
    detest::WriteDatabase(sales, a);
    detest::WriteFile(sales + detest::DefinitionFileName(a.Forms[1], a), "\x01\x02");
    DatabaseSpec b;
    b.Title = "SALES";
    b.DictionaryFile = "rdrrbaaa.dbm";
    b.Forms = {Form("Items", "ITEMS.DBM", {"i1"})};
    detest::WriteDatabase(sales, b);

    detest::WriteFile(Sub(Tree, "2019/broken") + "RDRRAAAA.DBM", std::string(10, '\x07'));

    DatabaseSpec odd;
    odd.Title = "Caf\x82 <b>&";  // 437: e acute
    odd.Forms = {Form("Menu", "MENU.DBM", {"tea"})};
    detest::WriteDatabase(Sub(Tree, "2020"), odd);

    fs::create_directory_symlink(Tree, Tree + "2020/loop");
  }
};

// Every file under `folder` but `skip`, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder, const std::string& skip) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) {
      it.disable_recursion_pending();
      continue;
    }
    if (!skip.empty() && fs::equivalent(it->path(), skip)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files[it->path().string()] = detest::ReadFile(it->path().string());
  }
  return files;
}

json Load(const std::string& path) { return json::parse(detest::ReadFile(path)); }

json WithoutTimes(json manifest) {
  manifest.erase("started");
  manifest.erase("finished");
  return manifest;
}

TRescueResult Rescue(const std::string& tree, const std::string& out, int jobs = 1, int shard = 0, int shards = 0) {
  TRescueOptions options;
  options.Tree = tree;
  options.Out = out;
  options.Jobs = jobs;
  options.ShardIndex = shard;
  options.ShardCount = shards;
  return RunRescue(options);
}

const json* FindDatabase(const json& manifest, const std::string& folder, const std::string& dictionary) {
  for (const json& d : manifest["databases"])
    if (d["folder"] == folder && d["dictionary"] == dictionary) return &d;
  return nullptr;
}

TEST(RescueTest, Sha256OfKnownTexts) {
  EXPECT_EQ(plat::Sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(plat::Sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string million(1000000, 'a');
  detest::TempFolder folder;
  detest::WriteFile(folder.File("a"), million);
  std::string digest, error;
  int64_t bytes = 0;
  ASSERT_TRUE(plat::Sha256File(folder.File("a"), digest, bytes, error));
  EXPECT_EQ(digest, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(bytes, 1000000);
  EXPECT_FALSE(plat::Sha256File(folder.File("missing"), digest, bytes, error));
  EXPECT_FALSE(error.empty());
}

TEST(RescueTest, WholeTreeInOneRun) {
  TTree t;
  const std::string out = t.Tree + "out/";  // inside the tree
  const auto before = Snapshot(t.Tree, out);
  const TRescueResult result = Rescue(t.Tree, out, 2);
  ASSERT_EQ(result.State, TRescueResult::TState::Done) << result.Problem;
  EXPECT_EQ(RescueExitStatus(result.Manifest), 1);
  EXPECT_EQ(Snapshot(t.Tree, out), before);  // nothing in the tree written

  const json m = Load(out + "manifest.json");
  for (const char* key : {"program", "version", "tree", "started", "finished", "databases", "totals"})
    EXPECT_TRUE(m.contains(key)) << key;
  EXPECT_EQ(m["program"], "Veldrune2009CL");
  EXPECT_TRUE(fs::path(m["tree"].get<std::string>()).is_absolute());
  EXPECT_EQ(m["totals"]["databases"], 5);  // the link and the output folder not walked
  EXPECT_EQ(m["totals"]["complete"], 3);
  EXPECT_EQ(m["totals"]["incomplete"], 1);
  EXPECT_EQ(m["totals"]["failed"], 1);

  const json* top = FindDatabase(m, "", "RDRRAAAA.DBM");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ((*top)["status"], "complete");
  EXPECT_EQ((*top)["release"], "5.x");
  EXPECT_EQ((*top)["output"], "Top");
  ASSERT_EQ((*top)["forms"].size(), 2u);
  const json& configuration = (*top)["forms"][0];
  EXPECT_EQ(configuration["status"], "skipped");  // and yet the database is complete
  EXPECT_EQ(configuration["systemForm"], true);
  const json& customers = (*top)["forms"][1];
  EXPECT_EQ(customers["status"], "exported");
  EXPECT_EQ(customers["live"], 2);
  EXPECT_EQ(customers["deleted"], 1);
  EXPECT_EQ(customers["columns"], 2);
  EXPECT_FALSE(customers.contains("reason"));
  for (const char* key : {"name", "status", "live", "deleted", "columns", "warnings", "outputs"})
    EXPECT_TRUE(customers.contains(key)) << key;
  for (const char* key : {"folder", "dictionary", "name", "release", "codePage", "output", "status", "inputs",
                          "outputs", "forms"})
    EXPECT_TRUE(top->contains(key)) << key;

  const json* failed = FindDatabase(m, "2019/broken", "RDRRAAAA.DBM");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ((*failed)["status"], "failed");
  EXPECT_NE((*failed)["error"].get<std::string>().find("RDRRAAAA.DBM"), std::string::npos);

  const json* sales = FindDatabase(m, "2019/sales", "RDRRAAAA.DBM");
  const json* sales2 = FindDatabase(m, "2019/sales", "rdrrbaaa.dbm");
  ASSERT_NE(sales, nullptr);
  ASSERT_NE(sales2, nullptr);
  EXPECT_EQ((*sales)["output"], "2019/sales/Sales");
  EXPECT_EQ((*sales2)["output"], "2019/sales/SALES (2)");  // one name in one folder: a suffix
  EXPECT_EQ((*sales)["status"], "incomplete");
  std::map<std::string, json> forms;
  for (const json& f : (*sales)["forms"]) forms[f["name"]] = f;
  EXPECT_EQ(forms["Broken"]["status"], "skipped");
  EXPECT_TRUE(forms["Broken"].contains("reason"));
  EXPECT_EQ(forms["Orders"]["status"], "exported");
  EXPECT_EQ(forms["Orders"]["warnings"]["shortDataFile"], true);
  EXPECT_EQ(forms["Orders"]["live"], 2);

  const json* odd = FindDatabase(m, "2020", "RDRRAAAA.DBM");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ((*odd)["name"], "Caf\xC3\xA9 <b>&");
  EXPECT_EQ((*odd)["status"], "complete");

  // Every size and checksum as the files are now.
  int files = 0;
  auto check = [&files](const std::string& base, const json& list) {
    for (const json& f : list) {
      const std::string bytes = detest::ReadFile(base + f["file"].get<std::string>());
      EXPECT_EQ(f["bytes"], bytes.size()) << f["file"];
      EXPECT_EQ(f["sha256"], plat::Sha256Hex(bytes.data(), bytes.size())) << f["file"];
      ++files;
    }
  };
  for (const json& d : m["databases"]) {
    check(t.Tree, d["inputs"]);
    check(out, d["outputs"]);
    for (const json& f : d["forms"]) check(out, f["outputs"]);
    if (d["status"] != "failed") {
      EXPECT_EQ(d["outputs"].size(), 2u) << d["output"];  // the SQLite file and schema.json
    }
  }
  EXPECT_GT(files, 15);

  // The text file is that of a lossless export of the form.
  detest::TempFolder again;
  TDEInfoRec db;
  db.SetDatabasePath(t.Tree);
  db.SetDictionaryFile("RDRRAAAA.DBM");
  db.Reload();
  ExportOptions options;
  options.OutputFolder = again.Path();
  options.StoredDateOrder = DateOrder(db);
  options.NullNumber = TNullNumber::Blank;
  options.Encoding = TEncoding::Utf8;
  options.Quoting = TQuoting::Rfc4180;
  options.IsoDates = true;
  options.DeletedColumn = true;
  std::ostringstream log;
  ASSERT_EQ(ExportForm("Customers=All", db, options, log).Status, ExportStatus::Done);
  EXPECT_EQ(detest::ReadFile(out + "Top/Customers.csv"), detest::ReadFile(again.File("Customers.csv")));

  // The report: names escaped, problems named.
  const std::string report = detest::ReadFile(out + "report.html");
  EXPECT_NE(report.find("Caf\xC3\xA9 &lt;b&gt;&amp;"), std::string::npos);
  EXPECT_EQ(report.find("<b>&"), std::string::npos);
  EXPECT_EQ(report.find("<script"), std::string::npos);
  // The chart: bars in the page's own type, with a legend of the three statuses.
  EXPECT_NE(report.find("class=\"bars\""), std::string::npos);
  for (const char* status : {"complete", "incomplete", "failed"})
    EXPECT_NE(report.find(std::string("\"></span>") + status + "</span>"), std::string::npos) << status;
  EXPECT_NE(report.find("2019/broken/RDRRAAAA.DBM"), std::string::npos);
}

TEST(RescueTest, JobsReuseAndShardsGiveTheSameManifest) {
  TTree t;
  const std::string one = t.Root.Path() + "one/";
  const std::string four = t.Root.Path() + "four/";
  const std::string sharded = t.Root.Path() + "sharded/";
  Rescue(t.Tree, one, 1);
  Rescue(t.Tree, four, 4);
  const json first = WithoutTimes(Load(one + "manifest.json"));
  EXPECT_EQ(first, WithoutTimes(Load(four + "manifest.json")));
  // Every output file alike, the report and the manifest (which show the times) aside.
  auto outputs = [](const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& [path, bytes] : Snapshot(folder, "")) {
      const std::string name = fs::path(path).filename().string();
      if (name != "report.html" && name != "manifest.json") files[path.substr(folder.size())] = bytes;
    }
    return files;
  };
  EXPECT_EQ(outputs(one), outputs(four));

  // A second run reuses every database that did not fail; a changed one is exported again.
  TRescueResult second = Rescue(t.Tree, one, 2);
  EXPECT_EQ(second.Reused, 4);
  EXPECT_EQ(first, WithoutTimes(Load(one + "manifest.json")));
  detest::WriteFile(one + "Top/Customers.csv", "tampered");
  second = Rescue(t.Tree, one, 2);
  EXPECT_EQ(second.Reused, 3);
  // The same manifest, but for the word that the changed output was written again.
  json again = WithoutTimes(Load(one + "manifest.json"));
  for (json& d : again["databases"]) {
    if (d["output"] != "Top") continue;
    EXPECT_EQ(d["replacedOutputs"], json::array({"Top/Customers.csv"}));
    d.erase("replacedOutputs");
  }
  EXPECT_EQ(first, again);

  // Three shards: each database in exactly one, and the merge is the whole run.
  std::map<std::string, int> seen;
  for (int i = 1; i <= 3; ++i) {
    const TRescueResult r = Rescue(t.Tree, sharded, 1, i, 3);
    ASSERT_EQ(r.State, TRescueResult::TState::Done) << r.Problem;
    const json shard = Load(sharded + "manifest-" + std::to_string(i) + "-of-3.json");
    for (const json& d : shard["databases"]) ++seen[d["folder"].get<std::string>() + "|" + d["dictionary"].get<std::string>()];
  }
  EXPECT_EQ(seen.size(), 5u);
  for (const auto& [key, n] : seen) EXPECT_EQ(n, 1) << key;
  EXPECT_FALSE(fs::exists(sharded + "manifest.json"));
  TRescueManifest merged;
  std::string problem;
  ASSERT_TRUE(MergeRescue(sharded, merged, problem)) << problem;
  EXPECT_EQ(first, WithoutTimes(Load(sharded + "manifest.json")));
  EXPECT_TRUE(fs::exists(sharded + "report.html"));

  fs::remove(sharded + "manifest-2-of-3.json");
  EXPECT_FALSE(MergeRescue(sharded, merged, problem));
  EXPECT_NE(problem.find("lack shard 2 of 3"), std::string::npos) << problem;
}

TEST(RescueTest, StoppedRunKeepsWhatWasFinishedAndTheNextGoesOn) {
  TTree t;
  const std::string out = t.Root.Path() + "stopped/";
  TRescueOptions options;
  options.Tree = t.Tree;
  options.Out = out;
  options.Jobs = 1;
  size_t done = 0;
  options.DatabaseDone = [&done](const TRescueDatabase&, size_t, size_t) { ++done; };
  options.CancelRequested = [&done] { return done >= 1; };
  const TRescueResult stopped = RunRescue(options);
  ASSERT_EQ(stopped.State, TRescueResult::TState::Done) << stopped.Problem;
  EXPECT_TRUE(stopped.Manifest.Interrupted);
  EXPECT_EQ(stopped.Manifest.Databases.size(), 1u);
  EXPECT_EQ(RescueExitStatus(stopped.Manifest), 1);
  EXPECT_EQ(Load(out + "manifest.json")["interrupted"], true);
  for (const auto& [path, bytes] : Snapshot(out, ""))
    EXPECT_EQ(path.find(".~vd"), std::string::npos) << path;  // no temporary file left

  const TRescueResult next = Rescue(t.Tree, out, 1);
  EXPECT_EQ(next.Reused, 1);
  EXPECT_FALSE(next.Manifest.Interrupted);
  EXPECT_EQ(next.Manifest.Databases.size(), 5u);
}

TEST(RescueTest, CommandLine) {
  TTree t;
  struct Case {
    std::vector<std::string> Args;
    int Status;
  };
  const std::string out = t.Root.Path() + "cl/";
  const Case cases[] = {
      {{"--rescue", t.Root.Path() + "missing", out}, 2},
      {{"--rescue", t.Tree, out, "--shard", "4/3"}, 2},
      {{"--rescue", t.Tree, out, "--jobs", "0"}, 2},
      {{"--rescue", t.Tree}, 2},
      {{"--list", t.Tree, "--jobs", "2"}, 2},
      {{"--rescue-merge", out}, 2},  // no shard manifest there
      {{"--rescue", t.Tree, t.Tree}, 2},
      {{"--rescue", t.Tree, out, "--jobs", "2"}, 1},  // a damaged database
      {{"--rescue", t.Tree + "2019/sales/", out + "sales/"}, 1},
      {{"--rescue", t.Tree + "2020/", out + "2020/"}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"Veldrune2009CL"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    std::ostringstream o, e;
    EXPECT_EQ(RunToolCommand(args, o, e), c.Status) << c.Args[0] << " " << c.Args.back() << ": " << e.str();
    EXPECT_EQ(o.str(), "");  // not a terminal: no progress, no summary
  }
}

TEST(RescueTest, SafeNamesAndShards) {
  EXPECT_EQ(SafeFileName("a/b\\c:d*e?f\"g<h>i|j"), "a_b_c_d_e_f_g_h_i_j");
  EXPECT_EQ(SafeFileName(""), "_");
  EXPECT_EQ(SafeFileName("end. "), "end._");  // no final dot or blank
  EXPECT_EQ(SafeFileName("con"), "_con");
  EXPECT_EQ(SafeFileName("Caf\xC3\xA9"), "Caf\xC3\xA9");
  for (int n = 1; n <= 5; ++n) {
    const int s = ShardOf("2019/sales", "RDRRAAAA.DBM", n);
    EXPECT_GE(s, 1);
    EXPECT_LE(s, n);
    EXPECT_EQ(s, ShardOf("2019/sales", "rdrraaaa.dbm", n));
  }
}

// A tree of `count` sound databases, one per folder.
std::string ManyDatabases(const std::string& root, int count) {
  const std::string tree = Sub(root, "many");
  for (int i = 0; i < count; ++i) {
    DatabaseSpec d;
    d.Title = "Db" + std::to_string(i);
    d.Forms = {Form("Items", "ITEMS.DBM", {"a" + std::to_string(i), "-b"})};
    detest::WriteDatabase(Sub(tree, "d" + std::to_string(100 + i)), d);
  }
  return tree;
}

long long hookCalls = 0;
long long failAtRecord = 0;  // 0: never
void CountRecord(long long written) {
  ++hookCalls;
  if (written == failAtRecord) throw EInOutError(5, "ITEMS.DBM", "Cannot read file");
}

#ifdef VELDRUNE_HAVE_SQLITE
// The tables of the SQLite file `path` and their rows.
std::map<std::string, long long> TableRows(const std::string& path) {
  std::map<std::string, long long> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return rows;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table'", -1, &st, nullptr);
  std::vector<std::string> names;
  while (sqlite3_step(st) == SQLITE_ROW) names.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (const std::string& name : names) {
    sqlite3_prepare_v2(db, ("SELECT count(*) FROM \"" + name + "\"").c_str(), -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) rows[name] = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

// Each data file is read once for both outputs of its form; an error that
// ends a form (damage read in its data file) leaves its text file as a plain
// export does and no table of it, while the other forms keep theirs.
TEST(RescueTest, EachDataFileIsReadOnceForBothOutputs) {
  detest::TempFolder root;
  const std::string tree = Sub(root.Path(), "tree");
  DatabaseSpec d;
  d.Title = "Shop";
  d.Forms = {Form("Items", "ITEMS.DBM", {"a", "-b", "c", "d"}), Form("Staff", "STAFF.DBM", {"x", "y"})};
  detest::WriteDatabase(tree, d);
  const std::string out = root.Path() + "out/";
  hookCalls = 0;
  failAtRecord = 0;
  SetExportRecordHook(CountRecord);
  TRescueResult r = Rescue(tree, out);
  SetExportRecordHook(nullptr);
  ASSERT_EQ(r.State, TRescueResult::TState::Done) << r.Problem;
  EXPECT_EQ(hookCalls, 6) << "every record once, not once for each output";
  EXPECT_EQ(TableRows(out + "Shop/Shop.sqlite"), (std::map<std::string, long long>{{"Items", 4}, {"Staff", 2}}));

  // The third record of the first form cannot be read.
  const std::string again = root.Path() + "again/";
  failAtRecord = 3;
  SetExportRecordHook(CountRecord);
  r = Rescue(tree, again);
  SetExportRecordHook(nullptr);
  failAtRecord = 0;
  ASSERT_EQ(r.State, TRescueResult::TState::Done) << r.Problem;
  EXPECT_EQ(TableRows(again + "Shop/Shop.sqlite"), (std::map<std::string, long long>{{"Staff", 2}}));
  const json manifest = Load(again + "manifest.json");
  const json* db = FindDatabase(manifest, "", "RDRRAAAA.DBM");
  ASSERT_NE(db, nullptr) << manifest.dump(1);
  EXPECT_EQ((*db)["status"], "incomplete");
  const std::string text = detest::ReadFile(again + "Shop/Items.csv");
  EXPECT_NE(text.find("\"c\""), std::string::npos) << "the lines before the damage: " << text;
  EXPECT_EQ(text.find("\"d\""), std::string::npos) << text;
}
#endif

// Every file under `folder`, relative to it.
std::set<std::string> FilesUnder(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), folder).generic_string());
  return files;
}

#ifndef _WIN32
// A run killed outright (no chance to write its manifest) loses nothing that
// was finished: the next run takes every finished database as it is.
TEST(RescueTest, KilledRunGoesOnWhereItStopped) {
  detest::TempFolder root;
  const std::string tree = ManyDatabases(root.Path(), 6);
  const std::string out = root.Path() + "out/";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TRescueOptions options;
    options.Tree = tree;
    options.Out = out;
    options.Jobs = 1;
    options.DatabaseDone = [](const TRescueDatabase&, size_t done, size_t) {
      if (done == 3) raise(SIGKILL);
    };
    RunRescue(options);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_FALSE(fs::exists(out + "manifest.json"));

  const TRescueResult next = Rescue(tree, out, 1);
  ASSERT_EQ(next.State, TRescueResult::TState::Done) << next.Problem;
  EXPECT_EQ(next.Reused, 3);
  EXPECT_EQ(next.Manifest.Databases.size(), 6u);
  EXPECT_EQ(RescueExitStatus(next.Manifest), 0);
  for (const std::string& f : FilesUnder(out)) EXPECT_EQ(f.find(".~vd"), std::string::npos) << f;
  // And once more: everything from the records and the manifest.
  EXPECT_EQ(Rescue(tree, out, 2).Reused, 6);
}

// A FIFO or a device where a DataEase file should be is never read: nothing
// waits on it, the database fails with a reason.
TEST(RescueTest, NothingThatIsNotARegularFileIsRead) {
  alarm(60);  // a read that waits for ever ends the test program
  detest::TempFolder root;
  const std::string tree = ManyDatabases(root.Path(), 1);
  const std::string fifo = Sub(tree, "fifo");
  ASSERT_EQ(mkfifo((fifo + "RDRRAAAA.DBM").c_str(), 0600), 0);
  const TRescueResult r = Rescue(tree, root.Path() + "out/");
  ASSERT_EQ(r.State, TRescueResult::TState::Done) << r.Problem;
  ASSERT_EQ(r.Manifest.Databases.size(), 2u);
  EXPECT_EQ(r.Manifest.Databases[1].Status, "failed");
  EXPECT_NE(r.Manifest.Databases[1].Error.find("not a regular file"), std::string::npos)
      << r.Manifest.Databases[1].Error;
  std::ostringstream o, e;
  RunToolCommand({"Veldrune2009CL", "--list", fifo}, o, e);
  EXPECT_THROW(plat::ReadOnlyFile("/dev/zero"), EInOutError);
  std::string digest, error;
  int64_t bytes = 0;
  EXPECT_FALSE(plat::Sha256File("/dev/zero", digest, bytes, error, false));
  EXPECT_FALSE(plat::Sha256File(fifo + "RDRRAAAA.DBM", digest, bytes, error, false));
  alarm(0);
}

#ifdef __linux__
TEST(RescueTest, DefaultJobsAreTheProcessorsTheProcessMayUse) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &saved)) {
      CPU_SET(c, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int usable = plat::UsableProcessors();
  detest::TempFolder root;
  TRescueOptions options;
  options.Tree = ManyDatabases(root.Path(), 8);
  options.Out = root.Path() + "out/";
  options.Jobs = 0;
  std::set<std::thread::id> threads;
  options.DatabaseDone = [&threads](const TRescueDatabase&, size_t, size_t) {
    threads.insert(std::this_thread::get_id());
  };
  RunRescue(options);
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(usable, 1);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(plat::UsableProcessors(), CPU_COUNT(&saved));
}
#endif
#endif

#ifndef _WIN32
// A full disk (here files that may not grow past 2 KiB, so that a write fails
// as on a full disk) ends the run with the status of an output not written,
// the file named.
TEST(RescueTest, AFullDiskEndsWithTheStatusOfAnOutputNotWritten) {
  detest::TempFolder root;
  const std::string tree = ManyDatabases(root.Path(), 1);
  const std::string out = root.Path() + "out/";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{2048, 2048};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::ostringstream o, e;
    const int status = RunToolCommand({"Veldrune2009CL", "--rescue", tree, out}, o, e);
    const bool named = e.str().find("Error: not written: ") != std::string::npos &&
                       e.str().find("Db0.sqlite") != std::string::npos;
    _exit(status == 4 && named ? 0 : 10 + status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// A tree without a single database (a share that failed to mount) is no
// success, and says so with a status of its own; a shard that falls empty is
// no failure.
TEST(RescueTest, EmptyTreeIsAFailureOfItsOwn) {
  detest::TempFolder root;
  const std::string empty = Sub(root.Path(), "empty");
  Sub(empty, "a/b");
  const TRescueResult r = Rescue(empty, root.Path() + "out/");
  EXPECT_EQ(r.State, TRescueResult::TState::NothingFound);
  EXPECT_FALSE(fs::exists(root.Path() + "out/manifest.json"));
  std::ostringstream o, e;
  EXPECT_EQ(RunToolCommand({"Veldrune2009CL", "--rescue", empty, root.Path() + "out2/"}, o, e), 3);
  EXPECT_NE(e.str().find("no DataEase database"), std::string::npos) << e.str();

  const std::string tree = ManyDatabases(root.Path(), 1);
  for (int i = 1; i <= 3; ++i) {
    const TRescueResult shard = Rescue(tree, root.Path() + "sharded/", 1, i, 3);
    EXPECT_EQ(shard.State, TRescueResult::TState::Done) << shard.Problem;
  }
}

// Not at a terminal the run still ends with one line of totals, on standard error.
TEST(RescueTest, TotalsLineOnStandardErrorWhenNotATerminal) {
  detest::TempFolder root;
  const std::string tree = ManyDatabases(root.Path(), 2);
  std::ostringstream o, e;
  EXPECT_EQ(RunToolCommand({"Veldrune2009CL", "--rescue", tree, root.Path() + "out/"}, o, e), 0);
  EXPECT_EQ(o.str(), "");
  EXPECT_NE(e.str().find("2 databases: 2 complete, 0 incomplete, 0 failed (0 reused), 2 forms, 4 records."),
            std::string::npos)
      << e.str();
}

// A stop asked before any database was begun writes nothing: an earlier
// manifest stays as it was.
TEST(RescueTest, StopBeforeAnyDatabaseLeavesTheEarlierManifest) {
  detest::TempFolder root;
  const std::string tree = ManyDatabases(root.Path(), 2);
  const std::string out = root.Path() + "out/";
  Rescue(tree, out);
  const std::string before = detest::ReadFile(out + "manifest.json");
  TRescueOptions options;
  options.Tree = tree;
  options.Out = out;
  options.CancelRequested = [] { return true; };
  const TRescueResult r = RunRescue(options);
  EXPECT_TRUE(r.Manifest.Interrupted);
  EXPECT_EQ(RescueExitStatus(r.Manifest), 1);
  EXPECT_EQ(detest::ReadFile(out + "manifest.json"), before);
}

// An output that cannot be written (here a folder in the place of the SQLite
// file; a full disk alike) is named with its database, and the run ends with
// a status of its own; the form's text is written all the same.
TEST(RescueTest, AnOutputNotWrittenIsNamedAndHasItsStatus) {
  detest::TempFolder root;
  const std::string tree = ManyDatabases(root.Path(), 1);
  const std::string out = root.Path() + "out/";
  fs::create_directories(out + "d100/Db0/Db0.sqlite/");
  std::ostringstream o, e;
  EXPECT_EQ(RunToolCommand({"Veldrune2009CL", "--rescue", tree, out}, o, e), 4);
  EXPECT_NE(e.str().find("d100/RDRRAAAA.DBM: "), std::string::npos) << e.str();
  EXPECT_NE(e.str().find("Db0.sqlite"), std::string::npos) << e.str();
  EXPECT_TRUE(fs::exists(out + "d100/Db0/Items.csv"));
}

// One rule names every output file and folder, so that any file system
// takes them; a text file that cannot be written takes nothing from the
// SQLite file.
TEST(RescueTest, OutputNamesAnyFileSystemTakes) {
  const std::pair<std::string, std::string> cases[] = {
      {"Led:ger", "Led_ger"},         {"The \"Best\" One", "The _Best_ One"},
      {"a\\b/c", "a_b_c"},            {"x*y?z<w>v|u", "x_y_z_w_v_u"},
      {"tab\there", "tab_here"},      {"end.", "end_"},
      {"end ", "end_"},               {"aux", "_aux"},
      {"Com1.csv", "_Com1.csv"},      {"nul ", "nul_"},
      {"", "_"},                      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
  };
  for (const auto& [name, safe] : cases) {
    EXPECT_EQ(PortableName(name), safe) << name;
    EXPECT_EQ(SafeFileName(name), safe) << name;
  }

  detest::TempFolder root;
  const std::string tree = Sub(root.Path(), "tree");
  DatabaseSpec ledger;
  ledger.Title = "Led:ger";
  ledger.Forms = {Form("The \"Best\" One", "BEST.DBM", {"b1", "b2"}), Form("aux", "AUXF.DBM", {"x"}),
                  Form("Items", "ITEMS.DBM", {"i"})};
  detest::WriteDatabase(tree, ledger);
  DatabaseSpec e;
  e.Title = "e\\";
  e.Forms = {Form("Items", "ITEMS.DBM", {"i"})};
  detest::WriteDatabase(Sub(tree, "e"), e);
  const std::string out = root.Path() + "out/";
  // The text file of Items cannot be written: a folder stands in its place.
  fs::create_directories(out + "Led_ger/Items.csv/");
  const TRescueResult r = Rescue(tree, out);
  ASSERT_EQ(r.State, TRescueResult::TState::Done) << r.Problem;
  const std::set<std::string> files = FilesUnder(out);
  for (const char* f : {"Led_ger/The _Best_ One.csv", "Led_ger/_aux.csv", "Led_ger/Led_ger.sqlite", "e/e_/e_.sqlite",
                        "e/e_/Items.csv"})
    EXPECT_TRUE(files.count(f)) << f;
  for (const std::string& f : files) {
    for (const std::string& part : {fs::path(f).filename().string(), fs::path(f).parent_path().filename().string()}) {
      EXPECT_EQ(part.find_first_of("\\:*?\"<>|"), std::string::npos) << f;
      EXPECT_TRUE(part.empty() || (part.back() != '.' && part.back() != ' ')) << f;
    }
  }
  EXPECT_FALSE(r.WriteFailures.empty());
#ifdef VELDRUNE_HAVE_SQLITE
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((out + "Led_ger/Led_ger.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &st, nullptr),
            SQLITE_OK);
  std::set<std::string> tables;
  while (sqlite3_step(st) == SQLITE_ROW) tables.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_TRUE(tables.count("Items")) << "the table of the form whose text file failed";
  EXPECT_TRUE(tables.count("The \"Best\" One"));
#endif
}

// An output changed since the run that wrote it, a database gone from the
// tree and temporary files left by a killed run: each said, none silently.
TEST(RescueTest, ChangedOutputsGoneDatabasesAndLeftoversAreSaid) {
  TTree t;
  const std::string out = t.Root.Path() + "o/";
  Rescue(t.Tree, out);
  detest::WriteFile(out + "Top/Customers.csv", "tampered");
  const std::string leftovers[] = {out + "Top/Customers.csv.~vd4194300-0000abcd.tmp",
                                   out + "manifest.json.~vd4194300-0000abcd.tmp"};
  for (const std::string& f : leftovers) detest::WriteFile(f, "half");
  fs::remove_all(t.Tree + "2020/");
  std::ostringstream o, e;
  EXPECT_EQ(RunToolCommand({"Veldrune2009CL", "--rescue", t.Tree, out}, o, e), 1);
  EXPECT_NE(e.str().find("Top/Customers.csv had changed since the run that wrote it"), std::string::npos) << e.str();
  EXPECT_NE(e.str().find("2020/RDRRAAAA.DBM is no longer in the tree"), std::string::npos) << e.str();
  const json m = Load(out + "manifest.json");
  const json* top = FindDatabase(m, "", "RDRRAAAA.DBM");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ((*top)["replacedOutputs"], json::array({"Top/Customers.csv"}));
  ASSERT_TRUE(m.contains("goneFromTree"));
  EXPECT_EQ(m["goneFromTree"][0]["folder"], "2020");
  const std::string report = detest::ReadFile(out + "report.html");
  EXPECT_NE(report.find("output replaced"), std::string::npos);
  EXPECT_NE(report.find("gone from the tree"), std::string::npos);
  for (const std::string& f : leftovers) EXPECT_FALSE(fs::exists(f)) << f;
}

// A DataEase-for-Windows database whose only gap is a system form (its
// Application Objects, defined in the program folder) is complete, the
// system form listed as such.
TEST(RescueTest, DfWDatabaseWhoseOnlyGapIsASystemFormIsComplete) {
  detest::TempFolder root;
  const std::string tree = Sub(root.Path(), "tree");
  DatabaseSpec d;
  d.DfWMarker = true;
  d.Title = "Win";
  d.Forms = {Form("Stock", "STOCK.DBM", {"s1", "s2"})};
  d.AppObjects = {{1, "Stock", "Stock"}};
  detest::WriteDatabase(tree, d);
  // As DataEase for Windows keeps it: the definition of Application Objects
  // is not in the database's folder.
  std::string definition;
  for (const auto& e : fs::directory_iterator(tree))
    if (UpperAZ(e.path().filename().string()) == "APPOBJEC.TDF") definition = e.path().string();
  ASSERT_FALSE(definition.empty());
  fs::remove(definition);
  const TRescueResult r = Rescue(tree, root.Path() + "out/");
  ASSERT_EQ(r.Manifest.Databases.size(), 1u);
  const TRescueDatabase& db = r.Manifest.Databases[0];
  EXPECT_EQ(db.Release, "DfW");
  EXPECT_EQ(db.Status, "complete") << (db.Problems.empty() ? std::string() : db.Problems[0]);
  bool system = false;
  for (const TRescueForm& f : db.Forms) {
    if (f.Status == "exported") continue;
    EXPECT_TRUE(f.SystemForm) << f.Name << ": " << f.Reason;
    system = system || f.SystemForm;
  }
  EXPECT_TRUE(system);
  EXPECT_EQ(RescueExitStatus(r.Manifest), 0);
}

// --verify: every output and input against the manifest, and nothing more in
// the output folder than the manifest knows.
TEST(RescueTest, VerifyTellsChangedMissingAndExtraFiles) {
  detest::TempFolder root;
  const std::string tree = ManyDatabases(root.Path(), 2);
  const std::string out = root.Path() + "out/";
  Rescue(tree, out);
  std::ostringstream o, e;
  EXPECT_EQ(RunToolCommand({"Veldrune2009CL", "--verify", out}, o, e), 0) << o.str() << e.str();
  EXPECT_NE(o.str().find("everything agrees with the manifest"), std::string::npos) << o.str();

  detest::WriteFile(out + "d100/Db0/Items.csv", "changed");
  fs::remove(out + "d101/Db1/schema.json");
  detest::WriteFile(out + "stray.txt", "s");
  detest::WriteFile(tree + "d100/ITEMS.DBM", detest::ReadFile(tree + "d100/ITEMS.DBM") + "x");
  std::ostringstream o2, e2;
  EXPECT_EQ(RunToolCommand({"Veldrune2009CL", "--verify", out}, o2, e2), 1);
  for (const char* line : {"changed: d100/Db0/Items.csv\n", "missing: d101/Db1/schema.json\n", "extra: stray.txt\n",
                           "changed: tree: d100/ITEMS.DBM\n"})
    EXPECT_NE(o2.str().find(line), std::string::npos) << line << o2.str();

  std::ostringstream o3, e3;
  EXPECT_EQ(RunToolCommand({"Veldrune2009CL", "--verify", Sub(root.Path(), "nothing")}, o3, e3), 2);
}

// Every file of a database's folder that belongs to it has its checksum, the
// files of skipped and broken forms too, and every form tells the records
// its dictionary gives, those its data file holds, those written and lost.
TEST(RescueTest, EveryFileAndRecordIsAccountedFor) {
  TTree t;
  const std::string out = t.Root.Path() + "o/";
  Rescue(t.Tree, out);
  const json m = Load(out + "manifest.json");
  auto inputs = [](const json& d) {
    std::set<std::string> files;
    for (const json& f : d["inputs"]) files.insert(f["file"].get<std::string>());
    return files;
  };
  const json* top = FindDatabase(m, "", "RDRRAAAA.DBM");
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(inputs(*top).count(detest::kConfigurationFile)) << top->dump();
  const json* sales = FindDatabase(m, "2019/sales", "RDRRAAAA.DBM");
  ASSERT_NE(sales, nullptr);
  EXPECT_TRUE(inputs(*sales).count("2019/sales/BROKEN.DBM")) << sales->dump();
  std::map<std::string, json> forms;
  for (const json& f : (*sales)["forms"]) forms[f["name"].get<std::string>()] = f;
  EXPECT_EQ(forms["Orders"]["records"], json::parse(R"({"given": 5, "read": 2, "written": 2, "lost": 3})"));
  EXPECT_EQ(forms["Broken"]["records"], json::parse(R"({"given": 1, "read": 1, "written": 0, "lost": 1})"));
  const std::string report = detest::ReadFile(out + "report.html");
  EXPECT_NE(report.find("the data file holds 2 of the 5 records its form lists"), std::string::npos);
}

// A form of dates that name no real day, times past 23:59:59 and 8-byte
// integers beyond the 64-bit range, in `records` records (every seventh
// deleted): each such value is kept as stored in the text and set to NULL in
// SQLite. `named` gets each (record, field) in record and field order.
FormSpec UnfitValues(int records, std::vector<std::pair<long long, std::string>>& named) {
  FormSpec form;
  form.Name = "Visits";
  form.FileName = "VISITS.DBM";
  form.RecordLength = 21;
  detest::FieldSpec date = detest::TextField("When", 1, 6);
  date.Type = 4;
  detest::FieldSpec time = detest::TextField("At", 7, 6);
  time.Type = 5;
  form.Fields = {date, time, detest::NumberField("Count", 13, 8)};
  for (int i = 1; i <= records; ++i) {
    Record r(21, i % 7 == 0);
    r.Text(1, i % 3 == 0 ? "310299" : "150699").Text(7, i % 4 == 0 ? "250000" : "093000");
    r.F64(13, i % 5 == 0 ? 1e300 : i);
    if (i % 3 == 0) named.push_back({i, "When"});
    if (i % 4 == 0) named.push_back({i, "At"});
    if (i % 5 == 0) named.push_back({i, "Count"});
    form.Records.push_back(r);
  }
  return form;
}

// The values of a form no output could write as their kind are named in the
// manifest: the first hundred of each by record and field, with what their
// fields store, beside the count of all; and in the report.
TEST(RescueTest, ValuesSetToNullOrKeptAsStoredAreNamed) {
  detest::TempFolder root;
  const std::string tree = Sub(root.Path(), "tree");
  std::vector<std::pair<long long, std::string>> expected;
  DatabaseSpec d;
  d.Title = "Clinic";
  d.WithConfiguration = true;  // the century pivot of the text dates
  d.CenturyPivot = 30;
  d.Forms = {UnfitValues(300, expected)};
  detest::WriteDatabase(tree, d);
  const std::string out = root.Path() + "out/";
  const TRescueResult r = Rescue(tree, out);
  ASSERT_EQ(r.State, TRescueResult::TState::Done) << r.Problem;
  const long long total = static_cast<long long>(expected.size());
  ASSERT_GT(total, 200);
  ASSERT_LT(expected[99].first, 300 / 2);  // values after the hundredth, in records beyond it
  expected.resize(kNamedPerFate);

  const json m = Load(out + "manifest.json");
  ASSERT_EQ(m["databases"].size(), 1u);
  const json& forms = m["databases"][0]["forms"];
  ASSERT_EQ(forms.size(), 2u);  // Configuration and Visits
  const json& form = forms[1];
  ASSERT_EQ(form["name"], "Visits");
  EXPECT_EQ(form["warnings"]["valuesKeptAsStored"], total);
#ifdef VELDRUNE_HAVE_SQLITE
  EXPECT_EQ(form["warnings"]["valuesSetToNull"], total);
#endif
  std::string eight(8, '\0');
  const double big = 1e300;
  std::memcpy(eight.data(), &big, 8);
  const std::map<std::string, std::string> stored = {
      {"When", "310299"}, {"At", "250000"}, {"Count", ShownStored(eight, 437)}};
  std::map<std::string, std::vector<std::pair<long long, std::string>>> byWhat;
  long long last = 0;
  for (const json& v : form["warnings"]["namedValues"]) {
    const std::string field = v["field"].get<std::string>();
    byWhat[v["what"].get<std::string>()].push_back({v["record"].get<long long>(), field});
    EXPECT_EQ(v["stored"], stored.at(field)) << v.dump();
    EXPECT_GE(v["record"].get<long long>(), last);  // in record order
    last = v["record"].get<long long>();
  }
  EXPECT_EQ(byWhat["keptAsStored"], expected);
#ifdef VELDRUNE_HAVE_SQLITE
  EXPECT_EQ(byWhat["setToNull"], expected);
  EXPECT_EQ(byWhat.size(), 2u);
#endif

  // The same read back: the manifest round-trips, and a run that reuses the
  // database keeps them.
  ASSERT_EQ(r.Manifest.Databases.size(), 1u);
  const std::vector<TRescueValue>& named = r.Manifest.Databases[0].Forms[1].NamedValues;
  TRescueManifest back;
  std::string problem;
  ASSERT_TRUE(ParseManifest(detest::ReadFile(out + "manifest.json"), back, problem)) << problem;
  ASSERT_EQ(back.Databases[0].Forms[1].NamedValues.size(), named.size());
  EXPECT_EQ(ManifestJson(back), detest::ReadFile(out + "manifest.json"));
  const TRescueResult again = Rescue(tree, out);
  ASSERT_EQ(again.Manifest.Databases.size(), 1u);
  EXPECT_TRUE(again.Manifest.Databases[0].Reused);
  EXPECT_EQ(WithoutTimes(Load(out + "manifest.json")), WithoutTimes(m));
  std::ostringstream o, e;
  EXPECT_EQ(RunToolCommand({"Veldrune2009CL", "--verify", out}, o, e), 0) << o.str() << e.str();
  // A shard's manifest merged: the same.
  const std::string sharded = root.Path() + "sharded/";
  ASSERT_EQ(Rescue(tree, sharded, 1, 1, 1).State, TRescueResult::TState::Done);
  TRescueManifest merged;
  ASSERT_TRUE(MergeRescue(sharded, merged, problem)) << problem;
  EXPECT_EQ(WithoutTimes(Load(sharded + "manifest.json")), WithoutTimes(m));

  const std::string report = detest::ReadFile(out + "report.html");
  EXPECT_NE(report.find("the first 100 of " + std::to_string(total) + " values kept as stored"), std::string::npos);
  EXPECT_NE(report.find("<code class=\"stored\">310299</code>"), std::string::npos);
}

// What a field stores is shown in one safe line: control characters and a
// backslash escaped, a byte above ASCII as its character of the code page, and
// in the report quotes and markup as HTML entities.
TEST(RescueTest, StoredBytesAreShownSafely) {
  EXPECT_EQ(ShownStored(std::string("\x01\"<\\\x82" "9\x7F\x00", 8), 437), "\\x01\"<\\\\\xC3\xA9" "9\\x7F\\x00");
  EXPECT_EQ(ShownStored("\x81\xE9", 1252), "\\x81\xC3\xA9");  // 0x81: undefined in 1252

  detest::TempFolder root;
  const std::string tree = Sub(root.Path(), "tree");
  FormSpec form;
  form.Name = "Odd";
  form.FileName = "ODD.DBM";
  form.RecordLength = 7;
  detest::FieldSpec time = detest::TextField("At", 1, 6);
  time.Type = 5;
  form.Fields = {time};
  form.Records = {Record(7).Text(1, "093000"), Record(7).Text(1, std::string("\x01\"<\\\x82" "9", 6))};
  DatabaseSpec d;
  d.Title = "Odd";
  d.Forms = {form};
  detest::WriteDatabase(tree, d);
  const std::string out = root.Path() + "out/";
  Rescue(tree, out);
  const std::string text = detest::ReadFile(out + "manifest.json");
  EXPECT_EQ(text.find('\x01'), std::string::npos);
  const json m = Load(out + "manifest.json");
  const json& values = m["databases"][0]["forms"][0]["warnings"]["namedValues"];
  ASSERT_GE(values.size(), 1u) << m.dump();
  for (const json& v : values) {
    EXPECT_EQ(v["record"], 2);
    EXPECT_EQ(v["field"], "At");
    EXPECT_EQ(v["stored"], "\\x01\"<\\\\\xC3\xA9" "9");
  }
  const std::string report = detest::ReadFile(out + "report.html");
  EXPECT_NE(report.find("<code class=\"stored\">\\x01&quot;&lt;\\\\\xC3\xA9" "9</code>"), std::string::npos);
  EXPECT_EQ(report.find('\x01'), std::string::npos);
  EXPECT_EQ(report.find("\"<\\"), std::string::npos);
}

}  // namespace
