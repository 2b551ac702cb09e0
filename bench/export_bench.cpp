// Export benchmark: builds two databases, one with a form of a realistic mix of
// field kinds and one with a form of eight plain fields (texts and integers),
// then measures in one run the export of each form on as many threads as there
// are cores and on one (VELDRUNE_THREADS=1), against a plain copy of its data
// file, and the peak memory of an export of the mixed form at two sizes.
//
//   export_bench [records] [--in <folder>]   the whole run (default 1,000,000 records),
//                                   its databases under <folder> (default /tmp)
//   export_bench --make <folder> <records>   only builds the mixed form's database (for profiling)
//   export_bench --make-plain <folder> <records>   the same for the plain form
//   export_bench --peak <folder>    one export of a database so built, then prints VmHWM in KiB

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "delib/catalog.h"
#include "dewriter.h"
#include "export/core/formoutput.h"
#include "common/platform.h"

namespace {

using bench::CpuSeconds;
using bench::Seconds;

constexpr uint16_t kRecordLength = 100;
constexpr uint16_t kPlainLength = 112;
const char kFormName[] = "Bench";
const char kDataFile[] = "BENCH.DBM";

detest::FieldSpec Field(const char* name, uint8_t type, uint16_t offset, uint8_t stored,
                       uint8_t subType = 0, uint8_t length = 0, uint8_t integerDigits = 0) {
  detest::FieldSpec f;
  f.Name = name;
  f.Type = type;
  f.Offset = offset;
  f.StoredSize = stored;
  f.SubType = subType;
  f.Length = length ? length : stored;
  f.IntegerDigits = integerDigits;
  return f;
}

// A form of `records` records of `length` bytes, its data file written record by record below.
detest::FormSpec EmptyForm(uint16_t length, int32_t records) {
  detest::FormSpec f;
  f.Name = kFormName;
  f.FileName = kDataFile;
  f.RecordLength = length;
  f.RecordCount = records;
  f.WriteDataFile = false;
  return f;
}

// The form: 14 fields over 100 bytes.
detest::FormSpec BenchForm(int32_t records) {
  detest::FormSpec f = EmptyForm(kRecordLength, records);
  f.Fields = {
      Field("Name", 1, 1, 20),
      Field("City", 1, 21, 15),
      Field("Grade", 3, 36, 1),
      Field("Code", 3, 37, 2),
      Field("Count", 3, 39, 4),
      Field("Big", 3, 43, 8),
      Field("Price", 3, 51, 8, 1, 12, 9),   // two decimals
      Field("Rate", 3, 59, 4, 1, 10, 5),    // single precision, four decimals
      Field("Measure", 3, 63, 8, 2, 14),    // exponent notation, 6 digits
      Field("Ordered", 4, 71, 6),           // text date
      Field("Shipped", 4, 77, 4, 1),        // day count
      Field("At", 5, 81, 6),
      Field("State", 8, 87, 1),
      Field("Note", 2, 88, 12),
  };
  f.Fields[12].Choices = {"Open", "Paid", "Shipped", "Closed"};
  return f;
}

uint64_t rng = 0x9E3779B97F4A7C15ULL;
uint32_t Next() {
  rng ^= rng << 13;
  rng ^= rng >> 7;
  rng ^= rng << 17;
  return static_cast<uint32_t>(rng >> 11);
}

std::string Two(unsigned v) {
  char b[3] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10), 0};
  return b;
}

std::string RecordBytes(int32_t i) {
  static const char* names[] = {"Smith", "Jones", "Taylor", "Brown", "Williams", "Wilson", "Johnson",
                                "Davies", "Robinson", "Wright-Thompson"};
  static const char* cities[] = {"London", "Leeds", "York", "Bath", "Manchester", "Edinburgh", "Ely"};
  detest::Record r(kRecordLength, i % 10 == 9);  // every tenth record deleted
  r.Text(1, std::string(names[Next() % 10]) + " " + std::to_string(i));
  r.Text(21, cities[Next() % 7]);
  if (i % 17 == 0) {
    r.NullNumber(36, 1).NullNumber(37, 2).NullNumber(39, 4).NullNumber(43, 8).NullNumber(51, 8);
  } else {
    r.U8(36, static_cast<uint8_t>(Next() % 100));
    r.U16(37, static_cast<uint16_t>(Next()));
    r.I32(39, static_cast<int32_t>(Next()) - 1000000000);
    r.F64(43, static_cast<double>(Next()) * 1000.0);
    r.F64(51, static_cast<double>(Next() % 10000000) / 100.0);
  }
  r.F32(59, static_cast<float>(Next() % 100000) / 7.0f);
  r.F64(63, static_cast<double>(Next()) * 1e-3 / 3.0);
  r.Text(71, Two(1 + Next() % 28) + Two(1 + Next() % 12) + Two(Next() % 100));
  r.I32(77, static_cast<int32_t>(70000 + Next() % 20000));
  r.Text(81, Two(Next() % 24) + Two(Next() % 60) + Two(Next() % 60));
  r.U8(87, static_cast<uint8_t>(Next() % 5));
  if (i % 3 == 0) r.Text(88, "note \"" + std::to_string(i % 1000) + "\"");
  return r.Data();
}

