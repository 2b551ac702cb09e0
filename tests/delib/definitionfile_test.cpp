// Tests of the random-access readers TMemoryFile and TLargeMemoryFile.
#include "delib/definitionfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dewriter.h"
#include "common/errors.h"

namespace {

using detest::TempFolder;
using detest::WriteFile;

// Byte i of a patterned file: differs between neighbouring bytes and windows.
uint8_t PatternByte(int64_t i) { return static_cast<uint8_t>((i % 251) ^ (i / 32000)); }

// Byte i is PatternByte(i). The XOR with i / 32000 makes values shift from one 32000-byte span to
// the next, so a byte read from the wrong window shows up as a wrong value.
std::string PatternFile(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(PatternByte(static_cast<int64_t>(i)));
  return bytes;
}

// ---------------------------------------------------------------- TMemoryFile

TEST(MemoryFileTest, EmptyFileHasNoData) {
  // An empty file is not an error: the size is 0, the pointer is null, and byte, word and
  // Available at offset 0 all read as zero.
  TempFolder dir;
  WriteFile(dir.File("empty.tdf"), "");
  TMemoryFile file(dir.File("empty.tdf"));
  EXPECT_EQ(file.Size(), 0);
  EXPECT_EQ(file.PointerAt(0), nullptr);
  EXPECT_EQ(file.ByteAt(0), 0);
  EXPECT_EQ(file.WordAt(0), 0);
  EXPECT_EQ(file.Available(0), 0u);
}

TEST(MemoryFileTest, ReadsBytesWordsAndPointers) {
  TempFolder dir;
  // The bytes are 0x34 0x12 0x56. Words are little-endian, so WordAt(0) is 0x1234 and WordAt(1) is
  // 0x5612, and any read at or past offset 3 gives 0.
  WriteFile(dir.File("small.tdf"), std::string("\x34\x12\x56", 3));
  TMemoryFile file(dir.File("small.tdf"));
  EXPECT_EQ(file.Path(), dir.File("small.tdf"));
  EXPECT_EQ(file.Size(), 3);
  EXPECT_EQ(file.ByteAt(0), 0x34);
  EXPECT_EQ(file.ByteAt(2), 0x56);
  EXPECT_EQ(file.ByteAt(3), 0);
  EXPECT_EQ(file.WordAt(0), 0x1234);
  EXPECT_EQ(file.WordAt(1), 0x5612);
  EXPECT_EQ(file.WordAt(2), 0x0056);  // the last byte: no high byte after it
  EXPECT_EQ(file.WordAt(3), 0);
  EXPECT_EQ(file.WordAt(65535), 0);
  ASSERT_NE(file.PointerAt(1), nullptr);
  EXPECT_EQ(file.PointerAt(1)[0], 0x12);
  // Available counts bytes from the offset to the end of the file: 3 - 1 = 2.
  EXPECT_EQ(file.Available(1), 2u);
  EXPECT_EQ(file.PointerAt(3), nullptr);
  EXPECT_EQ(file.Available(3), 0u);
}

// 65535 bytes is the largest size accepted. A word at the last offset gets only its low byte.
TEST(MemoryFileTest, AcceptsExactly65535Bytes) {
  TempFolder dir;
  WriteFile(dir.File("max.tdf"), PatternFile(65535));
  TMemoryFile file(dir.File("max.tdf"));
  EXPECT_EQ(file.Size(), 65535);
  EXPECT_EQ(file.ByteAt(65534), PatternByte(65534));
  EXPECT_EQ(file.WordAt(65534), PatternByte(65534));
}

// One byte more than the limit must throw ERangeError, and its text must contain the full path.
TEST(MemoryFileTest, RejectsLargerFileNamingIt) {
  TempFolder dir;
  WriteFile(dir.File("big.tdf"), PatternFile(65536));
  try {
    TMemoryFile file(dir.File("big.tdf"));
    FAIL() << "no error for a file of 65536 bytes";
  } catch (const ERangeError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.File("big.tdf")), std::string::npos) << e.what();
  }
}

// A missing file raises EInOutError with code 2 and the path exactly as it was given.
TEST(MemoryFileTest, MissingFileRaisesCode2) {
  TempFolder dir;
  try {
    TMemoryFile file(dir.File("missing.tdf"));
    FAIL() << "no error for a missing file";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Code(), 2);
    EXPECT_EQ(e.FileName(), dir.File("missing.tdf"));
  }
}

// The file is written as CUSTOMER.TDF but opened as CUSTOMER.tdf, so the name must match whatever
// the letter case. "ab" reads as 0x6261, with 'a' as the low byte.
TEST(MemoryFileTest, FindsNameInOtherLetterCase) {
  TempFolder dir;
  WriteFile(dir.File("CUSTOMER.TDF"), "ab");
  TMemoryFile file(dir.File("CUSTOMER.tdf"));
  EXPECT_EQ(file.WordAt(0), 0x6261);
}

// ---------------------------------------------------------------- TLargeMemoryFile

class LargeMemoryFileTest : public ::testing::Test {
 protected:
  // With 32000-byte windows, 70000 bytes make window 0 (0–31999), window 1 (32000–63999) and a
  // 6000-byte window 2 (64000–69999).
  static constexpr size_t kSize = 70000;  // windows 0, 1 and a short window 2
  void SetUp() override { WriteFile(dir_.File("large.dba"), PatternFile(kSize)); }
  std::string Path() const { return dir_.File("large.dba"); }
  TempFolder dir_;
};

