// Workbook benchmark: the export benchmark's database (built by
// `export_bench --make`), exported to delimited text and to the workbook, and
// the user's alternative measured beside them: the lossless text converted
// into a workbook by LibreOffice (`soffice --headless --convert-to xlsx`),
// when it is installed. Peak memory of the workbook's export at two sizes.
//
//   xlsx_bench [records]          the whole run (default 1,000,000 records)
//   xlsx_bench --peak <folder>    one workbook export of a database so built, then prints VmHWM in KiB

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "benchutil.h"
#include "delib/catalog.h"
#include "export/core/formoutput.h"
#include "export/formats/sqlwriter.h"
#include "export/formats/xlsxwriter.h"

namespace {

namespace fs = std::filesystem;
using bench::RunProgram;
using bench::Seconds;

const char kEntry[] = "Bench=All";

bool MakeDatabase(const std::string& folder, int records) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string maker = (fs::path(self).parent_path() / "export_bench").string();
  return RunProgram({maker, "--make", folder, std::to_string(records)});
}

enum class Kind { Csv, Lossless, Xlsx };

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
  if (kind == Kind::Xlsx) {
    options.Format = TOutputFormat::Xlsx;
    options.Encoding = TEncoding::Utf8;
    TXlsxWriter writer(SqlOutputPath(options, db.DatabaseName(), 437));
    ExportForm(kEntry, db, options, log, writer);
    writer.FinishRun();
  } else {
    if (kind == Kind::Lossless) {
      options.Encoding = TEncoding::Utf8;
      options.Quoting = TQuoting::Rfc4180;
      options.IsoDates = true;
      options.DeletedColumn = true;
    }
    ExportForm(kEntry, db, options, log);
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

// The alternative: the lossless text, then LibreOffice's conversion; wall
// seconds, or a negative number when soffice cannot be run.
double ExportAndConvert(const std::string& folder, const std::string& outFolder) {
  const std::string converted = outFolder + "converted/";
  fs::create_directories(converted);
  const auto start = std::chrono::steady_clock::now();
  Export(folder, outFolder, Kind::Lossless);
  if (!RunProgram({"soffice", "--headless", "--convert-to", "xlsx", "--outdir", converted, outFolder + "Bench.csv"}))
    return -1;
  return Seconds(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
    const std::string folder = argv[2];
    fs::create_directories(folder + "out/");
    Export(folder, folder + "out/", Kind::Xlsx);
    std::printf("%ld\n", bench::PeakKiB());
    return 0;
  }
  const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
  if (records <= 0) {
    std::fprintf(stderr, "usage: xlsx_bench [records]\n");
    return 2;
  }
  const std::string big = (fs::temp_directory_path() / ("xlsxbench-big-" + std::to_string(getpid()))).string() + "/";
  const std::string small = (fs::temp_directory_path() / ("xlsxbench-small-" + std::to_string(getpid()))).string() + "/";
  fs::create_directories(big);
  fs::create_directories(small);
  std::printf("Generating %d records...\n", records);
  if (!MakeDatabase(big, records) || !MakeDatabase(small, 10000)) {
    std::fprintf(stderr, "export_bench --make failed\n");
    return 1;
  }
  const std::string out = big + "out/";
  fs::create_directories(out);

  // Best of three of each, interleaved, so that all see the same page cache.
  double csv = 1e9, xlsx = 1e9;
  for (int round = 0; round < 3; ++round) {
    csv = std::min(csv, Export(big, out, Kind::Csv));
    xlsx = std::min(xlsx, Export(big, out, Kind::Xlsx));
  }
  auto line = [&](const char* what, double seconds, const std::string& file) {
    std::error_code ec;
    const auto size = fs::file_size(out + file, ec);
    std::printf("%-44s %7.3f s  %9.0f records/s  %7.1f MB  %5.2f x delimited\n", what, seconds, records / seconds,
                ec ? 0.0 : static_cast<double>(size) / 1e6, seconds / csv);
  };
  line("Delimited text (the original)", csv, "Bench.csv");
  line("Workbook (XLSX)", xlsx, "Test.xlsx");
  const double alternative = ExportAndConvert(big, out);
  if (alternative < 0) {
    std::printf("LibreOffice (soffice) cannot be run here: the conversion is not measured\n");
  } else {
    line("Lossless text + soffice --convert-to xlsx", alternative, "converted/Bench.xlsx");
    std::printf("Workbook / the alternative: %.2f of its time (goal: below 1)\n", xlsx / alternative);
  }

  const long peakSmall = bench::ChildPeakKiB("xlsx_bench", small);
  const long peakBig = bench::ChildPeakKiB("xlsx_bench", big);
  std::printf("Peak memory of one workbook export: 10000 records %ld KiB, %d records %ld KiB (goal: at most 32 MiB)\n",
              peakSmall, records, peakBig);
  fs::remove_all(big);
  fs::remove_all(small);
  return 0;
}
