// Tests of what the SQL outputs share: quoted identifiers, unique names, real days.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/formats/sqlschema.h"
#include "export/core/storeddecoder.h"

namespace {

// Each quote is doubled, an empty name becomes a pair of quotes, NUL bytes are dropped, and UTF-8
// bytes pass through unchanged.
TEST(SqlSchemaTest, QuotesIdentifiers) {
  const struct {
    std::string Name, Quoted;
  } cases[] = {
      {"Orders", "\"Orders\""},
      {"My \"Form\" 1", "\"My \"\"Form\"\" 1\""},
      {"", "\"\""},
      {std::string("a\0b", 3), "\"ab\""},
      {"Caf\xC3\xA9", "\"Caf\xC3\xA9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteIdentifier(c.Name), c.Quoted) << c.Name;
}

TEST(SqlSchemaTest, MakesNamesUniqueIgnoringTheCaseOfAToZ) {
  // Only A to Z are compared ignoring case. NAME meets Name and becomes NAME_2, and name meets
  // both, becoming name_3. The given Name_2 then meets NAME_2, giving Name_2_2. _deleted is
  // reserved, so it gets _2. The two non-ASCII names differ in their bytes, so both stay.
  EXPECT_EQ(UniqueNames({"Name", "NAME", "name", "Name_2", "_deleted", "\xC3\xA9", "\xC3\x89"}, {"_deleted"}),
            (std::vector<std::string>{"Name", "NAME_2", "name_3", "Name_2_2", "_deleted_2", "\xC3\xA9",
                                      "\xC3\x89"}));
  // Names that are empty, or only NULs, become _column, numbered when repeated.
  EXPECT_EQ(UniqueNames({"", std::string(2, '\0'), "a"}), (std::vector<std::string>{"_column", "_column_2", "a"}));
}

TEST(SqlSchemaTest, CutsLongNamesAtACharacterBeforeTheirNumber) {
  const std::string e = "\xC3\xA9";  // two bytes
  // The limit is in bytes, and a cut never splits a UTF-8 character: with 3, "ab" plus a two-byte
  // character is cut to "ab". A limit of 0 cuts nothing.
  EXPECT_EQ(CutName("abcdef", 4), "abcd");
  EXPECT_EQ(CutName("ab" + e + "d", 3), "ab");
  EXPECT_EQ(CutName("ab" + e + "d", 4), "ab" + e);
  EXPECT_EQ(CutName("abcdef", 0), "abcdef");
  // Names that meet only when cut, and one that takes a reserved name's place.
  EXPECT_EQ(UniqueNames({"abcdefX", "abcdefY", "XMIN", "abc" + e + "Z"}, {"xmin"}, 6),
            (std::vector<std::string>{"abcdef", "abcd_2", "XMIN_2", "abc" + e + "Z"}));
  // The suffix "_2" leaves 4 of the 6 bytes. "abc" plus the two-byte character needs 5, and the
  // character cannot be split, so the name becomes abc_2. In the case above, abcdefY cuts to
  // abcdef, meets the first name, and becomes abcd_2.
  EXPECT_EQ(UniqueNames({"abc" + e, "abc" + e}, {}, 6), (std::vector<std::string>{"abc" + e, "abc_2"}));
}

// The reserved prefix matches ignoring case, and a leading underscore is added. "sqlite" without
// the underscore is not reserved. With 8 bytes, "_pg_class" is cut to "_pg_clas". Customers is cut
// to Customer, meets CUSTOMER, and the suffix leaves 6 bytes: Custom_2. Names of only NULs become
// _table.
TEST(SqlSchemaTest, GivesEachTableANameTheDatabaseAccepts) {
  TSqlNaming sqlite;
  sqlite.ReservedTablePrefix = "sqlite_";
  TSqlNaming postgres;
  postgres.ReservedTablePrefix = "pg_";
  postgres.MaxNameBytes = 8;
  const struct {
    std::string Name;
    const TSqlNaming* Naming;
    std::unordered_set<std::string> Taken;
    std::string Table;
  } cases[] = {
      {"Orders", &sqlite, {}, "Orders"},
      {"sqlite_master", &sqlite, {}, "_sqlite_master"},
      {"SQLite_Stat1", &sqlite, {}, "_SQLite_Stat1"},
      {"SQLite_Stat1", &sqlite, {"_SQLITE_STAT1"}, "_SQLite_Stat1_2"},
      {"sqlite", &sqlite, {}, "sqlite"},
      {"pg_class", &sqlite, {}, "pg_class"},
      {"pg_class", &postgres, {}, "_pg_clas"},
      {"PG_X", &postgres, {}, "_PG_X"},
      {"orders", &sqlite, {"ORDERS"}, "orders_2"},
      {"orders", &sqlite, {"ORDERS", "ORDERS_2"}, "orders_3"},
      {"Customers", &postgres, {"CUSTOMER"}, "Custom_2"},
      {std::string("\0\0", 2), &sqlite, {}, "_table"},
      {std::string("a\0b", 3), &sqlite, {}, "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(UniqueTableName(c.Name, *c.Naming, c.Taken), c.Table) << c.Name;
}

// 1900 is not a leap year but 2000 is, and only years 1 to 9999 are accepted.
TEST(SqlSchemaTest, TellsRealDays) {
  const struct {
    int Year, Month, Day;
    bool Real;
  } cases[] = {
      {1999, 12, 31, true}, {2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false},
      {2000, 2, 29, true},  {1999, 2, 31, false}, {1999, 4, 31, false}, {1999, 13, 1, false},
      {1999, 0, 1, false},  {1999, 1, 0, false},  {1, 1, 1, true},      {0, 12, 31, false},
      {9999, 12, 31, true}, {10000, 1, 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stored::IsRealDay(c.Year, c.Month, c.Day), c.Real) << c.Year << "-" << c.Month << "-" << c.Day;
  }
}

}  // namespace