// The plain form: 8 fields over 112 bytes, texts and integers only.
detest::FormSpec PlainForm(int32_t records) {
  detest::FormSpec f = EmptyForm(kPlainLength, records);
  f.Fields = {
      Field("Name", 1, 1, 30),   Field("Street", 1, 31, 30), Field("City", 1, 61, 20),
      Field("Zip", 1, 81, 10),   Field("Customer", 3, 91, 4), Field("Quantity", 3, 95, 2),
      Field("Grade", 3, 97, 1),  Field("Phone", 1, 98, 14),
  };
  return f;
}

std::string PlainRecordBytes(int32_t i) {
  static const char* names[] = {"Smith", "Jones", "Taylor", "Brown", "Williams", "Wilson", "Johnson",
                                "Davies", "Robinson", "Wright-Thompson"};
  static const char* streets[] = {"High Street", "Station Road", "Church Lane", "Mill Road", "The Green"};
  static const char* cities[] = {"London", "Leeds", "York", "Bath", "Manchester", "Edinburgh", "Ely"};
  detest::Record r(kPlainLength, i % 10 == 9);
  r.Text(1, std::string(names[Next() % 10]) + " " + std::to_string(i));
  r.Text(31, std::to_string(1 + Next() % 200) + " " + streets[Next() % 5]);
  r.Text(61, cities[Next() % 7]);
  const unsigned unit = Next() % 10;
  const unsigned area = 10 + Next() % 90;
  char zip[16];
  std::snprintf(zip, sizeof zip, "AB%u %uCD", area, unit);
  r.Text(81, zip);
  r.I32(91, static_cast<int32_t>(Next() % 10000000));
  r.U16(95, static_cast<uint16_t>(Next() % 1000));
  r.U8(97, static_cast<uint8_t>(Next() % 10));
  char phone[16];
  std::snprintf(phone, sizeof phone, "0%u", 1000000000 + Next() % 900000000);
  r.Text(98, phone);
  return r.Data();
}

// Writes the database into `folder`: dictionary, definition and a data file of
// `records`, of the mixed form or of the plain one.
void MakeDatabase(const std::string& folder, int32_t records, bool plain = false) {
  detest::DatabaseSpec desc;
  desc.VersionByte = 5;
  desc.WithConfiguration = true;
  desc.CenturyPivot = 30;
  desc.Forms = {plain ? PlainForm(records) : BenchForm(records)};
  const std::string dir = detest::WriteDatabase(folder, desc);
  plat::OutputFile data(dir + kDataFile);
  std::string block;
  for (int32_t i = 0; i < records; ++i) {
    block += plain ? PlainRecordBytes(i) : RecordBytes(i);
    if (block.size() >= (1 << 20)) {
      data.Write(block);
      block.clear();
    }
  }
  data.Write(block);
  data.Close();
}

struct Timing {
  double wall = 1e9;
  double cpu = 1e9;
};

struct ExportRun {
  Timing time;
  long long records;
  long long outputBytes;
};

ExportRun Export(const std::string& folder, const std::string& outFolder) {
  TDEInfoRec db;
  db.SetDatabasePath(folder);
  db.SetDictionaryFile("RDRRAAAA.DBM");
  db.Reload();
  ExportOptions options;
  options.OutputFolder = outFolder;
  std::ostringstream log;
  const double cpu = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const ExportResult r = ExportForm(std::string(kFormName) + "=All", db, options, log);
  const auto stop = std::chrono::steady_clock::now();
  const plat::ReadOnlyFile out(r.OutputPath);
  return {{Seconds(stop - start), CpuSeconds() - cpu}, r.Records, out.Size()};
}

