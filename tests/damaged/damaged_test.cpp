// A corpus of damaged databases: truncated files, absurd counts, lengths and
// offsets, files that are missing or are folders. For every one the console
// run ends with a defined exit status and, when it is not a success, a message
// on standard error that names the file; nothing crashes, hangs or claims a
// success it did not have. The rescue of the same folder as a tree of one
// database ends too, and reports the damage.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/exitstatus.h"
#include "consolefixture.h"
#include "dewriter.h"
#include "export/rescue/rescue.h"

namespace {

namespace fs = std::filesystem;
using detest::DatabaseSpec;
using detest::FormSpec;
using detest::Record;

// "Shop": one form People (Name text 10 at 2, Age 16-bit number at 12), three records.
DatabaseSpec Shop(uint8_t versionByte) {
  DatabaseSpec db;
  db.VersionByte = versionByte;
  db.Title = "Shop";
  FormSpec people;
  people.Name = "People";
  people.FileName = "PEOPLE.DBM";
  people.RecordLength = 14;
  people.Fields = {detest::TextField("Name", 2, 10), detest::NumberField("Age", 12, 2)};
  people.Records = {Record(14).Text(2, "Ann").U16(12, 30), Record(14).Text(2, "Bob").U16(12, 42),
                    Record(14, true).Text(2, "Cy").U16(12, 7)};
  db.Forms = {people};
  db.WithConfiguration = true;
  db.CenturyPivot = 30;
  return db;
}

void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct RunResult {
  int Status;
  std::string Err;
};

class DamagedDatabaseTest : public ConsoleFixture {
 public:
  using ConsoleFixture::DbFolder;

  // Writes the database, applies `damage`, exports People=All.
  RunResult Export(const DatabaseSpec& db, const std::function<void()>& damage) {
    fs::remove_all(DbFolder());
    fs::remove_all(OutFolder());
    fs::create_directories(DbFolder());
    fs::create_directories(OutFolder());
    detest::WriteDatabase(DbFolder(), db);
    damage();
    const int status = RunScript(Script("Shop", "People=All\n"));
    return {status, err_};
  }

  // The rescue of the database folder (as it is now) as a tree of one database.
  TRescueDatabase Rescue() {
    TRescueOptions options;
    options.Tree = DbFolder();
    options.Out = root_.File("rescued/");
    options.Jobs = 1;
    const TRescueResult result = RunRescue(options);
    EXPECT_EQ(result.State, TRescueResult::TState::Done) << result.Problem;
    EXPECT_TRUE(fs::exists(root_.File("rescued/manifest.json")));
    if (result.Manifest.Databases.size() != 1) {
      ADD_FAILURE() << "the rescue found " << result.Manifest.Databases.size() << " databases";
      return TRescueDatabase();
    }
    return result.Manifest.Databases[0];
  }

