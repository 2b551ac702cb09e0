// Tests of the field list load: the choice of reader, the names of definition
// files, and whole databases written by the test writer read back.
#include "delib/definitionreaders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "delib/catalog.h"
#include "dewriter.h"
#include "common/errors.h"

namespace {

using detest::TempFolder;
using detest::WriteFile;
using Lines = std::vector<std::string>;

// A form definition holding one text field named `fieldName`.
detest::FormSpec OneField(const std::string& fieldName) {
  // The form's data file is FORM.DBM and its one field has Length and StoredSize of 10; every
  // other FieldSpec member keeps its default.
  detest::FormSpec form;
  form.Name = "Form";
  form.FileName = "FORM.DBM";
  detest::FieldSpec field;
  field.Name = fieldName;
  field.Length = field.StoredSize = 10;
  form.Fields.push_back(field);
  return form;
}

// Both helpers put fieldName into the single field, so a test can tell which file a reader opened
// from the name of the first field it returns.
std::string NewDefinition(const std::string& fieldName) {
  return detest::NewDefinitionBytes(OneField(fieldName), true);
}
std::string OldDefinition(const std::string& fieldName) {
  return detest::OldDefinitionBytes(OneField(fieldName));
}

// An empty database (a dictionary without forms) of one version, a DataEase
// program folder, and a form made by hand.
class DatabaseFixture {
 public:
  // Writes an empty database with the given version byte and DfW marker into dir_ and loads its
  // dictionary into db_. It then points DEPath at the separate folder de_, so system-form files
  // and database-folder files never share a folder.
  DatabaseFixture(uint8_t versionByte, bool dfw) {
    detest::DatabaseSpec desc;
    desc.VersionByte = versionByte;
    desc.DfWMarker = dfw;
    detest::WriteDatabase(dir_.Path(), desc);
    db_.SetDatabasePath(dir_.Path());
    db_.SetDictionaryFile(desc.DictionaryFile);
    db_.Reload();
    db_.SetDEPath(de_.Path());
  }
  // Every form made here uses data file FORM.DBM, so readers look for FORM.tdf or FORM.DBA in
  // dir_. forms_ holds unique_ptrs, so a returned reference stays valid when later pushes grow the
  // vector.
  TFormRec& AddForm(const std::string& name, bool system) {
    forms_.push_back(std::make_unique<TFormRec>(&db_));
    TFormRec& form = *forms_.back();
    form.Name = name;
    form.FileName = "FORM.DBM";
    form.SystemForm = system;
    return form;
  }
  TempFolder dir_;
  TempFolder de_;
  TDEInfoRec db_;
  std::vector<std::unique_ptr<TFormRec>> forms_;
};

// ---------------------------------------------------------------- LoadFields

struct RuleCase {
  const char* Label;
  uint8_t VersionByte;
  bool DfW;
  // For example, version byte 5 with the DfW marker gives 6, and byte 1 or 2 gives 3.
  uint8_t Version;  // the code the dictionary gives
  const char* Name;
  bool System;
  const char* Expected;  // the field name of the file read, or "" for none
};

class LoadFieldsRuleTest : public ::testing::TestWithParam<RuleCase> {};

// Each candidate file names its field after itself: "tdf" / "DBA" in the
// database folder; "tds" / "dbs" for system forms in the program folder.
TEST_P(LoadFieldsRuleTest, PicksReaderAndFile) {
  const RuleCase& c = GetParam();
  DatabaseFixture fx(c.VersionByte, c.DfW);
  ASSERT_EQ(fx.db_.Version(), c.Version);
  WriteFile(fx.dir_.File("FORM.tdf"), NewDefinition("tdf"));
  WriteFile(fx.dir_.File("FORM.DBA"), OldDefinition("DBA"));
  // The empty stem covers system forms whose name has no stem: SystemFormStem gives "" for them,
  // so their file is ".tds" or ".dbs" in de_.
  for (const char* stem : {"configur", "userform", ""}) {
    WriteFile(fx.de_.File(std::string(stem) + ".tds"), NewDefinition("tds"));
    WriteFile(fx.de_.File(std::string(stem) + ".dbs"), OldDefinition("dbs"));
  }
  TFormRec& form = fx.AddForm(c.Name, c.System);
  const TFieldRec* first = GetFields(form);
  if (std::string(c.Expected).empty()) {
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(form.DefinitionVersion, 0);
    return;
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->FieldName, c.Expected);
}

// Some cases only make sense together. "DollarFormOtherVersion" reads tdf at version 4, while
// "Version4" for Customer reads nothing. "RuleOneIsCaseSensitive" misses rule 1 with a lower-case
// name and, as a DfW system form, reads dbs. "LowerDictionary5x" has no stem, so it reads ".tds".
// "UsersOtherVersion" shows rule 4 at version 0.
INSTANTIATE_TEST_SUITE_P(
    Rules, LoadFieldsRuleTest,
    ::testing::Values(
        // Rule 1: DataEase's own new-layout forms, from the database folder.
        RuleCase{"AppObjectsDfW", 5, true, 6, "Application Objects", true, "tdf"},
        RuleCase{"DollarForm5x", 5, false, 5, "$Links", true, "tdf"},
        RuleCase{"Dictionary7", 7, false, 7, "Dictionary", true, "tdf"},
        RuleCase{"DollarFormOtherVersion", 4, false, 4, "$Links", false, "tdf"},
        RuleCase{"RuleOneIsCaseSensitive", 5, true, 6, "application objects", true, "dbs"},
        RuleCase{"LowerDictionary5x", 5, false, 5, "dictionary", true, "tds"},
        // Rule 2: every form of a 4.x database.
        RuleCase{"Dollar4x", 3, false, 3, "$Links", false, "DBA"},
        RuleCase{"AppObjects4x", 1, false, 3, "Application Objects", false, "DBA"},
        RuleCase{"Plain4x", 2, false, 3, "Customer", false, "DBA"},
        RuleCase{"System4x", 3, false, 3, "Configuration", true, "dbs"},
        // Rule 3: system forms of DfW.
        RuleCase{"SystemDfW", 5, true, 6, "Configuration", true, "dbs"},
        RuleCase{"SystemVersionByte6", 6, false, 6, "Configuration", true, "dbs"},
        // Rule 4: USERS in any case, every version.
        RuleCase{"users5x", 5, false, 5, "users", false, "DBA"},
        RuleCase{"Users7", 7, false, 7, "Users", false, "DBA"},
        RuleCase{"USERSDfW", 5, true, 6, "USERS", false, "DBA"},
        RuleCase{"UsersOtherVersion", 0, false, 0, "Users", false, "DBA"},
        // Rule 5: the new layout.
        RuleCase{"Plain5x", 5, false, 5, "Customer", false, "tdf"},
        RuleCase{"PlainDfW", 5, true, 6, "Customer", false, "tdf"},
        RuleCase{"Plain7", 7, false, 7, "Customer", false, "tdf"},
        RuleCase{"System5x", 5, false, 5, "Configuration", true, "tds"},
        // Rule 6: no reader.
        RuleCase{"Version4", 4, false, 4, "Customer", false, ""},
        RuleCase{"Version0", 0, false, 0, "Customer", false, ""},
        RuleCase{"Version8", 8, false, 8, "Customer", false, ""},
        RuleCase{"EmptyNameVersion0", 0, false, 0, "", true, ""}),
    [](const auto& info) { return std::string(info.param.Label); });

// An empty field list returns null but still sets DefinitionVersion to 5, and the next call reads
// the file again.
TEST(GetFieldsTest, NoFieldsReadsAgainUntilSomeAreFound) {
  DatabaseFixture fx(5, false);
  TFormRec& form = fx.AddForm("Customer", false);
  detest::FormSpec empty = OneField("x");
  empty.Fields.clear();
  WriteFile(fx.dir_.File("FORM.tdf"), detest::NewDefinitionBytes(empty, true));
  EXPECT_EQ(GetFields(form), nullptr);
  EXPECT_EQ(form.DefinitionVersion, 5);

  WriteFile(fx.dir_.File("FORM.tdf"), NewDefinition("Second"));
  ASSERT_NE(GetFields(form), nullptr);
  EXPECT_EQ(form.Fields()->FieldName, "Second");

  // Once loaded the list is final.
  WriteFile(fx.dir_.File("FORM.tdf"), NewDefinition("Third"));
  // The file now names "Third", but the list loaded by the second call is kept and is not read
  // again.
  EXPECT_EQ(GetFields(form)->FieldName, "Second");
  EXPECT_EQ(form.FieldCount(), 1u);
}

// A missing file is raised from GetFields itself. The path in the error shows that a version-5
// non-system form looks for stem plus "tdf" in the database folder.
TEST(GetFieldsTest, MissingDefinitionRaisesFromGetFields) {
  DatabaseFixture fx(5, false);
  TFormRec& form = fx.AddForm("Customer", false);
  try {
    GetFields(form);
    FAIL() << "no error for a missing definition";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Code(), 2);
    EXPECT_EQ(e.FileName(), fx.dir_.File("FORM.tdf"));
  }
}

