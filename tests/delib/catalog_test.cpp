// Tests of the database catalog: dictionary layouts of every version, damaged
// dictionaries, the sorted form list and the small accessors.
#include "delib/catalog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dewriter.h"
#include "common/errors.h"
#include "delib/definitionreaders.h"

namespace {

using namespace std::string_literals;

// Bytes of a fixture, zero-filled, written at explicit offsets.
class Bytes {
 public:
  explicit Bytes(size_t size) : data_(size, '\0') {}
  Bytes& Put(size_t at, std::string_view v) {
    if (data_.size() < at + v.size()) data_.resize(at + v.size(), '\0');
    data_.replace(at, v.size(), v);
    return *this;
  }
  Bytes& U16(size_t at, uint16_t v) {
    return Put(at, std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)});
  }
  Bytes& I32(size_t at, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return Put(at, std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                               static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)});
  }
  const std::string& Data() const { return data_; }

 private:
  std::string data_;
};

// Form records of each layout.
std::string Rec4x(std::string_view name, uint16_t length, int32_t count, std::string_view file,
                  uint16_t flags = 0, uint16_t status = 0) {
  return Bytes(55).U16(0, status).Put(2, name).U16(27, length).I32(29, count).Put(39, file).U16(53, flags).Data();
}
std::string Rec5x(std::string_view name, uint16_t length, int32_t count, std::string_view file,
                  std::string_view second, uint16_t flags = 0, uint16_t status = 0) {
  return Bytes(74).U16(0, status).Put(3, name).U16(28, length).I32(30, count).Put(40, file)
      .Put(56, second).U16(70, flags).Data();
}
std::string Rec7(std::string_view name, uint16_t length, int32_t count, std::string_view file,
                 uint16_t flags = 0, uint16_t status = 0) {
  return Bytes(177).U16(0, status).Put(3, name).U16(59, length).I32(61, count).Put(69, file)
      .U16(173, flags).Data();
}

struct Header {
  uint8_t VersionByte = 3;
  uint16_t RecordLength = 55;
  std::string Title = "Sales";
  bool DfWMarker = false;
  std::optional<int32_t> CountOverride;  // none: the number of records + 1
};

// A dictionary: header record, then one record of `h.RecordLength` bytes per entry.
std::string Dictionary(const Header& h, const std::vector<std::string>& records) {
  const size_t sizesAt = h.VersionByte >= 1 && h.VersionByte <= 3 ? 27
                         : h.VersionByte == 5                       ? 28
                         : h.VersionByte == 7                       ? 59
                                                                    : 22;
  const int32_t count = h.CountOverride.value_or(static_cast<int32_t>(records.size() + 1));
  Bytes b(h.RecordLength * (records.size() + 1));
  b.Put(2, std::string(1, static_cast<char>(h.VersionByte))).Put(3, h.Title);
  if (h.DfWMarker) b.Put(39, ":");
  b.U16(sizesAt, h.RecordLength).I32(sizesAt + 2, count);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_LE(records[i].size(), h.RecordLength) << "fixture record too long";
    b.Put((i + 1) * h.RecordLength, records[i]);
  }
  return b.Data();
}

// A database in a temporary folder, its dictionary written from bytes.
struct Db {
  detest::TempFolder folder;
  TDEInfoRec db;
  explicit Db(const std::string& dictionary, const std::string& name = "RDRRAAAA.DBM") {
    detest::WriteFile(folder.File(name), dictionary);
    db.SetDatabasePath(folder.Path());
    db.SetDictionaryFile(name);
  }
  std::string Path() const { return folder.File(db.DictionaryFile()); }
};

std::vector<std::string> Names(const TDEInfoRec& db) {
  std::vector<std::string> names;
  for (const TFormRec* f = db.FirstForm(); f; f = f->Next) names.push_back(f->Name);
  return names;
}

struct FormExpect {
  std::string Name;
  uint16_t RecordLength;
  int32_t RecordCount;
  std::string FileName;
  bool SystemForm;
  uint8_t DefinitionKind;
};

