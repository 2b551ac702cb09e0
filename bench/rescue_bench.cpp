// Rescue benchmark: a tree of generated databases (default 200, each with one
// form of 10,000 records, ten to a folder) rescued on as many jobs as there
// are cores and on one, against the same work done database by database with
// the console: --make-script --lossless, the script run (every record, as the
// rescue writes them) and the same script once more to SQLite.
// Usage: rescue_bench [DATABASES [RECORDS]]
//        rescue_bench --tree FOLDER [DATABASES [RECORDS]]   (writes the tree alone,
//        to time whole runs of the console program over it)
//        rescue_bench --rescue-only [DATABASES [RECORDS]]   (the rescues alone, three
//        rounds of --jobs 1 and of the cores, alternating: each figure's median)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "dewriter.h"
#include "export/rescue/rescue.h"

namespace {

namespace fs = std::filesystem;
using bench::Seconds;

detest::DatabaseSpec Database(int index, int records) {
  detest::DatabaseSpec db;
  db.Title = "Archive " + std::to_string(index);
  detest::FormSpec form;
  form.Name = "Ledger";
  form.FileName = "LEDGER.DBM";
  form.RecordLength = 40;
  form.Fields = {detest::TextField("Account", 1, 16), detest::NumberField("Amount", 17, 4, 0, 10),
                 detest::TextField("Note", 21, 19)};
  for (int r = 0; r < records; ++r) {
    detest::Record record(40, r % 10 == 9);
    record.Text(1, "ACC" + std::to_string(r % 977)).I32(17, r * 7 - 5000).Text(21, "note " + std::to_string(r));
    form.Records.push_back(record);
  }
  db.Forms = {form};
  return db;
}

// Standard output of `command`, or empty on a failure.
std::string Capture(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  if (pclose(pipe) != 0) text.clear();
  return text;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// `fresh`: into an empty output folder; otherwise over the last run's.
double Rescue(const std::string& tree, const std::string& out, int jobs, bool fresh = true) {
  if (fresh) fs::remove_all(out);
  TRescueOptions options;
  options.Tree = tree;
  options.Out = out;
  options.Jobs = jobs;
  const auto start = std::chrono::steady_clock::now();
  const TRescueResult result = RunRescue(options);
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (result.State != TRescueResult::TState::Done || RescueExitStatus(result.Manifest) != 0) {
    std::fprintf(stderr, "the rescue failed: %s\n", result.Problem.c_str());
    std::exit(1);
  }
  return seconds;
}

double ScriptByScript(const std::vector<std::string>& folders, const std::string& out) {
  fs::remove_all(out);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string console = (fs::path(self).parent_path() / "Veldrune2009CL").string();
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string target = out + std::to_string(i) + "/";
    fs::create_directories(target);
    std::string script = Capture(Quoted(console) + " --make-script " + Quoted(folders[i]) + " " +
                                 Quoted("Archive " + std::to_string(i)) + " " + Quoted(target) + " --lossless");
    for (size_t at; (at = script.find("=Live\n")) != std::string::npos;) script.replace(at, 6, "=All\n");
    const std::string text = target + "text.vdr";
    detest::WriteFile(text, script);
    std::string sql = script;
    sql.insert(sql.find("[Output]\n") + 9, "Format=SQLite\n");
    const std::string sqlite = target + "sqlite.vdr";
    detest::WriteFile(sqlite, sql);
    if (script.empty() || !bench::RunProgram({console, text}) || !bench::RunProgram({console, sqlite})) {
      std::fprintf(stderr, "the script of %s failed\n", folders[i].c_str());
      std::exit(1);
    }
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

// Writes the tree of `databases` databases under `tree`; their folders.
std::vector<std::string> WriteTree(const std::string& tree, int databases, int records) {
  std::vector<std::string> folders;
  for (int i = 0; i < databases; ++i) {
    const std::string folder = tree + "box" + std::to_string(i / 10) + "/db" + std::to_string(i) + "/";
    fs::create_directories(folder);
    detest::WriteDatabase(folder, Database(i, records));
    folders.push_back(folder);
  }
  return folders;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--tree") {
    std::string tree = argv[2];
    if (tree.back() != '/') tree += '/';
    WriteTree(tree, argc > 3 ? std::atoi(argv[3]) : 200, argc > 4 ? std::atoi(argv[4]) : 10000);
    return 0;
  }
  const bool rescueOnly = argc > 1 && std::string(argv[1]) == "--rescue-only";
  if (rescueOnly) {
    --argc;
    ++argv;
  }
  const int databases = argc > 1 ? std::atoi(argv[1]) : 200;
  const int records = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  detest::TempFolder root;
  const std::string tree = root.Path() + "tree/";
  const std::vector<std::string> folders = WriteTree(tree, databases, records);
  if (rescueOnly) {
    std::vector<double> one, many;
    for (int round = 0; round < 3; ++round) {
      one.push_back(Rescue(tree, root.Path() + "one/", 1));
      many.push_back(Rescue(tree, root.Path() + "many/", cores));
    }
    std::sort(one.begin(), one.end());
    std::sort(many.begin(), many.end());
    std::printf("%d databases of %d records: --rescue --jobs 1 %.2f s, --jobs %d %.2f s (medians of 3; speed-up %.2f)\n",
                databases, records, one[1], cores, many[1], one[1] / many[1]);
    return 0;
  }
  std::printf("%d databases of %d records (%.1f MB of data files)\n", databases, records,
              databases * static_cast<double>(records) * 40 / 1e6);
  const double many = Rescue(tree, root.Path() + "many/", cores);
  const double one = Rescue(tree, root.Path() + "one/", 1);
  const double reuse = Rescue(tree, root.Path() + "one/", 1, false);  // everything reused
  const double scripts = ScriptByScript(folders, root.Path() + "scripts/");
  std::printf("--rescue --jobs %d: %.2f s\n", cores, many);
  std::printf("--rescue --jobs 1: %.2f s (jobs speed-up %.2f)\n", one, one / many);
  std::printf("--rescue again, everything reused: %.2f s\n", reuse);
  std::printf("--make-script + text script + SQLite script per database: %.2f s (%.2f times the rescue on 1 job)\n",
              scripts, scripts / one);
  return 0;
}