// ---------------------------------------------------------------- System forms

struct SystemPathCase {
  const char* Label;
  uint8_t VersionByte;
  bool DfW;
  const char* Name;
  const char* Expected;  // file in the program folder
};

class SystemFormPathTest : public ::testing::TestWithParam<SystemPathCase> {};

// The path is de_ plus the stem plus an extension: "tds" for 5.x, and "dbs" for DfW, version 7 and
// 4.x. An unknown name has an empty stem, which leaves ".tds".
TEST_P(SystemFormPathTest, ProgramFolderStemAndExtension) {
  const SystemPathCase& c = GetParam();
  DatabaseFixture fx(c.VersionByte, c.DfW);
  TFormRec& form = fx.AddForm(c.Name, true);
  EXPECT_EQ(SystemFormDefinitionPath(form), fx.de_.File(c.Expected));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SystemFormPathTest,
    ::testing::Values(SystemPathCase{"Configuration5x", 5, false, "Configuration", "configur.tds"},
                      SystemPathCase{"ConfigurationDfW", 5, true, "Configuration", "configur.dbs"},
                      SystemPathCase{"Configuration7", 7, false, "Configuration", "configur.dbs"},
                      SystemPathCase{"Menus4x", 3, false, "Menus", "menuform.dbs"},
                      SystemPathCase{"UnknownName", 5, false, "Customer", ".tds"}),
    [](const auto& info) { return std::string(info.param.Label); });

