// Reads databases made by the test writer back through the project's readers.
#include <gtest/gtest.h>

#include "delib/catalog.h"
#include "dewriter.h"
#include "delib/definitionreaders.h"
#include "delib/settings.h"

namespace {

using detest::DatabaseSpec;
using detest::DefinitionLayout;
using detest::FieldSpec;
using detest::FormSpec;

// Two fields: "Code" with attributes 0x09, expected back as Attr01 and Attr08, and three texts,
// the first holding a \r that the reader splits into two lines; and "Colour", a choice field with
// 0x80. Of the three 40-byte records, the second is built with true.
FormSpec Orders(DefinitionLayout layout, uint8_t oldVersion, uint8_t descriptorSize) {
  FormSpec f;
  f.Name = "Orders";
  f.FileName = "ORDERS.DBM";
  f.RecordLength = 40;
  f.Layout = layout;
  f.OldLayoutVersion = oldVersion;
  f.OldDescriptorSize = descriptorSize;
  FieldSpec code;
  code.Name = "Code";
  code.Type = 1;
  code.Length = 10;
  code.StoredSize = 10;
  code.Offset = 2;
  code.Attributes = 0x09;
  code.Texts = {"Line one\rLine two", "", "Help"};
  FieldSpec colour;
  colour.Name = "Colour";
  colour.Type = 8;
  colour.StoredSize = 1;
  colour.Offset = 12;
  colour.Attributes = 0x80;
  colour.Choices = {"Red", "Green", "Blue"};
  f.Fields = {code, colour};
  f.Records.emplace_back(40);
  f.Records.emplace_back(40, true);
  f.Records.emplace_back(40);
  return f;
}

// ExpectedVersion is what Version() must report. Version bytes 2 and 3 both read as 3, and the DfW
// marker with byte 5 reads as 6.
struct RoundTripCase {
  const char* Label;
  uint8_t VersionByte;
  bool DfW;
  DefinitionLayout Layout;
  uint8_t OldVersion;
  uint8_t DescriptorSize;
  uint8_t ExpectedVersion;
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, CatalogAndFieldsReadBack) {
  const RoundTripCase& c = GetParam();
  DatabaseSpec db;
  db.VersionByte = c.VersionByte;
  db.DfWMarker = c.DfW;
  db.Title = "Shop";
  db.Forms.push_back(Orders(c.Layout, c.OldVersion, c.DescriptorSize));
  // A second form written with DeletedEntry, which FindForm must then not find.
  FormSpec gone = Orders(c.Layout, c.OldVersion, c.DescriptorSize);
  gone.Name = "Gone";
  gone.DeletedEntry = true;
  db.Forms.push_back(gone);
  db.WithConfiguration = true;
  db.CenturyPivot = 40;
  // Only DfW cases add an application object; its entry is for the "Orders" form.
  if (c.DfW) db.AppObjects.push_back({1, "", "Orders", false, 1});

  detest::TempFolder tmp;
  TDEInfoRec info;
  // The folder WriteDatabase returns and the dictionary file name are both set before Reload,
  // which reads the catalog from them.
  info.SetDatabasePath(detest::WriteDatabase(tmp.Path(), db));
  info.SetDictionaryFile(db.DictionaryFile);
  info.Reload();
  EXPECT_EQ(info.Version(), c.ExpectedVersion);
  EXPECT_EQ(info.DatabaseName(), "Shop");
  EXPECT_EQ(CenturyPivot(info), 40);
  ASSERT_NE(info.FindForm("Configuration"), nullptr);
  EXPECT_TRUE(info.FindForm("Configuration")->SystemForm);
  EXPECT_EQ(info.FindForm("Gone"), nullptr);

  // The name is asked for in lower case, so the lookup is expected to ignore case. RecordCount 3
  // includes the record built with true, as the 120-byte file (3 × 40) shows.
  TFormRec* form = info.FindForm("orders");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->RecordLength, 40);
  EXPECT_EQ(form->RecordCount, 3);
  EXPECT_EQ(form->FileName, "ORDERS.DBM");
  EXPECT_FALSE(form->SystemForm);
  EXPECT_EQ(detest::ReadFile(tmp.File("ORDERS.DBM")).size(), 120u);

