// SQL output benchmark: the export benchmark's database (built by
// `export_bench --make`), exported in one run to delimited text, to SQLite and
// to the PostgreSQL script, and the user's alternative measured beside them:
// RFC 4180 text loaded by the sqlite3 shell's .import. Peak memory of the
// SQLite export at two sizes.
//
//   sql_bench [records]          the whole run (default 1,000,000 records)
//   sql_bench --peak <folder>    one SQLite export of a database so built, then prints VmHWM in KiB

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "benchutil.h"
#include "catalog.h"
#include "formoutput.h"
#include "platform.h"
#include "sqlwriter.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
    const std::string folder = argv[2];
    Export(folder, folder + "out/", Kind::SQLite);
    std::printf("%ld\n", bench::PeakKiB());
    return 0;
  }
  const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
  if (records <= 0) {
    std::fprintf(stderr, "usage: sql_bench [records]\n");
    return 2;
  }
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