// With DEPath empty, a system form raises EDELibError with exactly this text before any file is
// opened, which is why DefinitionVersion stays 0 afterwards.
TEST(SystemFormTest, EmptyDEPathIsAnError) {
  DatabaseFixture fx(3, false);
  fx.db_.SetDEPath("");
  TFormRec& form = fx.AddForm("Menus", true);
  try {
    GetFields(form);
    FAIL() << "no error without DEPath";
  } catch (const EDELibError& e) {
    EXPECT_STREQ(e.what(), "DEPath is not defined");
  }
  EXPECT_EQ(form.DefinitionVersion, 0);  // no file was opened
}

TEST(SystemFormTest, Menus4xReadsMenuformDbs) {
  DatabaseFixture fx(3, false);
  WriteFile(fx.de_.File("menuform.dbs"), OldDefinition("Menu Name"));
  TFormRec& form = fx.AddForm("Menus", true);
  ASSERT_NE(GetFields(form), nullptr);
  EXPECT_EQ(form.Fields()->FieldName, "Menu Name");
}

// Rule 4 picks the old reader; the file of a 5.x system form still ends in ".tds".
TEST(SystemFormTest, SystemUsers5xReadsUserformTdsInOldLayout) {
  DatabaseFixture fx(5, false);
  WriteFile(fx.de_.File("userform.tds"), OldDefinition("Login"));
  TFormRec& form = fx.AddForm("Users", true);
  ASSERT_NE(GetFields(form), nullptr);
  EXPECT_EQ(form.Fields()->FieldName, "Login");
  // The old-layout writer's default version 2 comes back as DefinitionVersion, which confirms the
  // old reader parsed the .tds file.
  EXPECT_EQ(form.DefinitionVersion, 2);
}

