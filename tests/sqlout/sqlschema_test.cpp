// Tests of what the SQL outputs share: quoted identifiers, unique names, real days.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sqlschema.h"
#include "storeddate.h"

namespace {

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
  EXPECT_EQ(UniqueNames({"Name", "NAME", "name", "Name_2", "_deleted", "\xC3\xA9", "\xC3\x89"}, {"_deleted"}),
            (std::vector<std::string>{"Name", "NAME_2", "name_3", "Name_2_2", "_deleted_2", "\xC3\xA9",
                                      "\xC3\x89"}));
  EXPECT_EQ(UniqueNames({"", std::string(2, '\0'), "a"}), (std::vector<std::string>{"_column", "_column_2", "a"}));
}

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
    EXPECT_EQ(storeddate::IsRealDay(c.Year, c.Month, c.Day), c.Real) << c.Year << "-" << c.Month << "-" << c.Day;
  }
}

}  // namespace
