// Tests of the application objects (DfW) and of the Configuration settings
// (century pivot, date order).
#include "delib/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "delib/catalog.h"
#include "dewriter.h"
#include "common/errors.h"

namespace {

using detest::AppObjectSpec;
using detest::DatabaseSpec;
using detest::FormSpec;

// Every form here starts as an ordinary form unless `systemForm` is passed; the Application
// Objects tests pass true and then check whether reloading clears the mark.
FormSpec Form(const char* name, const char* file, uint16_t recordLength, int32_t recordCount,
              bool systemForm = false) {
  FormSpec f;
  f.Name = name;
  f.FileName = file;
  f.RecordLength = recordLength;
  f.RecordCount = recordCount;
  f.SystemForm = systemForm;
  return f;
}

// Deleted and Applied are left at the spec's defaults; the DfW test changes them on copies to
// build entries that must change nothing.
AppObjectSpec Object(uint16_t kind, const char* name, const char* table) {
  AppObjectSpec o;
  o.Kind = kind;
  o.Name = name;
  o.Table = table;
  return o;
}

// Only the version byte and the DfW marker vary; tests pair byte 5 with and without the marker to
// show that the marker, not the byte alone, changes the outcome.
DatabaseSpec Field(uint8_t versionByte, bool dfw = false) {
  DatabaseSpec s;
  s.VersionByte = versionByte;
  s.DfWMarker = dfw;
  return s;
}

// A database written into a temporary folder and opened (not yet reloaded).
struct Db {
  // Declared before `db`, so the folder is built first and destroyed last, outliving the database
  // that points into it.
  detest::TempFolder folder;
  TDEInfoRec db;
  // Writes the files and points `db` at them but does not call Reload, so each test chooses when
  // the dictionary is read and can rewrite data files between reloads.
  explicit Db(const DatabaseSpec& desc) {
    detest::WriteDatabase(folder.Path(), desc);
    db.SetDatabasePath(folder.Path());
    db.SetDictionaryFile(desc.DictionaryFile);
  }
  // Path of the data file of the form `name`, which must exist.
  std::string DataFile(const char* name) const {
    // EXPECT rather than ASSERT because the helper returns a value; a missing form yields an empty
    // path instead of dereferencing null.
    const TFormRec* f = db.FindForm(name);
    EXPECT_NE(f, nullptr) << name;
    return f ? folder.File(f->FileName) : std::string();
  }
};

// One Application Objects record written byte by byte.
std::string AppRecord(uint16_t kind, const std::string& name, const std::string& table, uint8_t flags = 0,
                      uint16_t applied = 1) {
  // The record is 213 zero bytes: flags at 0, kind little-endian at 3–4, name from 5, table name
  // from 83, applied count little-endian at 211–212, so names are zero-padded. For kind 2, byte 3
  // is 2 and byte 4 is 0; applied 0x0101 puts 1 in both 211 and 212.
  std::string r(213, '\0');
  r[0] = static_cast<char>(flags);
  r[3] = static_cast<char>(kind & 0xFF);
  r[4] = static_cast<char>(kind >> 8);
  r.replace(5, name.size(), name);
  r.replace(83, table.size(), table);
  r[211] = static_cast<char>(applied & 0xFF);
  r[212] = static_cast<char>(applied >> 8);
  return r;
}

struct FormExpect {
  std::string Name;
  bool SystemForm;
  uint8_t DefinitionKind;
  std::string FileName;  // empty: not checked
  uint16_t RecordLength;
  int32_t RecordCount;
};

// Walks the list from FirstForm through Next, so `expected` must follow the list's order; the size
// check stops before indexing past either vector.
void ExpectForms(const TDEInfoRec& db, const std::vector<FormExpect>& expected) {
  std::vector<const TFormRec*> forms;
  for (const TFormRec* f = db.FirstForm(); f; f = f->Next) forms.push_back(f);
  ASSERT_EQ(forms.size(), expected.size());
  for (size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(forms[i]->Name, expected[i].Name);
    EXPECT_EQ(forms[i]->SystemForm, expected[i].SystemForm);
    EXPECT_EQ(forms[i]->DefinitionKind, expected[i].DefinitionKind);
    // An empty expected FileName skips the file, record length and record count together, used for
    // the Application Objects form whose file the writer names.
    if (!expected[i].FileName.empty()) {
      EXPECT_EQ(forms[i]->FileName, expected[i].FileName);
      EXPECT_EQ(forms[i]->RecordLength, expected[i].RecordLength);
      EXPECT_EQ(forms[i]->RecordCount, expected[i].RecordCount);
    }
  }
}

TEST(ApplicationObjectsTest, DfWObjectsClearSystemMarksAndAddEntries) {
  DatabaseSpec desc = Field(5, true);
  desc.Forms = {Form("Customers", "CUSTOMER.DBM", 50, 3), Form("Orders", "ORDERS.DBM", 80, 12),
                Form("Invoices", "INVOICES.DBM", 40, 7)};
  AppObjectSpec deleted = Object(2, "Deleted View", "Invoices");
  deleted.Deleted = true;
  AppObjectSpec unapplied = Object(2, "Unapplied View", "Invoices");
  unapplied.Applied = 0;
  AppObjectSpec appliedTwo = Object(2, "Applied Two", "Invoices");
  appliedTwo.Applied = 2;
  desc.AppObjects = {
      Object(1, "Customers", "Customers"),          // kind 1: the mark only
      Object(2, "Open Orders", "Orders"),           // a further entry reading Orders' data
      deleted, unapplied, appliedTwo,               // change nothing
      Object(2, "Orphan", "Missing"),               // unknown table: skipped
      Object(3, "  Padded View  ", "  orders  "),   // names trimmed, table found ignoring case
      Object(2, "Chained View", "Open Orders"),     // finds the entry added above
      Object(2, "Orders", "Customers"),             // twin of a table: placed after it
  };
  // Version byte 5 with the DfW marker, so Reload applies the objects and reports version 6.
  Db d(desc);
  d.db.Reload();
  EXPECT_EQ(d.db.Version(), 6);
  // Forms come back sorted by name. Entries added from objects have DefinitionKind 1 and copy the
  // file, length and count of the table they read. Customers loses its system mark through its
  // kind 1 object and Orders through "Open Orders"; Invoices keeps it because each of its objects
  // is deleted, unapplied or applied twice.
  ExpectForms(d.db, {
                        {"Application Objects", true, 0, "", 0, 0},
                        {"Chained View", false, 1, "ORDERS.DBM", 80, 12},
                        {"Customers", false, 0, "CUSTOMER.DBM", 50, 3},
                        {"Invoices", true, 0, "INVOICES.DBM", 40, 7},
                        {"Open Orders", false, 1, "ORDERS.DBM", 80, 12},
                        {"Orders", false, 0, "ORDERS.DBM", 80, 12},
                        {"Orders", false, 1, "CUSTOMER.DBM", 50, 3},
                        {"Padded View", false, 1, "ORDERS.DBM", 80, 12},
                    });
  // With two forms named Orders, a lookup ignoring case finds the dictionary form, not the added
  // twin.
  EXPECT_EQ(d.db.FindForm("orders")->DefinitionKind, 0);
}

TEST(ApplicationObjectsTest, AppliedForDfWAndVersion7Only) {
  struct Case {
    uint8_t versionByte;
    bool dfw;
    bool applied;
  };
  // Bytes 3 and 5 without the marker apply nothing, so Orders keeps its system mark; byte 5 with
  // DfW and byte 7 apply the object and clear it.
  const Case cases[] = {{3, false, false}, {5, false, false}, {5, true, true}, {7, false, true}};
  for (const Case& c : cases) {
    // The trace reads as version byte times ten plus the marker, e.g. 51 for byte 5 with DfW.
    SCOPED_TRACE(int(c.versionByte) * 10 + c.dfw);
    DatabaseSpec desc = Field(c.versionByte, c.dfw);
    desc.Forms = {Form("Orders", "ORDERS.DBM", 80, 12, true)};
    desc.AppObjects = {Object(2, "Open Orders", "Orders")};
    Db d(desc);
    d.db.Reload();
    EXPECT_EQ(d.db.FindForm("Open Orders") != nullptr, c.applied);
    ASSERT_NE(d.db.FindForm("Orders"), nullptr);
    EXPECT_EQ(d.db.FindForm("Orders")->SystemForm, !c.applied);
  }
}

TEST(ApplicationObjectsTest, RecordLayoutAndTrailingPartialRecord) {
  DatabaseSpec desc = Field(7);
  desc.Forms = {Form("Orders", "ORDERS.DBM", 80, 12, true), Form("Stock", "STOCK.DBM", 20, 4, true)};
  desc.AppObjects = {Object(1, "Orders", "Orders")};
  Db d(desc);
  // The first Reload creates the Application Objects form, whose data file the test then
  // overwrites.
  d.db.Reload();
  // Whole records, then the first 212 bytes of one more: the partial record is ignored.
  detest::WriteFile(d.DataFile("Application Objects"),
                    AppRecord(2, "Open Orders", "Orders") + AppRecord(2, "Gone", "Orders", 1) +
                        AppRecord(2, "Ignored", "Orders", 0, 0x0101) +
                        AppRecord(2, "Partial", "Stock").substr(0, 212));
  // Reads the rewritten file: "Gone" has flags 1, "Ignored" an applied count of 257, and the
  // 212-byte tail is not a whole record, so none of them is added and Stock keeps its system mark.
  d.db.Reload();
  EXPECT_NE(d.db.FindForm("Open Orders"), nullptr);
  EXPECT_EQ(d.db.FindForm("Gone"), nullptr);
  EXPECT_EQ(d.db.FindForm("Ignored"), nullptr);
  EXPECT_EQ(d.db.FindForm("Partial"), nullptr);
  EXPECT_TRUE(d.db.FindForm("Stock")->SystemForm);
  EXPECT_FALSE(d.db.FindForm("Orders")->SystemForm);
}

TEST(ApplicationObjectsTest, MissingDataFileRaisesAndKeepsTheDictionaryForms) {
  DatabaseSpec desc = Field(5, true);
  desc.Forms = {Form("Orders", "ORDERS.DBM", 80, 12)};
  desc.AppObjects = {Object(2, "Open Orders", "Orders")};
  Db d(desc);
  d.db.Reload();
  const std::string path = d.DataFile("Application Objects");
  // Deleting the Application Objects data file after the first Reload makes the next Reload fail
  // while reading it.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  try {
    d.db.Reload();
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    // The error message carries the data file's name as the dictionary gives it.
    EXPECT_NE(std::string(e.what()).find(d.db.FindForm("Application Objects")->FileName), std::string::npos)
        << e.what();
  }
  // The dictionary's forms survive the failed Reload; the entry from objects is not added.
  EXPECT_NE(d.db.FindForm("Orders"), nullptr);
  EXPECT_EQ(d.db.FindForm("Open Orders"), nullptr);
}

