// SQL output benchmark: the export benchmark's database (built by
// `export_bench --make`), exported in one run to delimited text, to SQLite and
// to the PostgreSQL script, and the user's alternative measured beside them:
// RFC 4180 text loaded by the sqlite3 shell's .import. Peak memory of the
// SQLite export at two sizes.
//
//   sql_bench [records]          the whole run (default 1,000,000 records)
//   sql_bench --plain [records [rounds]]  only the plain form's outputs through the console
//                                program (default 5 rounds)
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
#include <sys/resource.h>

#include "benchutil.h"
#include "delib/catalog.h"
#include "export/core/formoutput.h"
#include "common/platform.h"
#include "export/formats/makewriter.h"
#include "export/formats/sqlwriter.h"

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

// CPU seconds (user and system) of the children waited for so far.
double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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

// The rows of the table `table` of the SQLite file `path`, packed in memory:
// each value a type byte, then the 64-bit integer, the double, or a text's
// 32-bit length and bytes. Also the statement that created the table.
struct TPackedRows {
  std::string Create;
  int Columns = 0;
  long long Rows = 0;
  std::string Bytes;
};

TPackedRows ReadRows(const std::string& path, const std::string& table) {
  TPackedRows rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  sqlite3_stmt* st = nullptr;
  const std::string create = "SELECT sql FROM sqlite_master WHERE name = '" + table + "'";
  sqlite3_prepare_v2(db, create.c_str(), -1, &st, nullptr);
  if (sqlite3_step(st) == SQLITE_ROW) rows.Create = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  const std::string select = "SELECT * FROM \"" + table + "\"";
  sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr);
  rows.Columns = sqlite3_column_count(st);
  auto put = [&](const void* p, size_t n) { rows.Bytes.append(static_cast<const char*>(p), n); };
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows.Rows;
    for (int c = 0; c < rows.Columns; ++c) {
      const char type = static_cast<char>(sqlite3_column_type(st, c));
      rows.Bytes += type;
      if (type == SQLITE_INTEGER) {
        const int64_t v = sqlite3_column_int64(st, c);
        put(&v, sizeof v);
      } else if (type == SQLITE_FLOAT) {
        const double v = sqlite3_column_double(st, c);
        put(&v, sizeof v);
      } else if (type == SQLITE_TEXT) {
        const auto size = static_cast<uint32_t>(sqlite3_column_bytes(st, c));
        put(&size, sizeof size);
        put(sqlite3_column_text(st, c), size);
      }
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// SQLite alone inserting `rows` into a fresh file at `path`: the same table,
// one prepared INSERT with bound values (texts bound where they lie), one
// transaction, journal off, synchronous off, the same page cache as the
// export's; wall seconds, the rows being in memory before the clock starts.
double SqlitePreparedInsert(const std::string& path, const TPackedRows& rows) {
  fs::remove(path);
  const auto start = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  const std::string setup =
      "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -2048; BEGIN; " + rows.Create + ";";
  char* error = nullptr;
  if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s\n", error ? error : "error");
    std::exit(1);
  }
  std::string insert = "INSERT INTO \"Bench\" VALUES (";
  for (int c = 0; c < rows.Columns; ++c) insert += c == 0 ? "?" : ", ?";
  insert += ")";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr);
  const char* p = rows.Bytes.data();
  for (long long r = 0; r < rows.Rows; ++r) {
    for (int c = 1; c <= rows.Columns; ++c) {
      const char type = *p++;
      if (type == SQLITE_INTEGER) {
        int64_t v;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        sqlite3_bind_int64(st, c, v);
      } else if (type == SQLITE_FLOAT) {
        double v;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        sqlite3_bind_double(st, c, v);
      } else if (type == SQLITE_TEXT) {
        uint32_t size;
        std::memcpy(&size, p, sizeof size);
        p += sizeof size;
        sqlite3_bind_text(st, c, p, static_cast<int>(size), SQLITE_STATIC);
        p += size;
      } else {
        sqlite3_bind_null(st, c);
      }
    }
    if (sqlite3_step(st) != SQLITE_DONE) {
      std::fprintf(stderr, "SQLite: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return Seconds(std::chrono::steady_clock::now() - start);
}

// The SQLite file in `folder`.
std::string SqliteFileIn(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".sqlite") return entry.path().string();
  }
  std::fprintf(stderr, "no SQLite file in %s\n", folder.c_str());
  std::exit(1);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The plain form (8 fields) through the console program as a child, whole
// process, each output beside the original text in one run, `rounds` rounds;
// SQLite alone inserting the same rows (from a recursive query, and bound to one
// prepared INSERT) beside the SQLite output.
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
  // The rows the SQLite output holds, in memory, for SQLite's own insert of them.
  RunConsole(scripts[3]);
  const TPackedRows rows = ReadRows(SqliteFileIn(folder + "out3/"), "Bench");
  std::vector<double> times[std::size(outputs)], cpu[std::size(outputs)], recursive, prepared, preparedCpu;
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < std::size(outputs); ++i) {
      const double before = ChildCpuSeconds();
      times[i].push_back(RunConsole(scripts[i]));
      cpu[i].push_back(ChildCpuSeconds() - before);
    }
    recursive.push_back(SqliteInsert(folder + "alone.sqlite", records));
    const double before = bench::CpuSeconds();
    prepared.push_back(SqlitePreparedInsert(folder + "prepared.sqlite", rows));
    preparedCpu.push_back(bench::CpuSeconds() - before);
  }
  auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("Plain form (8 fields), %d records, the console program as a child, %d rounds:\n", records, rounds);
  std::printf("  %-48s %8s %8s %8s  %s\n", "", "best", "median", "CPU", "x the original text (best, median, CPU)");
  const double textBest = best(times[0]), textMedian = Median(times[0]), textCpu = Median(cpu[0]);
  for (size_t i = 0; i < std::size(outputs); ++i) {
    std::printf("  %-48s %6.3f s %6.3f s %6.3f s  %5.2f %5.2f %5.2f\n", outputs[i].title, best(times[i]),
                Median(times[i]), Median(cpu[i]), best(times[i]) / textBest, Median(times[i]) / textMedian,
                Median(cpu[i]) / textCpu);
  }
  std::printf("  %-48s %6.3f s %6.3f s\n", "SQLite alone, the rows from a recursive query", best(recursive),
              Median(recursive));
  std::printf("  %-48s %6.3f s %6.3f s %6.3f s\n", "SQLite alone, the same rows bound to one INSERT", best(prepared),
              Median(prepared), Median(preparedCpu));
  std::printf("  SQLite output / SQLite alone (recursive query): %.2f, %.2f\n", best(times[3]) / best(recursive),
              Median(times[3]) / Median(recursive));
  std::printf("  SQLite output / SQLite alone (prepared insert): %.2f, %.2f, CPU %.2f (goal: at most 1.5)\n",
              best(times[3]) / best(prepared), Median(times[3]) / Median(prepared), Median(cpu[3]) / Median(preparedCpu));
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
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    if (records <= 0 || rounds <= 0) {
      std::fprintf(stderr, "usage: sql_bench --plain [records [rounds]]\n");
      return 2;
    }
    PlainOutputs(records, rounds);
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
  line("RFC 4180 UTF-8 text", rfc, "Bench.csv");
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