// Right after opening, FileSize already reports 70000 while Window() is -1, so no bytes have been
// loaded yet.
TEST_F(LargeMemoryFileTest, OpensWithoutReading) {
  TLargeMemoryFile file(Path());
  EXPECT_EQ(file.FileSize(), 70000);
  EXPECT_EQ(file.Window(), -1);
  EXPECT_EQ(file.Path(), Path());
}

// Offset 31999 is the last byte of window 0 and 32000 is the first byte of window 1; reading
// offset 5 again switches back to window 0.
TEST_F(LargeMemoryFileTest, WindowEdgeLoadsNextWindow) {
  TLargeMemoryFile file(Path());
  EXPECT_EQ(file.ByteAt(31999), PatternByte(31999));
  EXPECT_EQ(file.Window(), 0);
  EXPECT_EQ(file.ByteAt(32000), PatternByte(32000));
  EXPECT_EQ(file.Window(), 1);
  // Back to an earlier window reloads it.
  EXPECT_EQ(file.ByteAt(5), PatternByte(5));
  EXPECT_EQ(file.Window(), 0);
}

// The high byte of the word comes from offset 32000, yet Window() stays 0, so the bytes loaded for
// a window reach past its 32000-byte edge.
TEST_F(LargeMemoryFileTest, WordAcrossWindowEdgeComesFromFirstWindow) {
  TLargeMemoryFile file(Path());
  const uint16_t expected = static_cast<uint16_t>(PatternByte(31999) | (PatternByte(32000) << 8));
  EXPECT_EQ(file.WordAt(31999), expected);
  EXPECT_EQ(file.Window(), 0);
}

TEST_F(LargeMemoryFileTest, PointerReachesIntoNextWindow) {
  TLargeMemoryFile file(Path());
  const uint8_t* p = file.PointerAt(31990);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(file.Window(), 0);
  // Available counts to the end of the loaded buffer, not to the end of the window: the buffer
  // holds offsets 0–34999, so 35000 - 31990 = 3010, and p[3009] is file offset 34999.
  EXPECT_EQ(file.Available(31990), 3010u);  // up to the end of the 35000-byte buffer
  EXPECT_EQ(p[3009], PatternByte(34999));
}

// Window 2 starts at 64000 and holds only the last 6000 bytes, so Available(64000) is 6000 and
// Available(69999) is 1.
TEST_F(LargeMemoryFileTest, LastWindowIsShorter) {
  TLargeMemoryFile file(Path());
  EXPECT_EQ(file.ByteAt(69999), PatternByte(69999));
  EXPECT_EQ(file.Window(), 2);
  EXPECT_EQ(file.Available(69999), 1u);
  EXPECT_EQ(file.WordAt(69999), PatternByte(69999));  // no byte after the last one
  EXPECT_EQ(file.ByteAt(64000), PatternByte(64000));
  EXPECT_EQ(file.Available(64000), 6000u);
}

// Window 0 is loaded first through offset 100. Reads at 70000 and at -1 then return 0 or null and
// leave Window() at 0, so out-of-range offsets load nothing.
TEST_F(LargeMemoryFileTest, PastTheEndReadsNothingAndKeepsWindow) {
  TLargeMemoryFile file(Path());
  file.ByteAt(100);
  EXPECT_EQ(file.ByteAt(70000), 0);
  EXPECT_EQ(file.WordAt(70000), 0);
  EXPECT_EQ(file.PointerAt(70000), nullptr);
  EXPECT_EQ(file.Available(70000), 0u);
  EXPECT_EQ(file.ByteAt(-1), 0);
  EXPECT_EQ(file.Window(), 0);
}

// An empty file opens without error; every read gives 0 or null and no window is ever loaded.
TEST(LargeMemoryFileEdgeTest, EmptyFileReadsNothing) {
  TempFolder dir;
  WriteFile(dir.File("empty.dba"), "");
  TLargeMemoryFile file(dir.File("empty.dba"));
  EXPECT_EQ(file.FileSize(), 0);
  EXPECT_EQ(file.ByteAt(0), 0);
  EXPECT_EQ(file.WordAt(0), 0);
  EXPECT_EQ(file.PointerAt(0), nullptr);
  EXPECT_EQ(file.Window(), -1);
}

TEST(LargeMemoryFileEdgeTest, MissingFileRaisesCode2) {
  TempFolder dir;
  try {
    TLargeMemoryFile file(dir.File("missing.dba"));
    FAIL() << "no error for a missing file";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Code(), 2);
    EXPECT_EQ(e.FileName(), dir.File("missing.dba"));
  }
}

// resize_file makes a sparse file of 2147483648 bytes, which the constructor must reject with
// ERangeError. The test is skipped where the file system refuses the resize.
TEST(LargeMemoryFileEdgeTest, FileOver2GiBIsARangeError) {
  TempFolder dir;
  const std::string path = dir.File("huge.dba");
  WriteFile(path, "");
  std::error_code ec;
  std::filesystem::resize_file(path, 2147483648ull, ec);  // sparse: costs no disk
  if (ec) GTEST_SKIP() << "cannot make a 2 GiB sparse file here";
  EXPECT_THROW(TLargeMemoryFile file(path), ERangeError);
}

}  // namespace
