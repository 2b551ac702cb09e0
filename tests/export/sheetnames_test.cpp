// The names of a workbook's sheets: valid for Excel, unique without regard to
// letter case, and the sheets that carry on a form past a full one.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "export/formats/xlsxwriter.h"

namespace {

// A single TSheetNames takes the forms one by one, so later names are checked against those given
// earlier.
struct SheetNameCase {
  const char* Name;
  std::vector<std::string> Forms;  // taken in this order
  std::vector<std::string> Sheets;
};

// In "empty", both forms become "_", so the clashing second gets the suffix "_2" and reads "__2".
// In "31 characters", the 32-character name is cut to 29 so that "_2" brings it back to 31.
// "History_" clashes with "history_" when case is ignored, so it becomes "History__2".
const SheetNameCase kSheetNames[] = {
    {"kept", {"Orders", "Caf\xC3\xA9 \"x\" 1"}, {"Orders", "Caf\xC3\xA9 \"x\" 1"}},
    {"forbidden characters", {"a[b]c:d*e?f/g\\h", "tab\there"}, {"a_b_c_d_e_f_g_h", "tab_here"}},
    {"apostrophes at the ends", {"'quoted'", "it's"}, {"_quoted_", "it's"}},
    {"empty", {"", ""}, {"_", "__2"}},
    {"Excel's own name", {"history", "History_"}, {"history_", "History__2"}},
    {"31 characters", {"1234567890123456789012345678901", "12345678901234567890123456789012"},
     {"1234567890123456789012345678901", "12345678901234567890123456789_2"}},
    {"cut counts characters", {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                               "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                               "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                               "\xC3\xA9\xC3\xA9"},
     {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
      "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
      "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}},
    {"cut leaves no apostrophe at the end", {"123456789012345678901234567890'x"},
     {"123456789012345678901234567890_"}},
    {"unique ignoring case", {"Stock", "STOCK", "stock"}, {"Stock", "STOCK_2", "stock_3"}},
    {"unique ignoring the case of accented letters", {"caf\xC3\xA9", "CAF\xC3\x89"}, {"caf\xC3\xA9", "CAF\xC3\x89_2"}},
    {"a changed name meets a kept one", {"a_b", "a:b"}, {"a_b", "a_b_2"}},
};

class SheetNameTest : public testing::TestWithParam<SheetNameCase> {};

TEST_P(SheetNameTest, Take) {
  const SheetNameCase& c = GetParam();
  TSheetNames names;
  std::vector<std::string> sheets;
  // Take returns the name given to a form and remembers it for the later forms.
  for (const std::string& form : c.Forms) sheets.push_back(names.Take(form));
  EXPECT_EQ(sheets, c.Sheets);
}

INSTANTIATE_TEST_SUITE_P(Cases, SheetNameTest, testing::ValuesIn(kSheetNames),
                         [](const testing::TestParamInfo<SheetNameCase>& info) {
                           std::string name;
                           // Test parameter names may hold only letters, digits and underscores,
                           // so any other character becomes "_"; for example, "31 characters"
                           // gives "31_characters".
                           for (const char ch : std::string(info.param.Name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(SheetNames, ContinuationsFitAndStayUnique) {
  TSheetNames names;
  const std::string first = names.Take("Orders");
  // A continuation appends " (n)" to the name that the form actually received.
  EXPECT_EQ(names.TakeContinuation(first, 2), "Orders (2)");
  EXPECT_EQ(names.TakeContinuation(first, 3), "Orders (3)");
  // A form named like a continuation takes the name first: the continuation gets another.
  TSheetNames taken;
  EXPECT_EQ(taken.Take("Big (2)"), "Big (2)");
  const std::string big = taken.Take("Big");
  // The clashing continuation gets the same "_2" suffix that a clashing form would.
  EXPECT_EQ(taken.TakeContinuation(big, 2), "Big (2)_2");
  // A long name is cut to leave room.
  TSheetNames longNames;
  const std::string full = longNames.Take("1234567890123456789012345678901");
  // " (12)" is 5 characters, so the 31-character name keeps only 26 of its characters to stay
  // within 31.
  EXPECT_EQ(longNames.TakeContinuation(full, 12), "12345678901234567890123456 (12)");
}

}  // namespace
