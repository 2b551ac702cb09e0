// SQL output benchmark: the export benchmark's database (built by
// `export_bench --make`), exported in one run to delimited text, to SQLite and
// to the PostgreSQL script, and the user's alternative measured beside them:
// RFC 4180 text loaded by the sqlite3 shell's .import. Peak memory of the
// SQLite export at two sizes.
//
//   sql_bench [records]          the whole run (default 1,000,000 records)
//   sql_bench --plain [records]  only the plain form's outputs through the console program
//   sql_bench --peak <folder>    one SQLite export of a database so built, then prints VmHWM in KiB

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "benchutil.h"
#include "delib/catalog.h"
#include "export/formoutput.h"
#include "common/platform.h"
#include "export/sqlwriter.h"

namespace {

namespace fs = std::filesystem;
using bench::RunProgram;
using bench::Seconds;

const char kEntry[] = "Bench=All";

// Builds the export benchmark's database of `records` in `folder` with the export_bench beside us.
bool MakeDatabase(const std::string& folder, int records) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string maker = (fs::path(self).parent_path() / "export_bench").string();
  return RunProgram({maker, "--make", folder, std::to_string(records)});
}

enum class Kind { Csv, Rfc4180, SQLite, PostgreSQL };

// One export of the form; wall seconds.
double Export(const std::string& folder, const std::string& outFolder, Kind kind) {
  TDEInfoRec db;
  db.SetDatabasePath(folder);
  db.SetDictionaryFile("RDRRAAAA.DBM");
  db.Reload();
  ExportOptions options;
  options.OutputFolder = outFolder;
  std::ostringstream log;
  const auto start = std::chrono::steady_clock::now();
  if (kind == Kind::Csv || kind == Kind::Rfc4180) {
    if (kind == Kind::Rfc4180) {
      options.Quoting = TQuoting::Rfc4180;
      options.Encoding = TEncoding::Utf8;
    }
    ExportForm(kEntry, db, options, log);
  } else {
    options.Format = kind == Kind::SQLite ? TOutputFormat::SQLite : TOutputFormat::PostgreSQL;
    const std::unique_ptr<TSqlWriter> writer = MakeSqlWriter(options.Format, SqlOutputPath(options, db.DatabaseName(), 437));
    ExportForm(kEntry, db, options, log, *writer);
    writer->FinishRun();
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

// The alternative: RFC 4180 text, then sqlite3's .import into a fresh database.
double ExportAndImport(const std::string& folder, const std::string& outFolder) {
  fs::remove(outFolder + "import.sqlite");
  const auto start = std::chrono::steady_clock::now();
  Export(folder, outFolder, Kind::Rfc4180);
  if (!RunProgram({"sqlite3", outFolder + "import.sqlite", ".import --csv " + outFolder + "Bench.csv Bench"})) {
    std::fprintf(stderr, "sqlite3 .import failed (is the sqlite3 package installed?)\n");
    std::exit(1);
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

// The plain form's database of `records` in `folder`.
bool MakePlainDatabase(const std::string& folder, int records) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string maker = (fs::path(self).parent_path() / "export_bench").string();
  return RunProgram({maker, "--make-plain", folder, std::to_string(records)});
}

// One whole run of the console program on `script`; wall seconds.
double RunConsole(const std::string& script) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string console = (fs::path(self).parent_path() / "Veldrune2009CL").string();
  const auto start = std::chrono::steady_clock::now();
  if (!RunProgram({console, script})) {
    std::fprintf(stderr, "Veldrune2009CL %s failed\n", script.c_str());
    std::exit(1);
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

// SQLite alone inserting `records` rows of the plain form's shape (the same
// columns and types, texts of about the same lengths) into a fresh file, from
// a recursive query, in one transaction, without a journal; wall seconds.
double SqliteInsert(const std::string& path, int records) {
  fs::remove(path);
  const auto start = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const std::string sql =
      "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -2048; BEGIN;"
      "CREATE TABLE \"Bench\" (\"Name\" TEXT, \"Street\" TEXT, \"City\" TEXT, \"Zip\" TEXT, "
      "\"Customer\" INTEGER, \"Quantity\" INTEGER, \"Grade\" INTEGER, \"Phone\" TEXT, \"_deleted\" INTEGER);"
      "INSERT INTO \"Bench\" WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
      std::to_string(records) +
      ") SELECT 'Williams ' || i, (1 + i % 200) || ' Station Road', 'Manchester', 'AB' || (10 + i % 90) || ' ' || "
      "(i % 10) || 'CD', i * 7919 % 10000000, i % 1000, i % 10, '0' || (1000000000 + i * 7 % 900000000), "
      "i % 10 = 9 FROM n; COMMIT;";
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s\n", error ? error : "error");
    std::exit(1);
  }
  sqlite3_close(db);
  return Seconds(std::chrono::steady_clock::now() - start);
}

// The plain form (8 fields) through the console program as a child, whole
// process, each output beside the original text in one run, best of `rounds`;
// SQLite's own insert of rows of that shape beside the SQLite output.
void PlainOutputs(int records, int rounds) {
  const std::string folder =
      (fs::temp_directory_path() / ("sqlbench-plain-" + std::to_string(getpid()))).string() + "/";
  fs::create_directories(folder);
  if (!MakePlainDatabase(folder, records)) {
    std::fprintf(stderr, "export_bench --make-plain failed\n");
    std::exit(1);
  }
  struct Output {
    const char* title;
    const char* keys;
    double best = 1e9;
  };
  Output outputs[] = {{"Original text", ""},
                      {"Lossless text (UTF-8, RFC4180, ISO dates)", "Encoding=UTF-8\nQuoting=RFC4180\nDates=ISO\n"},
                      {"PostgreSQL script", "Format=PostgreSQL\n"},
                      {"SQLite", "Format=SQLite\n"}};
  std::vector<std::string> scripts;
  for (size_t i = 0; i < std::size(outputs); ++i) {
    const std::string out = folder + "out" + std::to_string(i) + "/";
    fs::create_directories(out);
    const std::string script = folder + "run" + std::to_string(i) + ".vdr";
    std::FILE* f = std::fopen(script.c_str(), "w");
    std::fprintf(f, "[Database]\nPath=%s\nName=Test\n\n[Output]\nPath=%s\nDelimiter=,\nFileType=csv\n%s\n[Tables]\nBench=All\n",
                 folder.c_str(), out.c_str(), outputs[i].keys);
    std::fclose(f);
    scripts.push_back(script);
  }
  double sqlite = 1e9;
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < std::size(outputs); ++i) {
      outputs[i].best = std::min(outputs[i].best, RunConsole(scripts[i]));
    }
    sqlite = std::min(sqlite, SqliteInsert(folder + "alone.sqlite", records));
  }
  std::printf("Plain form (8 fields), %d records, the console program as a child, best of %d:\n", records, rounds);
  for (const Output& o : outputs) {
    std::printf("  %-44s %7.3f s  %5.2f x the original text\n", o.title, o.best, o.best / outputs[0].best);
  }
  std::printf("  %-44s %7.3f s\n", "SQLite alone inserting the same rows", sqlite);
  std::printf("  SQLite output / SQLite alone: %.2f (goal: at most 1.5)\n", outputs[3].best / sqlite);
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
    const std::string folder = argv[2];
    Export(folder, folder + "out/", Kind::SQLite);
    std::printf("%ld\n", bench::PeakKiB());
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--plain") == 0) {
    const int records = argc > 2 ? std::atoi(argv[2]) : 1000000;
    if (records <= 0) {
      std::fprintf(stderr, "usage: sql_bench --plain [records]\n");
      return 2;
    }
    PlainOutputs(records, 5);
    return 0;
  }
  const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
  if (records <= 0) {
    std::fprintf(stderr, "usage: sql_bench [records]\n");
    return 2;
  }
  PlainOutputs(records, 3);
  const std::string big = (fs::temp_directory_path() / ("sqlbench-big-" + std::to_string(getpid()))).string() + "/";
  const std::string small = (fs::temp_directory_path() / ("sqlbench-small-" + std::to_string(getpid()))).string() + "/";
  fs::create_directories(big);
  fs::create_directories(small);
  std::printf("Generating %d records...\n", records);
  if (!MakeDatabase(big, records) || !MakeDatabase(small, 10000)) {
    std::fprintf(stderr, "export_bench --make failed\n");
    return 1;
  }
  const std::string out = big + "out/";

  // Best of three of each, interleaved, so that all see the same page cache.
  double csv = 1e9, rfc = 1e9, sqlite = 1e9, pg = 1e9, alternative = 1e9;
  for (int round = 0; round < 3; ++round) {
    csv = std::min(csv, Export(big, out, Kind::Csv));
    rfc = std::min(rfc, Export(big, out, Kind::Rfc4180));
    sqlite = std::min(sqlite, Export(big, out, Kind::SQLite));
    pg = std::min(pg, Export(big, out, Kind::PostgreSQL));
    alternative = std::min(alternative, ExportAndImport(big, out));
  }
  auto line = [&](const char* what, double seconds, const std::string& file) {
    std::error_code ec;
    const auto size = fs::file_size(out + file, ec);
    std::printf("%-40s %7.3f s  %9.0f records/s  %7.1f MB  %5.2f x delimited\n", what, seconds, records / seconds,
                ec ? 0.0 : static_cast<double>(size) / 1e6, seconds / csv);
  };
  line("Delimited text (the original)", csv, "Bench.csv");
  line("RFC 4180 UTF-8 text (typed values)", rfc, "Bench.csv");
  line("SQLite", sqlite, "Test.sqlite");
  line("PostgreSQL script (goal: within 1.5 x)", pg, "Test.sql");
  line("RFC 4180 text + sqlite3 .import", alternative, "import.sqlite");
  std::printf("SQLite output / the alternative: %.2f of its time (goal: below 1)\n", sqlite / alternative);

  const long peakSmall = bench::ChildPeakKiB("sql_bench", small);
  const long peakBig = bench::ChildPeakKiB("sql_bench", big);
  std::printf("Peak memory of one SQLite export: 10000 records %ld KiB, %d records %ld KiB, difference %ld KiB\n",
              peakSmall, records, peakBig, peakBig - peakSmall);
  fs::remove_all(big);
  fs::remove_all(small);
  return 0;
}