TEST(SystemFormTest, Configuration5xReadsConfigurTds) {
  DatabaseFixture fx(5, false);
  WriteFile(fx.de_.File("configur.tds"), NewDefinition("Pivot"));
  TFormRec& form = fx.AddForm("Configuration", true);
  ASSERT_NE(GetFields(form), nullptr);
  EXPECT_EQ(form.Fields()->FieldName, "Pivot");
}

TEST(SystemFormTest, Configuration7ReadsConfigurDbsInNewLayout) {
  DatabaseFixture fx(7, false);
  WriteFile(fx.de_.File("configur.dbs"), NewDefinition("Pivot"));
  TFormRec& form = fx.AddForm("Configuration", true);
  ASSERT_NE(GetFields(form), nullptr);
  EXPECT_EQ(form.Fields()->FieldName, "Pivot");
  // Version 7 reads configur.dbs with the new-layout reader, which reports DefinitionVersion 5
  // here as for 5.x forms.
  EXPECT_EQ(form.DefinitionVersion, 5);
}

struct StemCase {
  const char* Name;
  const char* Stem;
};

class SystemFormStemTest : public ::testing::TestWithParam<StemCase> {};

// Matching ignores letter case ("CONFIGURATION", "screen styles") but otherwise needs the exact
// name: "Menus " with a trailing space, unknown names and "" all give "". "MaskForm" keeps its
// capitals.
TEST_P(SystemFormStemTest, Stem) {
  EXPECT_EQ(SystemFormStem(GetParam().Name), GetParam().Stem);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SystemFormStemTest,
    ::testing::Values(StemCase{"Configuration", "configur"}, StemCase{"CONFIGURATION", "configur"},
                      StemCase{"Custom Functions", "cdfsform"}, StemCase{"Menus", "menuform"},
                      StemCase{"Printers", "printers"}, StemCase{"Relationships", "relation"},
                      StemCase{"Report Directory", "repoform"},
                      StemCase{"screen styles", "scrstyle"}, StemCase{"Screen Styles", "scrstyle"},
                      StemCase{"users", "userform"}, StemCase{"Locations", "location"},
                      StemCase{"Masks", "MaskForm"}, StemCase{"Customer", ""},
                      StemCase{"Menus ", ""}, StemCase{"", ""}));

// ---------------------------------------------------------------- Small helpers

TEST(DefinitionStemTest, UpToAndIncludingFirstDot) {
  // The stem runs up to and including the first dot, so "A.B.DBM" gives "A." and ".DBM" gives ".".
  // A name without a dot gives "".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CUSTOMER.DBM", "CUSTOMER."}, {"A.B.DBM", "A."}, {"NODOT", ""}, {"", ""}, {".DBM", "."}};
  TDEInfoRec db;
  for (const auto& [fileName, stem] : cases) {
    TFormRec form(&db);
    form.FileName = fileName;
    EXPECT_EQ(DefinitionStem(form), stem) << fileName;
  }
}

