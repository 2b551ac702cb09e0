// Reading a form's data file by record position.
#include "delib/datafile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/errors.h"
#include "dewriter.h"
#include "export/core/columnplan.h"

namespace {

// Each case writes Data as the file, asks for Count four-byte records starting at record First,
// and gives the number of whole records expected back along with their bytes.
struct ReadCase {
  const char* Name;
  std::string Data;        // records of 4 bytes
  int64_t First;
  size_t Count;
  size_t Whole;            // whole records read
  std::string Bytes;       // what they hold
};

class DataFileReads : public testing::TestWithParam<ReadCase> {};

TEST_P(DataFileReads, WholeRecordsOnly) {
  const ReadCase& c = GetParam();
  detest::TempFolder folder;
  detest::WriteFile(folder.File("DATA.DBM"), c.Data);
  const TDataFileReader reader(folder.File("DATA.DBM"), 4);
  // The block is filled with 0xEE and is one byte longer than Count records, but only the first 4
  // * Whole bytes are compared, so what Read leaves past them is not checked.
  std::vector<uint8_t> block(4 * c.Count + 1, 0xEE);
  ASSERT_EQ(reader.Read(c.First, c.Count, block.data()), c.Whole);
  EXPECT_EQ(std::string(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(4 * c.Whole)), c.Bytes);
}

// ShortFile: 8 bytes hold records 0 and 1, so starting at 1 and asking for 3 leaves one record.
// PartOfARecordEndsIt: 7 bytes are one record plus 3 bytes, and the partial record is not counted.
// Negative positions and positions far past the end give 0 records.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFileReads,
    testing::Values(ReadCase{"All", std::string("\0abc\1def", 8), 0, 2, 2, std::string("\0abc\1def", 8)},
                    ReadCase{"FromTheSecond", std::string("\0abc\1def\0ghi", 12), 1, 2, 2, std::string("\1def\0ghi", 8)},
                    ReadCase{"ShortFile", std::string("\0abc\1def", 8), 1, 3, 1, "\1def"},
                    ReadCase{"PartOfARecordEndsIt", std::string("\0abc\1de", 7), 0, 2, 1, std::string("\0abc", 4)},
                    ReadCase{"PastTheEnd", std::string("\0abc", 4), 5, 1, 0, ""},
                    ReadCase{"NegativePosition", std::string("\0abc", 4), -1, 1, 0, ""},
                    ReadCase{"PositionBeyondAnyFile", std::string("\0abc", 4), std::numeric_limits<int64_t>::max() / 2, 1, 0, ""}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.Name); });

// The constructor itself must throw EInOutError for a file that does not exist, and the message
// must contain the file name.
TEST(DataFileTest, MissingFileNamesIt) {
  detest::TempFolder folder;
  try {
    TDataFileReader reader(folder.File("NONE.DBM"), 4);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("NONE.DBM"), std::string::npos) << e.what();
  }
}

// For each selection letter, status bytes with bit 0 clear must follow Live and bytes with bit 0
// set must follow Deleted. 'X' takes neither, so TakesAnyRecord is false for it.
TEST(DataFileTest, StatusByteSelection) {
  const struct {
    char Selection;
    bool Live, Deleted;
  } cases[] = {{'L', true, false}, {'D', false, true}, {'A', true, true}, {'X', false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(TakesRecord(c.Selection, 0x00), c.Live) << c.Selection;
    EXPECT_EQ(TakesRecord(c.Selection, 0x02), c.Live) << c.Selection;  // only bit 0 counts
    EXPECT_EQ(TakesRecord(c.Selection, 0x01), c.Deleted) << c.Selection;
    EXPECT_EQ(TakesRecord(c.Selection, 0xFF), c.Deleted) << c.Selection;
    EXPECT_EQ(TakesAnyRecord(c.Selection), c.Live || c.Deleted) << c.Selection;
  }
}

}  // namespace