  TFieldRec* f = form->GetFields();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->FieldName, "Code");
  EXPECT_EQ(f->FieldType, 1);
  EXPECT_EQ(f->FieldLength, 10);
  EXPECT_EQ(f->StoredSize, 10);
  EXPECT_EQ(f->RecordOffset, 2);
  EXPECT_TRUE(f->Attr01);
  EXPECT_TRUE(f->Attr08);
  EXPECT_FALSE(f->Attr80);
  EXPECT_EQ(f->FieldTexts[0], (std::vector<std::string>{"Line one", "Line two"}));
  EXPECT_TRUE(f->FieldTexts[1].empty());
  EXPECT_EQ(f->FieldTexts[2], (std::vector<std::string>{"Help"}));
  TFieldRec* g = f->Next;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->FieldName, "Colour");
  EXPECT_EQ(g->FieldType, 8);
  EXPECT_EQ(g->RecordOffset, 12);
  EXPECT_TRUE(g->Attr80);
  // The choices come back with an empty entry at index 0 before the three written.
  EXPECT_EQ(g->Choices, (std::vector<std::string>{"", "Red", "Green", "Blue"}));
  EXPECT_EQ(g->Next, nullptr);
}

// The lambda names each instance after its Label, such as RoundTrip/V5Tagged.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RoundTrip,
    testing::Values(RoundTripCase{"V4xOldV2", 2, false, DefinitionLayout::None, 2, 16, 3},
                    RoundTripCase{"V4xOldV3Wide", 3, false, DefinitionLayout::None, 3, 18, 3},
                    RoundTripCase{"V5Tagged", 5, false, DefinitionLayout::None, 2, 16, 5},
                    RoundTripCase{"V5Untagged", 5, false, DefinitionLayout::NewUntagged, 2, 16, 5},
                    RoundTripCase{"DfWTagged", 5, true, DefinitionLayout::None, 2, 16, 6},
                    RoundTripCase{"V7Tagged", 7, false, DefinitionLayout::None, 2, 16, 7}),
    [](const testing::TestParamInfo<RoundTripCase>& i) { return std::string(i.param.Label); });

TEST(RoundTrip, ApplicationObjectAddsEntryOnTheTablesDataFile) {
  DatabaseSpec db;
  db.DfWMarker = true;
  db.Forms.push_back(Orders(DefinitionLayout::None, 2, 16));
  // Of the three objects only the first should become a form: the one whose fourth value is true
  // and the one whose last value is 0 must add none.
  db.AppObjects = {{2, "Order View", "Orders", false, 1}, {2, "Ignored", "Orders", true, 1},
                   {2, "Unapplied", "Orders", false, 0}};
  detest::TempFolder tmp;
  TDEInfoRec info;
  info.SetDatabasePath(detest::WriteDatabase(tmp.Path(), db));
  info.SetDictionaryFile(db.DictionaryFile);
  info.Reload();
  TFormRec* view = info.FindForm("Order View");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->FileName, "ORDERS.DBM");
  EXPECT_EQ(view->DefinitionKind, 1);
  EXPECT_EQ(info.FindForm("Ignored"), nullptr);
  EXPECT_EQ(info.FindForm("Unapplied"), nullptr);
  TFormRec* objects = info.FindForm("Application Objects");
  ASSERT_NE(objects, nullptr);
  ASSERT_NE(objects->GetFields(), nullptr);
  EXPECT_EQ(objects->GetFields()->FieldName, "Object Name");
}

// There are 255 one-byte fields named F0 to F254 at offsets 0 to 254, filling the 255-byte record
// exactly.
TEST(RoundTrip, TwoHundredFiftyFiveFieldsUseTheCountEscape) {
  FormSpec form;
  form.Name = "Wide";
  form.FileName = "WIDE.DBM";
  form.RecordLength = 255;
  for (int i = 0; i < 255; ++i) {
    FieldSpec f;
    f.Name = std::to_string(i);
    f.Name.insert(0, 1, 'F');
    f.StoredSize = 1;
    f.Offset = static_cast<uint16_t>(i);
    form.Fields.push_back(f);
  }
  DatabaseSpec db;
  db.Forms.push_back(form);
  detest::TempFolder tmp;
  TDEInfoRec info;
  info.SetDatabasePath(detest::WriteDatabase(tmp.Path(), db));
  info.SetDictionaryFile(db.DictionaryFile);
  info.Reload();
  TFormRec* wide = info.FindForm("Wide");
  ASSERT_NE(wide, nullptr);
  // GetFields is called before FieldCount is checked, and its result is discarded.
  wide->GetFields();
  EXPECT_EQ(wide->FieldCount(), 255u);
}

}  // namespace