// Only '\r' splits a line. '\n' stays inside a line, so "\r\n" leaves "\n" at the start of the
// next line. An empty text gives one empty line, and a trailing '\r' adds an empty last line.
TEST(SplitFieldTextTest, LinesAtCarriageReturns) {
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"", {""}},
      {"one line", {"one line"}},
      {"two words\rtwo more", {"two words", "two more"}},
      {"ends\r", {"ends", ""}},
      {"\r", {"", ""}},
      {"a\r\rb", {"a", "", "b"}},
      {"keeps\nfeed\r\nnext", {"keeps\nfeed", "\nnext"}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(SplitFieldText(text), lines) << text;
}

// ---------------------------------------------------------------- Whole databases

// Forms written by the test writer and read back through the catalog.
TEST(WrittenDatabaseTest, NewLayoutForms) {
  detest::FieldSpec name{.Name = "Name", .Type = 1, .Length = 20, .StoredSize = 20, .Offset = 2};
  // The empty second text reads back as an empty list, unlike SplitFieldText(""), which gives one
  // empty line.
  name.Texts = {"Line one\rLine two", "", "third"};
  detest::FieldSpec colour{.Name = "Colour", .Type = 8, .Length = 1, .StoredSize = 1, .Offset = 22};
  colour.Choices = {"Red", "Green"};
  // Flag is a type-8 field with no choices given; the check at its Choices expects "", "no",
  // "yes".
  detest::FieldSpec flag{.Name = "Flag", .Type = 8, .Length = 1, .StoredSize = 1, .Offset = 23};
  detest::FieldSpec amount{.Name = "Amount", .Type = 3, .Length = 9, .SubType = 1,
                           .IntegerDigits = 6, .StoredSize = 4, .Offset = 24, .Attributes = 0x08};
  // Orders stores its one field in the untagged new layout with 20-byte descriptors and the
  // field-count escape, and it must still read back as the same field, choices and offset.
  detest::FieldSpec size{.Name = "Size", .Type = 8, .Length = 1, .StoredSize = 1, .Offset = 28};
  size.Choices = {"S", "M", "L"};
  size.ChoiceZeroByte = false;
  size.ChoiceEscape255 = true;

  detest::DatabaseSpec desc;
  desc.VersionByte = 5;
  detest::FormSpec customer{.Name = "Customer", .FileName = "CUSTOMER.DBM", .RecordLength = 30};
  customer.Fields = {name, colour, flag, amount};
  detest::FormSpec orders{.Name = "Orders", .FileName = "ORDERS.DBM", .RecordLength = 30};
  orders.Fields = {size};
  orders.Layout = detest::DefinitionLayout::NewUntagged;
  orders.NewDescriptorSize = 20;
  orders.FieldCountEscape = true;
  desc.Forms = {customer, orders};
  TempFolder dir;
  detest::WriteDatabase(dir.Path(), desc);

  TDEInfoRec db;
  db.SetDatabasePath(dir.Path());
  db.SetDictionaryFile(desc.DictionaryFile);
  db.Reload();
  TFormRec* form = db.FindForm("Customer");
  ASSERT_NE(form, nullptr);
  const TFieldRec* f = GetFields(*form);
  ASSERT_EQ(form->FieldCount(), 4u);
  EXPECT_EQ(f->FieldName, "Name");
  EXPECT_EQ(f->FieldTexts[0], (Lines{"Line one", "Line two"}));
  EXPECT_TRUE(f->FieldTexts[1].empty());
  EXPECT_EQ(f->FieldTexts[2], Lines{"third"});
  f = f->Next;
  EXPECT_EQ(f->FieldName, "Colour");
  // Each choice list gains a leading "" entry ahead of the choices written.
  EXPECT_EQ(f->Choices, (Lines{"", "Red", "Green"}));
  EXPECT_EQ(f->RecordOffset, 22);
  f = f->Next;
  EXPECT_EQ(f->Choices, (Lines{"", "no", "yes"}));
  f = f->Next;
  EXPECT_EQ(f->FieldName, "Amount");
  EXPECT_EQ(f->FieldType, 3);
  EXPECT_EQ(f->FieldLength, 9);
  EXPECT_EQ(f->SubType, 1);
  EXPECT_EQ(f->IntegerDigits, 6);
  EXPECT_EQ(f->StoredSize, 4);
  EXPECT_EQ(f->RecordOffset, 24);
  // Attributes 0x08 shows as Attr08 set and Attr80 clear.
  EXPECT_TRUE(f->Attr08);
  EXPECT_FALSE(f->Attr80);
  EXPECT_EQ(f->Next, nullptr);

  // "ORDERS" finds the form named "Orders", so form lookup ignores letter case.
  form = db.FindForm("ORDERS");
  ASSERT_NE(form, nullptr);
  ASSERT_NE(GetFields(*form), nullptr);
  EXPECT_EQ(form->FieldCount(), 1u);
  EXPECT_EQ(form->Fields()->FieldName, "Size");
  EXPECT_EQ(form->Fields()->Choices, (Lines{"", "S", "M", "L"}));
  EXPECT_EQ(form->Fields()->RecordOffset, 28);
}