// Reads the data file in 256 KiB blocks and writes the same bytes to an output file.
Timing Copy(const std::string& from, const std::string& to) {
  const double cpu = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const plat::ReadOnlyFile in(from);
  plat::OutputFile out(to);
  std::vector<char> buffer(256 * 1024);
  for (int64_t offset = 0;;) {
    const size_t got = in.ReadAt(offset, buffer.data(), buffer.size());
    if (got == 0) break;
    out.Write(buffer.data(), got);
    offset += static_cast<int64_t>(got);
  }
  out.Close();
  return {Seconds(std::chrono::steady_clock::now() - start), CpuSeconds() - cpu};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
    const std::string folder = argv[2];
    Export(folder, folder + "out/");
    std::printf("%ld\n", bench::PeakKiB());
    return 0;
  }
  if (argc == 4 && (std::strcmp(argv[1], "--make") == 0 || std::strcmp(argv[1], "--make-plain") == 0)) {
    MakeDatabase(argv[2], std::atoi(argv[3]), std::strcmp(argv[1], "--make-plain") == 0);
    plat::ForceFolders(std::string(argv[2]) + "/out");
    return 0;
  }
  int32_t records = 1000000;
  std::string parent;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--in") == 0 && i + 1 < argc) {
      parent = argv[++i];
    } else {
      records = std::atoi(argv[i]);
      if (records <= 0) {
        std::fprintf(stderr, "usage: export_bench [records] [--in folder]\n");
        return 2;
      }
    }
  }

  detest::TempFolder big(parent), plain(parent), small(parent);
  std::printf("Databases and outputs in %s\n", big.Path().c_str());
  std::printf("Generating %d records of %u bytes (mixed form) and of %u bytes (plain form)...\n", records,
              kRecordLength, kPlainLength);
  MakeDatabase(big.Path(), records);
  MakeDatabase(plain.Path(), records, true);
  MakeDatabase(small.Path(), 10000);
  for (const detest::TempFolder* f : {&big, &plain, &small}) plat::ForceFolders(f->File("out"));
  std::printf("Cores: %u\n", std::thread::hardware_concurrency());

  struct Form {
    const char* title;
    const detest::TempFolder& folder;
    uint16_t recordLength;
  };
  for (const Form& form : {Form{"Mixed form (14 fields)", big, kRecordLength},
                           Form{"Plain form (8 fields: texts and integers)", plain, kPlainLength}}) {
    // Best of three of each, interleaved, so that all see the same page cache.
    ExportRun best[2] = {};  // 0: threads as many as the cores, 1: VELDRUNE_THREADS=1
    best[0].time = best[1].time = Timing{};
    Timing bestCopy;
    for (int round = 0; round < 3; ++round) {
      for (int way = 0; way < 2; ++way) {
        if (way == 0) {
          unsetenv("VELDRUNE_THREADS");
        } else {
          setenv("VELDRUNE_THREADS", "1", 1);
        }
        const ExportRun e = Export(form.folder.Path(), form.folder.File("out/"));
        best[way].time.wall = std::min(best[way].time.wall, e.time.wall);
        best[way].time.cpu = std::min(best[way].time.cpu, e.time.cpu);
        best[way].records = e.records;
        best[way].outputBytes = e.outputBytes;
      }
      const Timing c = Copy(form.folder.File(kDataFile), form.folder.File("out/copy.dbm"));
      bestCopy.wall = std::min(bestCopy.wall, c.wall);
      bestCopy.cpu = std::min(bestCopy.cpu, c.cpu);
    }
    unsetenv("VELDRUNE_THREADS");
    const double inputMB = static_cast<double>(records) * form.recordLength / 1e6;
    std::printf("%s, %u bytes a record:\n", form.title, form.recordLength);
    const char* names[2] = {"Export, threads as many as the cores", "Export, one thread (VELDRUNE_THREADS=1)"};
    for (int way = 0; way < 2; ++way) {
      const ExportRun& e = best[way];
      std::printf("  %s: %lld record lines (%d records read), output %.1f MB\n", names[way], e.records, records,
                  static_cast<double>(e.outputBytes) / 1e6);
      std::printf("    wall %.3f s: %.0f records/s, input %.1f MB/s; CPU %.3f s\n", e.time.wall,
                  records / e.time.wall, inputMB / e.time.wall, e.time.cpu);
    }
    std::printf("  Copy of the data file (%.1f MB):\n", inputMB);
    std::printf("    wall %.3f s: %.1f MB/s; CPU %.3f s\n", bestCopy.wall, inputMB / bestCopy.wall, bestCopy.cpu);
    std::printf("  Speed-up on threads (wall, one thread / threads): %.2f (goal: at least 1.7 on 2 cores)\n",
                best[1].time.wall / best[0].time.wall);
    std::printf("  Wall time / copy's wall time: threads %.2f, one thread %.2f\n", best[0].time.wall / bestCopy.wall,
                best[1].time.wall / bestCopy.wall);
  }

  for (int way = 0; way < 2; ++way) {
    if (way == 1) setenv("VELDRUNE_THREADS", "1", 1);
    const long peakSmall = bench::ChildPeakKiB("export_bench", small.Path());
    const long peakBig = bench::ChildPeakKiB("export_bench", big.Path());
    std::printf("Peak memory of one export (%s): 10000 records %ld KiB, %d records %ld KiB, "
                "difference %ld KiB (goal: within 16 MiB and flat)\n",
                way == 0 ? "threads" : "one thread", peakSmall, records, peakBig, peakBig - peakSmall);
  }
  unsetenv("VELDRUNE_THREADS");
  return 0;
}
