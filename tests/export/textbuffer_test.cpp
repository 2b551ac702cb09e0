// The line buffer of the export: growing keeps what was written.
#include "export/core/textbuffer.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextBufferTest, GrowingKeepsContent) {
  TTextBuffer buffer;
  std::string expected;
  // Appending 5000 numbered pieces forces the buffer to grow, and every byte written before must
  // survive the growth.
  for (int i = 0; i < 5000; ++i) {
    const std::string piece = std::to_string(i) + ",";
    buffer.Append(piece.data(), piece.size());
    buffer.Append(';');
    expected += piece + ";";
  }
  // Reserve hands out 70000 writable bytes past the end, but Commit(1) adds only the first of them
  // to Size, so the 'y' is not part of the content.
  char* room = buffer.Reserve(70000);
  room[0] = 'x';
  room[69999] = 'y';
  buffer.Commit(1);
  expected += "x";
  ASSERT_EQ(buffer.Size(), expected.size());
  EXPECT_EQ(std::string(buffer.Data(), buffer.Size()), expected);
  // After Clear, the buffer is written again from its start.
  buffer.Clear();
  EXPECT_EQ(buffer.Size(), 0u);
  buffer.Append("ab", 2);
  EXPECT_EQ(std::string(buffer.Data(), buffer.Size()), "ab");
}
