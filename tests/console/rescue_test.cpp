// The rescue of a tree of databases: what the manifest says (statuses, keys,
// sizes and checksums), that the text files are those of a lossless export,
// that the tree is never written, the report's escaping, the same result for
// any number of jobs, the reuse of an unchanged database, shards and their
// merge, and the command line.
#include "export/rescue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/platform.h"
#include "console/commandline.h"
#include "delib/catalog.h"
#include "delib/settings.h"
#include "dewriter.h"
#include "export/formoutput.h"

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
  EXPECT_NE(report.find("<svg"), std::string::npos);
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
  EXPECT_EQ(first, WithoutTimes(Load(one + "manifest.json")));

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

}  // namespace
