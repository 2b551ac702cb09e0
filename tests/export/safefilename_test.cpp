// The file name of a run's one output, made from the database's name.
#include <gtest/gtest.h>

#include "export/core/tableentry.h"

namespace {

TEST(RunOutputFileName, AnyDatabaseNameGivesAPlainVisibleName) {
  const struct {
    const char* Name;
    const char* File;
  } cases[] = {
      {"Harbour Supplies", "Harbour Supplies"},
      {"K\xC3\xB6hler", "K\xC3\xB6hler"},
      {"Sales/Tax", "SalesTax"},
      {"/", "_"},
      {"", "_"},
      {"..", "__"},
      {".hidden", "_hidden"},
      {"Dots...", "Dots___"},
      {"Blank ", "Blank_"},
      {"a:b*c?d", "a_b_c_d"},
      {"<x>|\"y\"", "_x___y_"},
      {"Tab\there", "Tab_here"},
      {"CON", "_CON"},
      {"nul", "_nul"},
      {"com1", "_com1"},
      {"LPT9", "_LPT9"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"Aux.2024", "_Aux.2024"},
  };
  // Slashes are dropped ("Sales/Tax"), and an empty result becomes "_". Other unsafe characters,
  // and leading or trailing dots and blanks, become "_". Reserved device names get a "_" prefix
  // whatever their case or extension, while longer names such as COM10 and CONSOLE are kept.
  for (const auto& c : cases) EXPECT_EQ(RunOutputFileName(c.Name), c.File) << c.Name;
}

}  // namespace