  std::string Read(const std::string& name) const { return detest::ReadFile(DbFolder() + name); }
  void Write(const std::string& name, const std::string& bytes) const { detest::WriteFile(DbFolder() + name, bytes); }
  void MakeFolder(const std::string& name) const {
    fs::remove(DbFolder() + name);
    fs::create_directory(DbFolder() + name);
  }
  // The output file, or "(none)".
  std::string Output() const {
    return fs::exists(OutFolder() + "People.csv") ? detest::ReadFile(OutFolder() + "People.csv") : "(none)";
  }
};

const char* const kFull = "\"Name\",\"Age\"\r\n\"Ann\",30\r\n\"Bob\",42\r\n\"Cy\",7\r\n";
const char* const kHeading = "\"Name\",\"Age\"\r\n";

struct Case {
  const char* Name;
  uint8_t VersionByte;
  std::function<void(const DamagedDatabaseTest&)> Damage;
  int Status;
  const char* NamedFile;  // must appear on standard error; "" when the run succeeds
  const char* Output;     // the whole output file; nullptr: not checked
};

// Offsets of the dictionary header: record length and count by version.
size_t LengthAt(uint8_t v) { return v == 3 ? 27 : 28; }

TEST_F(DamagedDatabaseTest, EveryDamageEndsWithItsStatusAndNamesTheFile) {
  const Case cases[] = {
      // The dictionary: the database cannot be located.
      {"dictionary empty", 5, [](auto& t) { t.Write("RDRRAAAA.DBM", ""); }, kExitIncomplete, "RDRRAAAA.DBM", nullptr},
      {"dictionary cut in the header", 5, [](auto& t) { t.Write("RDRRAAAA.DBM", t.Read("RDRRAAAA.DBM").substr(0, 25)); },
       kExitIncomplete, "RDRRAAAA.DBM", nullptr},
      {"dictionary cut in a form record", 5,
       [](auto& t) { t.Write("RDRRAAAA.DBM", t.Read("RDRRAAAA.DBM").substr(0, 74 + 30)); }, kExitIncomplete,
       "RDRRAAAA.DBM", nullptr},
      {"4.x dictionary cut in a form record", 3,
       [](auto& t) { t.Write("RDRRAAAA.DBM", t.Read("RDRRAAAA.DBM").substr(0, 55 + 20)); }, kExitIncomplete,
       "RDRRAAAA.DBM", nullptr},
      {"dictionary record length 0", 5,
       [](auto& t) { auto d = t.Read("RDRRAAAA.DBM"); Put16(d, LengthAt(5), 0); t.Write("RDRRAAAA.DBM", d); },
       kExitIncomplete, "RDRRAAAA.DBM", nullptr},
      {"dictionary record length 1", 3,
       [](auto& t) { auto d = t.Read("RDRRAAAA.DBM"); Put16(d, LengthAt(3), 1); t.Write("RDRRAAAA.DBM", d); },
       kExitIncomplete, "RDRRAAAA.DBM", nullptr},
      {"dictionary record length 65535", 5,
       [](auto& t) { auto d = t.Read("RDRRAAAA.DBM"); Put16(d, LengthAt(5), 65535); t.Write("RDRRAAAA.DBM", d); },
       kExitIncomplete, "RDRRAAAA.DBM", nullptr},
      {"dictionary record count 2^31-1", 5,
       [](auto& t) { auto d = t.Read("RDRRAAAA.DBM"); Put32(d, LengthAt(5) + 2, INT_MAX); t.Write("RDRRAAAA.DBM", d); },
       kExitIncomplete, "RDRRAAAA.DBM", nullptr},
      {"dictionary is a folder", 5, [](auto& t) { t.MakeFolder("RDRRAAAA.DBM"); }, kExitIncomplete, "RDRRAAAA.DBM",
       nullptr},
      // Counts that leave no forms: the table is not there.
      {"dictionary record count 0", 5,
       [](auto& t) { auto d = t.Read("RDRRAAAA.DBM"); Put32(d, LengthAt(5) + 2, 0); t.Write("RDRRAAAA.DBM", d); },
       kExitIncomplete, "has no form People", ""},
      {"dictionary record count negative", 3,
       [](auto& t) { auto d = t.Read("RDRRAAAA.DBM"); Put32(d, LengthAt(3) + 2, 0x80000000u); t.Write("RDRRAAAA.DBM", d); },
       kExitIncomplete, "has no form People", ""},
      // The definition: an error ends the run and names the file.
      {"definition missing", 5, [](auto& t) { fs::remove(t.DbFolder() + "PEOPLE.tdf"); }, kExitError, "PEOPLE.tdf", ""},
      {"definition is a folder", 5, [](auto& t) { t.MakeFolder("PEOPLE.tdf"); }, kExitError, "PEOPLE.tdf", ""},
      {"definition longer than 65535 bytes", 5,
       [](auto& t) { t.Write("PEOPLE.tdf", t.Read("PEOPLE.tdf") + std::string(70000, '\0')); }, kExitError,
       "PEOPLE.tdf", ""},
      {"definition block length runs past 65535", 5,
       [](auto& t) { auto d = t.Read("PEOPLE.tdf"); Put16(d, 34, 65535); t.Write("PEOPLE.tdf", d); }, kExitError,
       "PEOPLE.tdf", ""},
      {"4.x definition missing", 3, [](auto& t) { fs::remove(t.DbFolder() + "PEOPLE.DBA"); }, kExitError, "PEOPLE.DBA", ""},
      {"4.x definition whose field table runs past the file", 3,
       [](auto& t) {
         // First block (length 4), then the field table: claim 1000 bytes.
         auto d = t.Read("PEOPLE.DBA");
         Put16(d, 2 + 4, 1000);
         t.Write("PEOPLE.DBA", d);
       },
       kExitIncomplete, "PEOPLE.DBA", "\r\n\r\n\r\n\r\n"},
      {"4.x definition with descriptors of 500 bytes", 3,
       [](auto& t) {
         // Field table of 1000 bytes for the names block's 2 fields.
         auto d = t.Read("PEOPLE.DBA");
         const uint16_t table = static_cast<uint16_t>(static_cast<uint8_t>(d[6]) | (static_cast<uint8_t>(d[7]) << 8));
         std::string grown = d.substr(0, 8) + std::string(1000, '\0') + d.substr(8 + table);
         Put16(grown, 6, 1000);
         t.Write("PEOPLE.DBA", grown);
       },
       kExitError, "PEOPLE.DBA", ""},
      {"4.x definition empty", 3, [](auto& t) { t.Write("PEOPLE.DBA", ""); }, kExitIncomplete, "PEOPLE.DBA",
       "\r\n\r\n\r\n\r\n"},
      // The data file: the heading alone, and said so.
      {"data file missing", 5, [](auto& t) { fs::remove(t.DbFolder() + "PEOPLE.DBM"); }, kExitIncomplete, "PEOPLE.DBM",
       kHeading},
      {"data file is a folder", 3, [](auto& t) { t.MakeFolder("PEOPLE.DBM"); }, kExitIncomplete, "PEOPLE.DBM",
       kHeading},
      {"data file one record short", 5,
       [](auto& t) { t.Write("PEOPLE.DBM", t.Read("PEOPLE.DBM").substr(0, 28 + 5)); }, kExitDone, "",
       "\"Name\",\"Age\"\r\n\"Ann\",30\r\n\"Bob\",42\r\n"},
      {"data file empty", 3, [](auto& t) { t.Write("PEOPLE.DBM", ""); }, kExitDone, "", kHeading},
      // The Configuration data file is read for the stored date order.
      {"Configuration data file is a folder", 5, [](auto& t) { t.MakeFolder(detest::kConfigurationFile); },
       kExitError, detest::kConfigurationFile, nullptr},
      {"Configuration data file empty", 3, [](auto& t) { t.Write(detest::kConfigurationFile, ""); }, kExitDone, "",
       kFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const RunResult r = Export(Shop(c.VersionByte), [&] { c.Damage(*this); });
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    if (*c.NamedFile != '\0') {
      EXPECT_NE(r.Err.find(c.NamedFile), std::string::npos) << r.Err;
    }
    if (c.Output != nullptr) EXPECT_EQ(Output(), c.Output);
    // The rescue: the damage reported, a damaged dictionary as a failed database naming it.
    const TRescueDatabase rescued = Rescue();
    if (std::string(c.NamedFile) == "RDRRAAAA.DBM") {
      EXPECT_EQ(rescued.Status, "failed");
      EXPECT_NE(rescued.Error.find("RDRRAAAA.DBM"), std::string::npos) << rescued.Error;
    } else if (c.Status != kExitDone && std::string(c.NamedFile) != "has no form People") {
      EXPECT_NE(rescued.Status, "complete");
    }
  }
}

// Every prefix of each file of a good database: the run never crashes, and a
// run that is not a success says why on standard error.
TEST_F(DamagedDatabaseTest, EveryTruncationOfEveryFile) {
  for (uint8_t version : {uint8_t{3}, uint8_t{5}}) {
    const char* files[] = {"RDRRAAAA.DBM", version == 3 ? "PEOPLE.DBA" : "PEOPLE.tdf", "PEOPLE.DBM",
                           detest::kConfigurationFile};
    for (const char* file : files) {
      size_t size = 0;
      {
        detest::TempFolder probe;
        detest::WriteDatabase(probe.Path(), Shop(version));
        size = detest::ReadFile(probe.File(file)).size();
      }
      for (size_t cut = 0; cut < size; ++cut) {
        SCOPED_TRACE(std::string(file) + " cut at " + std::to_string(cut) + " (version byte " +
                     std::to_string(version) + ")");
        const RunResult r = Export(Shop(version), [&] { Write(file, Read(file).substr(0, cut)); });
        ASSERT_TRUE(r.Status == kExitDone || r.Status == kExitIncomplete || r.Status == kExitError);
        if (r.Status == kExitError) EXPECT_NE(r.Err.find(file), std::string::npos) << r.Err;
        if (r.Status != kExitDone) EXPECT_NE(r.Err, "");
        const TRescueDatabase rescued = Rescue();
        // A damage the console stops at is one the rescue does not call complete
        // (but a cut that leaves the dictionary without the form leaves nothing to miss).
        if (r.Status != kExitDone && r.Err.find("has no form People") == std::string::npos)
          EXPECT_NE(rescued.Status, "complete") << r.Err;
      }
    }
  }
}

}  // namespace