// A Configuration data file with the pivot of 4.x at 143, of the other
// versions at 324, and the 4.x date order at 128.
std::string ConfigBytes(uint8_t pivot4x, uint8_t pivotOther, uint8_t dateOrder, size_t size = 400) {
  // Each byte is written only if the file reaches its position. Example: size 324 holds bytes 128
  // and 143 but not 324, so the other versions' pivot is absent.
  std::string b(size, '\0');
  if (size > 143) b[143] = static_cast<char>(pivot4x);
  if (size > 324) b[324] = static_cast<char>(pivotOther);
  if (size > 128) b[128] = static_cast<char>(dateOrder);
  return b;
}

DatabaseSpec ConfigSpec(uint8_t versionByte, bool dfw = false) {
  DatabaseSpec desc = Field(versionByte, dfw);
  desc.Forms = {Form("Orders", "ORDERS.DBM", 80, 12)};
  desc.WithConfiguration = true;
  return desc;
}

// Version byte 3 reads the pivot at 143 (25); bytes 5 and 7, with or without DfW, read 324 (75).
// The file is written after Reload, so CenturyPivot reads it at call time and stores the result in
// StoredCenturyPivot.
TEST(CenturyPivotTest, ReadFromTheVersionsPosition) {
  struct Case {
    uint8_t versionByte;
    bool dfw;
    uint8_t pivot;
  };
  const Case cases[] = {{3, false, 25}, {5, false, 75}, {5, true, 75}, {7, false, 75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.versionByte) * 10 + c.dfw);
    Db d(ConfigSpec(c.versionByte, c.dfw));
    d.db.Reload();
    detest::WriteFile(d.DataFile("Configuration"), ConfigBytes(25, 75, 1));
    EXPECT_EQ(CenturyPivot(d.db), c.pivot);
    EXPECT_EQ(d.db.StoredCenturyPivot, c.pivot);
  }
}

