// Counting live and deleted records by their status bytes.
#include "delib/recordcount.h"

#include <gtest/gtest.h>

#include <string>

#include "dewriter.h"
#include "common/errors.h"

namespace {

// Records of 4 bytes; the first byte is the status.
std::string Records(const std::string& statuses) {
  std::string data;
  for (const char status : statuses) data += std::string(1, status) + "abc";
  return data;
}

struct CountCase {
  const char* Name;
  std::string Data;
  long long RecordCount;
  bool Count;
  bool Whole;
  long long Live;
  long long Deleted;
};

class RecordCounts : public testing::TestWithParam<CountCase> {};

TEST_P(RecordCounts, ReadTheStatusBitOnly) {
  const CountCase& c = GetParam();
  detest::TempFolder folder;
  detest::WriteFile(folder.File("DATA.DBM"), c.Data);
  long long live = -1;
  long long deleted = -1;
  EXPECT_EQ(CountRecords(folder.File("DATA.DBM"), 4, c.RecordCount, c.Count, live, deleted), c.Whole);
  EXPECT_EQ(live, c.Live);
  EXPECT_EQ(deleted, c.Deleted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordCounts,
    testing::Values(
        // Bit 0 marks a deleted record; other bits of the status byte do not.
        CountCase{"LiveAndDeleted", Records(std::string("\x00\x01\x02\x03\x80", 5)), 5, true, true, 3, 2},
        // Slots beyond the dictionary's count are not looked at.
        CountCase{"BeyondTheCount", Records(std::string("\x00\x01\x01", 3)), 2, true, true, 1, 1},
        // A file that ends early counts what it has; a cut record is not counted.
        CountCase{"Short", Records(std::string("\x01\x00", 2)) + "\x01" "ab", 5, true, false, 1, 1},
        // Without counting only the whole records are measured, as live.
        CountCase{"MeasuredOnly", Records(std::string("\x01\x01\x00", 3)), 3, false, true, 3, 0},
        CountCase{"NoRecords", "", 0, true, true, 0, 0}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.Name); });

TEST(RecordCountsOfAMissingFile, RaiseAnErrorNamingIt) {
  detest::TempFolder folder;
  long long live = 0;
  long long deleted = 0;
  try {
    CountRecords(folder.File("NONE.DBM"), 4, 2, true, live, deleted);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    const std::string named = e.FileName() + " " + e.what();
    EXPECT_NE(named.find("NONE.DBM"), std::string::npos) << named;
  }
}

}  // namespace