TEST(WrittenDatabaseTest, OldLayoutForms) {
  detest::FieldSpec name{.Name = "Customer Name", .Type = 1, .Length = 20, .StoredSize = 20,
                         .Offset = 2, .Attributes = 0x80};
  name.Texts = {"", "help\rtext", ""};
  detest::FieldSpec kind{.Name = "Kind", .Type = 8, .Length = 1, .StoredSize = 1, .Offset = 22};
  kind.Choices = {"Retail", "Trade"};
  detest::FieldSpec none{.Name = "Unset", .Type = 8, .Length = 1, .StoredSize = 1, .Offset = 23};

  detest::DatabaseSpec desc;
  desc.VersionByte = 2;
  detest::FormSpec v2{.Name = "Customer", .FileName = "CUSTOMER.DBM", .RecordLength = 24};
  v2.Fields = {name, kind, none};
  // Supplier is a copy of Customer written in old layout version 3 with 18-byte descriptors. Both
  // must read back the same three fields, and DefinitionVersion reports 2 and 3.
  detest::FormSpec v3 = v2;
  v3.Name = "Supplier";
  v3.FileName = "SUPPLIER.DBM";
  v3.OldLayoutVersion = 3;
  v3.OldDescriptorSize = 18;
  desc.Forms = {v2, v3};
  TempFolder dir;
  detest::WriteDatabase(dir.Path(), desc);

  TDEInfoRec db;
  db.SetDatabasePath(dir.Path());
  db.SetDictionaryFile(desc.DictionaryFile);
  db.Reload();
  for (const char* formName : {"Customer", "Supplier"}) {
    SCOPED_TRACE(formName);
    TFormRec* form = db.FindForm(formName);
    ASSERT_NE(form, nullptr);
    const TFieldRec* f = GetFields(*form);
    ASSERT_EQ(form->FieldCount(), 3u);
    EXPECT_EQ(f->FieldName, "Customer Name");
    // Attributes 0x80 on the first field shows as Attr80.
    EXPECT_TRUE(f->Attr80);
    EXPECT_EQ(f->RecordOffset, 2);
    EXPECT_TRUE(f->FieldTexts[0].empty());
    EXPECT_EQ(f->FieldTexts[1], (Lines{"help", "text"}));
    f = f->Next;
    EXPECT_EQ(f->Choices, (Lines{"", "Retail", "Trade"}));
    EXPECT_EQ(f->RecordOffset, 22);
    f = f->Next;
    // A choice field with no choices written still gets the single "" entry.
    EXPECT_EQ(f->Choices, Lines{""});
  }
  EXPECT_EQ(db.FindForm("Customer")->DefinitionVersion, 2);
  EXPECT_EQ(db.FindForm("Supplier")->DefinitionVersion, 3);
}

}  // namespace