// The writer puts 30 into the file; once read, the pivot is kept even though the file then says
// 50, until Reload resets the stored value to 0 and the next call reads 50.
TEST(CenturyPivotTest, WrittenPivotIsReadOnceAndKeptUntilReload) {
  DatabaseSpec desc = ConfigSpec(5);
  desc.CenturyPivot = 30;
  Db d(desc);
  d.db.Reload();
  EXPECT_EQ(CenturyPivot(d.db), 30);
  detest::WriteFile(d.DataFile("Configuration"), ConfigBytes(0, 50, 0));
  EXPECT_EQ(CenturyPivot(d.db), 30);  // kept
  d.db.Reload();
  EXPECT_EQ(d.db.StoredCenturyPivot, 0);
  EXPECT_EQ(CenturyPivot(d.db), 50);
}

// A pivot of 0 is not kept: each call reads the file again, so the rewrite to 45 is seen.
TEST(CenturyPivotTest, ZeroIsReadAgainAtEveryCall) {
  Db d(ConfigSpec(3));
  d.db.Reload();
  detest::WriteFile(d.DataFile("Configuration"), ConfigBytes(0, 0, 0));
  EXPECT_EQ(CenturyPivot(d.db), 0);
  detest::WriteFile(d.DataFile("Configuration"), ConfigBytes(45, 0, 0));
  EXPECT_EQ(CenturyPivot(d.db), 45);
}