void ExpectForm(const TFormRec* f, const FormExpect& e) {
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name, e.Name);
  EXPECT_EQ(f->RecordLength, e.RecordLength);
  EXPECT_EQ(f->RecordCount, e.RecordCount);
  EXPECT_EQ(f->FileName, e.FileName);
  EXPECT_EQ(f->SystemForm, e.SystemForm);
  EXPECT_EQ(f->DefinitionKind, e.DefinitionKind);
  EXPECT_EQ(f->DefinitionVersion, 0);
}

TEST(CatalogTest, NewDatabaseIsEmpty) {
  TDEInfoRec db;
  EXPECT_EQ(db.Version(), 0);
  EXPECT_EQ(db.Title(), "");
  EXPECT_EQ(db.FirstForm(), nullptr);
  EXPECT_EQ(db.FormCount(), 0u);
  EXPECT_EQ(db.StoredCenturyPivot, 0);
  EXPECT_EQ(db.DEPath(), "");
  EXPECT_EQ(db.FindForm("Anything"), nullptr);
}

TEST(CatalogTest, EveryVersionLayout) {
  struct Case {
    const char* label;
    Header header;
    std::string record;
    uint8_t version;
    FormExpect form;
  };
  const Case cases[] = {
      {"4.x version byte 1", {1, 55}, Rec4x("Customers", 120, 7, "CUSTOMER.DBM"), 3,
       {"Customers", 120, 7, "CUSTOMER.DBM", false, 0}},
      {"4.x version byte 2, system flag, blank-padded name", {2, 55},
       Rec4x("Status              ", 30, 0, "STATUS.DBM", 1), 3, {"Status", 30, 0, "STATUS.DBM", true, 0}},
      {"4.x version byte 3, blank inside the file name", {3, 60},
       Rec4x("Order Lines", 64, 100000, "ORD LINE.DBM\0 "s), 3, {"Order Lines", 64, 100000, "ORDLINE.DBM", false, 0}},
      {"4.x file name of 14 characters cut to 12, drive kept", {3, 55},
       Rec4x("Long", 1, 2, "A:BCDEFGHI.DBM"), 3, {"Long", 1, 2, "A:BCDEFGHI.D", false, 0}},
      {"5.x NULs dropped from the name, folder cut from the file name", {5, 74},
       Rec5x("Cust\0omers\0\0  "s, 200, 2000000, "D:\\CUST.DBM", "CUST.DBM", 1), 5,
       {"Customers", 200, 2000000, "CUST.DBM", true, 0}},
      {"5.x file name after a colon, leading blank of the name kept", {5, 80},
       Rec5x(" Lead", 10, -1, "DATA:INV.DBM", "INV.DBM"), 5, {" Lead", 10, -1, "INV.DBM", false, 0}},
      {"version byte 5 with ':' is DfW: every form a system form", {5, 74, "Sales", true},
       Rec5x("Stock", 80, 12, "STOCK.DBM", "OTHER.DBM", 0), 6, {"Stock", 80, 12, "STOCK.DBM", true, 0}},
      {"header byte 6 is decoded as DfW", {6, 74}, Rec5x("Stock", 80, 12, "STOCK.DBM", "STOCK.DBM"), 6,
       {"Stock", 80, 12, "STOCK.DBM", true, 0}},
      {"version 7", {7, 177}, Rec7("Inventory", 300, 5, "C:\\INV.DBM", 1), 7,
       {"Inventory", 300, 5, "INV.DBM", true, 0}},
      {"version 7 without system flag", {7, 180}, Rec7("Parts\0\0 "s, 16, 3, "PARTS.DBM"), 7,
       {"Parts", 16, 3, "PARTS.DBM", false, 0}},
      {"unknown version 4: records not decoded", {4, 74}, Rec5x("Ghost", 80, 12, "GHOST.DBM", "GHOST.DBM", 1), 4,
       {"", 0, 0, "", false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Db d(Dictionary(c.header, {c.record}));
    d.db.Reload();
    EXPECT_EQ(d.db.Version(), c.version);
    EXPECT_EQ(d.db.Title(), "Sales");
    EXPECT_EQ(d.db.DictRecordLength(), c.header.RecordLength);
    EXPECT_EQ(d.db.DictRecordCount(), 2);
    ASSERT_EQ(d.db.FormCount(), 1u);
    ExpectForm(d.db.FirstForm(), c.form);
    EXPECT_EQ(d.db.FirstForm()->Owner, &d.db);
    EXPECT_EQ(d.db.FirstForm()->Next, nullptr);
  }
}

TEST(CatalogTest, VersionFiveDefinitionKind) {
  struct Case {
    const char* file;
    const char* second;
    uint8_t kind;
  };
  const Case cases[] = {
      {"CUSTOMER.DBM", "CUSTOMER.DBA", 0},  // first 8 characters equal
      {"CUSTOMER.DBM", "CUSTOMEX.DBM", 1},
      {"CUSTOMER.DBM", "customer.dbm", 1},  // case matters
      {"AB.DBM", "AB.DBM", 0},              // shorter names taken whole
      {"AB.DBM", "AB.DBA", 1},
      {"CUSTOMER.DBM", "", 1},
      {"CUSTOMER.DBM", "X:CUSTOMER.D", 0},  // folder cut from the second name too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " / " + c.second);
    Db d(Dictionary({5, 74}, {Rec5x("Form", 10, 1, c.file, c.second)}));
    d.db.Reload();
    ASSERT_EQ(d.db.FormCount(), 1u);
    EXPECT_EQ(d.db.FirstForm()->DefinitionKind, c.kind);
  }
}

TEST(CatalogTest, DeletedRecordsGiveNoForm) {
  Db d(Dictionary({3, 55}, {Rec4x("Alpha", 1, 1, "A.DBM"), Rec4x("Gone", 1, 1, "G.DBM", 0, 1),
                            Rec4x("Gone too", 1, 1, "H.DBM", 0, 3), Rec4x("Kept", 1, 1, "K.DBM", 0, 2)}));
  d.db.Reload();
  EXPECT_EQ(Names(d.db), (std::vector<std::string>{"Alpha", "Kept"}));
}

TEST(CatalogTest, RecordCountOfOneOrLessGivesNoForms) {
  for (int32_t count : {1, 0, -5}) {
    SCOPED_TRACE(count);
    Header h{3, 55};
    h.CountOverride = count;
    Db d(Dictionary(h, {Rec4x("Alpha", 1, 1, "A.DBM")}));
    d.db.Reload();
    EXPECT_EQ(d.db.DictRecordCount(), count);
    EXPECT_EQ(d.db.FormCount(), 0u);
  }
}

TEST(CatalogTest, RecordShorterThanItsLayoutReadsZeroBeyondItsEnd) {
  // Record length 66: the version 7 name and numbers fit, file name and flags do not.
  Db d(Dictionary({7, 66}, {Rec7("Short", 300, 5, "SHORT.DBM", 1).substr(0, 66)}));
  d.db.Reload();
  ExpectForm(d.db.FirstForm(), {"Short", 300, 5, "", false, 0});
}

TEST(CatalogTest, ReloadSortsFormsAndKeepsTwinsInFileOrder) {
  Db d(Dictionary({3, 55}, {Rec4x("Beta", 1, 1, "B.DBM"), Rec4x("alpha", 2, 1, "A1.DBM"),
                            Rec4x("ALPHA", 3, 1, "A2.DBM"), Rec4x("Alpha", 4, 1, "A3.DBM"),
                            Rec4x("Al", 5, 1, "AL.DBM")}));
  d.db.Reload();
  EXPECT_EQ(Names(d.db), (std::vector<std::string>{"Al", "alpha", "ALPHA", "Alpha", "Beta"}));
  EXPECT_EQ(d.db.FindForm("ALPHA")->FileName, "A1.DBM");
}

TEST(CatalogTest, ManyFormsAcrossReadChunks) {
  // 1500 records of 55 bytes span two read chunks; two deleted records sit
  // at the chunk boundary (records 1191 and 1192).
  std::vector<std::string> records;
  for (int k = 1; k <= 1500; ++k) {
    char name[8];
    std::snprintf(name, sizeof name, "F%04d", 1501 - k);
    records.push_back(Rec4x(name, 1, k, "F.DBM", 0, k == 1191 || k == 1192 ? 1 : 0));
  }
  Db d(Dictionary({3, 55}, records));
  d.db.Reload();
  EXPECT_EQ(d.db.FormCount(), 1498u);
  const std::vector<std::string> names = Names(d.db);
  ASSERT_EQ(names.size(), 1498u);
  EXPECT_EQ(names.front(), "F0001");
  EXPECT_EQ(names.back(), "F1500");
  EXPECT_EQ(d.db.FindForm("F0310"), nullptr);
  EXPECT_EQ(d.db.FindForm("F0309"), nullptr);
  ASSERT_NE(d.db.FindForm("F0308"), nullptr);
  EXPECT_EQ(d.db.FindForm("F0308")->RecordCount, 1193);
  ASSERT_NE(d.db.FindForm("f0311"), nullptr);
  EXPECT_EQ(d.db.FindForm("f0311")->RecordCount, 1190);
}

TEST(CatalogTest, DictionaryEndingAfterTheLastUsedBytesIsComplete) {
  struct Case {
    const char* label;
    std::string dict;
    size_t forms;
  };
  // Record length 80 exceeds the 4.x layout (55): the last record needs only 55 bytes.
  const std::string longRecords = Dictionary({3, 80}, {Rec4x("A", 1, 1, "A.DBM"), Rec4x("B", 1, 1, "B.DBM")});
  // A deleted last record needs only its status word.
  const std::string deletedLast =
      Dictionary({3, 55}, {Rec4x("A", 1, 1, "A.DBM"), Rec4x("B", 1, 1, "B.DBM", 0, 1)});
  const Case cases[] = {
      {"last record cut after its layout", longRecords.substr(0, 2 * 80 + 55), 2},
      {"deleted last record cut after its status word", deletedLast.substr(0, 2 * 55 + 2), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Db d(c.dict);
    d.db.Reload();
    EXPECT_EQ(d.db.FormCount(), c.forms);
  }
}

TEST(CatalogTest, DamagedDictionaryRaisesInOutErrorNamingTheFile) {
  struct Case {
    const char* label;
    std::string dict;
    std::vector<std::string> formsKept;
  };
  const std::string three =
      Dictionary({3, 55}, {Rec4x("B", 1, 1, "B.DBM"), Rec4x("A", 1, 1, "A.DBM"), Rec4x("C", 1, 1, "C.DBM")});
  Header countTooLarge{3, 55};
  countTooLarge.CountOverride = 5;
  Header countHuge{3, 55};
  countHuge.CountOverride = 0x7FFFFFFF;
  Header lengthZero{3, 0};
  lengthZero.CountOverride = 3;
  Header lengthOne{3, 1};
  lengthOne.CountOverride = 2;
  const Case cases[] = {
      {"empty file", "", {}},
      {"ten bytes", std::string(10, 'x'), {}},
      {"4.x header without its record count", three.substr(0, 31), {}},
      {"5.x header cut before the DfW marker", Dictionary({5, 74}, {}).substr(0, 36), {}},
      {"version 7 header cut", Dictionary({7, 177}, {}).substr(0, 60), {}},
      {"third record cut in its name", three.substr(0, 3 * 55 + 20), {"A", "B"}},
      {"first record cut in its status word", three.substr(0, 55 + 1), {}},
      {"record count larger than the file", Dictionary(countTooLarge, {Rec4x("B", 1, 1, "B.DBM"), Rec4x("A", 1, 1, "A.DBM")}),
       {"A", "B"}},
      {"huge record count", Dictionary(countHuge, {Rec4x("A", 1, 1, "A.DBM")}), {"A"}},
      {"record length 0", Dictionary(lengthZero, {}) + std::string(100, '\0'), {}},
      {"record length 1", Dictionary(lengthOne, {}) + std::string(100, '\0'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Db d(c.dict);
    try {
      d.db.Reload();
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.FileName(), d.Path());
      EXPECT_NE(std::string(e.what()).find(d.Path()), std::string::npos) << e.what();
    }
    EXPECT_EQ(Names(d.db), c.formsKept);
  }
}

TEST(CatalogTest, MissingDictionaryRaisesInOutError) {
  detest::TempFolder folder;
  TDEInfoRec db;
  db.SetDatabasePath(folder.Path());
  db.SetDictionaryFile("RDRRAAAA.DBM");
  EXPECT_THROW(db.Reload(), EInOutError);
  EXPECT_EQ(db.FormCount(), 0u);
}

TEST(CatalogTest, RandomBytesNeverCrash) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  detest::TempFolder folder;
  for (int round = 0; round < 300; ++round) {
    std::string bytes(next() % 700, '\0');
    for (char& ch : bytes) ch = static_cast<char>(next());
    // Half of the files get a plausible header so that the records are reached.
    if (round % 2 == 0 && bytes.size() >= 65) {
      const uint8_t versions[] = {1, 3, 4, 5, 6, 7};
      const uint8_t v = versions[next() % 6];
      bytes[2] = static_cast<char>(v);
      const size_t at = v <= 3 ? 27 : v == 5 ? 28 : v == 7 ? 59 : 22;
      bytes[at] = static_cast<char>(next() % 200);
      bytes[at + 1] = 0;
      bytes[at + 2] = static_cast<char>(next() % 20);
      bytes[at + 3] = bytes[at + 4] = bytes[at + 5] = 0;
    }
    SCOPED_TRACE(round);
    detest::WriteFile(folder.File("RDRRAAAA.DBM"), bytes);
    TDEInfoRec db;
    db.SetDatabasePath(folder.Path());
    db.SetDictionaryFile("RDRRAAAA.DBM");
    try {
      db.Reload();
    } catch (const EInOutError&) {
      // damaged: reported with the file's name
    }
    size_t walked = 0;
    for (const TFormRec* f = db.FirstForm(); f; f = f->Next) ++walked;
    EXPECT_EQ(walked, db.FormCount());
  }
}

TEST(CatalogTest, ReloadRebuildsTheListAndClearsThePivot) {
  Db d(Dictionary({3, 55}, {Rec4x("Alpha", 1, 1, "A.DBM"), Rec4x("Beta", 1, 1, "B.DBM")}));
  d.db.Reload();
  d.db.StoredCenturyPivot = 40;
  detest::WriteFile(d.Path(), Dictionary({5, 74}, {Rec5x("Gamma", 1, 1, "G.DBM", "G.DBM")}));
  d.db.Reload();
  EXPECT_EQ(d.db.Version(), 5);
  EXPECT_EQ(Names(d.db), (std::vector<std::string>{"Gamma"}));
  EXPECT_EQ(d.db.StoredCenturyPivot, 0);
}

TEST(CatalogTest, InsertFormKeepsNamesSortedAndTwinsInOrder) {
  TDEInfoRec db;
  auto make = [&db](const char* name, int32_t tag) {
    auto f = std::make_unique<TFormRec>(&db);
    f->Name = name;
    f->RecordCount = tag;
    return f;
  };
  db.InsertForm(make("Beta", 1));
  db.InsertForm(make("Alpha", 2));
  db.InsertForm(make("ALPHA", 3));
  db.InsertForm(nullptr);
  EXPECT_EQ(Names(db), (std::vector<std::string>{"Alpha", "ALPHA", "Beta"}));
  ASSERT_NE(db.FindForm("alpha"), nullptr);
  EXPECT_EQ(db.FindForm("alpha")->RecordCount, 2);
  EXPECT_EQ(db.FindForm("BETA")->RecordCount, 1);
  EXPECT_EQ(db.FindForm("Gamma"), nullptr);
  EXPECT_EQ(db.FindForm("Alph"), nullptr);
  EXPECT_EQ(db.FindForm(""), nullptr);
  db.InsertForm(make("", 4));
  db.InsertForm(make("Gamma", 5));
  EXPECT_EQ(Names(db), (std::vector<std::string>{"", "Alpha", "ALPHA", "Beta", "Gamma"}));
  EXPECT_EQ(db.FindForm("")->RecordCount, 4);
}

TEST(CatalogTest, CompareFormNames) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"abc", "ABC", 0},
      {"AB", "ABC", -1},          // a prefix sorts first
      {"Z", "a", 1},              // 'Z' > 'A'
      {"[", "a", 1},              // '[' (91) after 'A' (65): only a-z are upper-cased
      {"\xE9", "z", 1},           // bytes compare unsigned
      {"\xE9", "\xC9", 1},        // letters above 127 keep their case
      {"a\0b"s, "A\0B"s, 0},      // NUL is an ordinary character
      {"a\0"s, "a"s, 1},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    const int r = CompareFormNames(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    const int back = CompareFormNames(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

TEST(CatalogTest, DatabaseNameIsTheTitleUpToItsFirstNul) {
  struct Case {
    std::string titleBytes;  // the 19 title bytes as written
    std::string title;
    std::string name;
  };
  const Case cases[] = {
      {"Sales\0xyz"s, "Sales\0xyz"s, "Sales"},
      {"My Sales Data      ", "My Sales Data", "My Sales Data"},
      {"\0abc"s, "\0abc"s, "\0abc"s},  // starts with NUL: the whole title
      {"", "", ""},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOPQRS"},  // 19 bytes only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Title bytes beyond 19 overlap the record length at 27 in 4.x: use
    // version 7, whose numbers start at 59.
    Header h{7, 177};
    h.Title = c.titleBytes;
    Db d(Dictionary(h, {}));
    d.db.Reload();
    EXPECT_EQ(d.db.Title(), c.title);
    EXPECT_EQ(d.db.DatabaseName(), c.name);
  }
}

TEST(CatalogTest, SetDEPathEndsInSeparator) {
  const std::pair<std::string, std::string> cases[] = {
#ifdef _WIN32
      {"", ""}, {"c:\\dease", "c:\\dease\\"}, {"c:\\dease\\", "c:\\dease\\"}, {"\\", "\\"}};
#else
      {"", ""}, {"/opt/dease", "/opt/dease/"}, {"/opt/dease/", "/opt/dease/"}, {"/", "/"}};
#endif
  for (const auto& [in, out] : cases) {
    TDEInfoRec db;
    db.SetDEPath(in);
    EXPECT_EQ(db.DEPath(), out) << in;
  }
  TDEInfoRec db;
  db.SetDEPath("/x");
  db.SetDEPath("");
  EXPECT_EQ(db.DEPath(), "");
}

TEST(CatalogTest, PathAndDictionaryFileAccessors) {
  TDEInfoRec db;
  db.SetDatabasePath("/data/sales");  // stored unchanged
  EXPECT_EQ(db.DatabasePath(), "/data/sales");
  db.SetDictionaryFile("RDRRAAAA.DBMXYZ");
  EXPECT_EQ(db.DictionaryFile(), "RDRRAAAA.DBM");
  db.SetDictionaryFile("short");
  EXPECT_EQ(db.DictionaryFile(), "short");
}

TEST(CatalogTest, FormKnowsItsOwnerAndKeepsItsFields) {
  Db d(Dictionary({5, 74}, {Rec5x("Form", 10, 1, "FORM.DBM", "FORM.DBM")}));
  d.db.Reload();
  TFormRec* form = d.db.FirstForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->FormFolder(), d.folder.Path());
  EXPECT_EQ(form->FormVersion(), 5);
  EXPECT_EQ(form->Fields(), nullptr);
  auto first = std::make_unique<TFieldRec>();
  first->FieldName = "One";
  auto second = std::make_unique<TFieldRec>();
  second->FieldName = "Two";
  TFieldRec* firstPtr = first.get();
  form->AppendField(std::move(first));
  form->AppendField(std::move(second));
  EXPECT_EQ(form->FieldCount(), 2u);
  EXPECT_EQ(form->Fields(), firstPtr);
  ASSERT_NE(firstPtr->Next, nullptr);
  EXPECT_EQ(firstPtr->Next->FieldName, "Two");
  EXPECT_EQ(firstPtr->Next->Next, nullptr);
  // A filled list is returned without loading the definition.
  EXPECT_EQ(form->GetFields(), firstPtr);
}

}  // namespace