// Without a Configuration form the pivot is 0; a 324-byte file ends just before position 324, so 0
// comes back instead of 77.
TEST(CenturyPivotTest, NoConfigurationOrShortFileGivesZero) {
  DatabaseSpec desc = Field(5);
  desc.Forms = {Form("Orders", "ORDERS.DBM", 80, 12)};
  Db none(desc);
  none.db.Reload();
  EXPECT_EQ(CenturyPivot(none.db), 0);

  Db shortFile(ConfigSpec(5));
  shortFile.db.Reload();
  detest::WriteFile(shortFile.DataFile("Configuration"), ConfigBytes(0, 77, 0, 324));
  EXPECT_EQ(CenturyPivot(shortFile.db), 0);
}

TEST(CenturyPivotTest, MissingConfigurationDataFileRaises) {
  Db d(ConfigSpec(5));
  d.db.Reload();
  const std::string path = d.DataFile("Configuration");
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_THROW(CenturyPivot(d.db), EInOutError);
}

TEST(DateOrderTest, ByVersionAndStoredByte) {
  struct Case {
    uint8_t versionByte;
    bool dfw;
    uint8_t byte128;
    char order;
  };
  // For version bytes 1 and 3, byte 128 selects 1→'A', 2→'B', 3→'M', and any other value gives
  // 'B'; bytes 5 and 7 give 'B' whatever byte 128 holds.
  const Case cases[] = {
      {3, false, 1, 'A'}, {3, false, 2, 'B'}, {3, false, 3, 'M'}, {3, false, 0, 'B'}, {3, false, 77, 'B'},
      {1, false, 3, 'M'}, {5, false, 1, 'B'}, {5, true, 3, 'B'},  {7, false, 1, 'B'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.versionByte) + (c.dfw ? " DfW" : "") + " byte " + std::to_string(c.byte128));
    DatabaseSpec desc = ConfigSpec(c.versionByte, c.dfw);
    // The first check reads the byte as the writer stores it, the second after the file is
    // rewritten by ConfigBytes.
    desc.DateOrderByte = c.byte128;
    Db d(desc);
    d.db.Reload();
    EXPECT_EQ(DateOrder(d.db), c.order);
    // The same from a file written byte by byte.
    detest::WriteFile(d.DataFile("Configuration"), ConfigBytes(0, 0, c.byte128));
    EXPECT_EQ(DateOrder(d.db), c.order);
  }
}

TEST(DateOrderTest, NoConfigurationOrShortFileGivesBritish) {
  DatabaseSpec desc = Field(3);
  desc.Forms = {Form("Orders", "ORDERS.DBM", 80, 12)};
  Db none(desc);
  none.db.Reload();
  EXPECT_EQ(DateOrder(none.db), 'B');

  Db shortFile(ConfigSpec(3));
  shortFile.db.Reload();
  // A 128-byte file ends before position 128, so the stored 3 ('M') is not seen and 'B' comes
  // back.
  detest::WriteFile(shortFile.DataFile("Configuration"), ConfigBytes(0, 0, 3, 128));
  EXPECT_EQ(DateOrder(shortFile.db), 'B');
}

TEST(DateOrderTest, MissingConfigurationDataFileRaises) {
  // Byte 5 also raises, so the data file is opened even where the byte does not affect the answer.
  for (uint8_t versionByte : {3, 5}) {
    SCOPED_TRACE(int(versionByte));
    Db d(ConfigSpec(versionByte));
    d.db.Reload();
    const std::string path = d.DataFile("Configuration");
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_THROW(DateOrder(d.db), EInOutError);
  }
}

}  // namespace
