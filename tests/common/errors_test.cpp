// Tests of the messages of the error types.
#include <gtest/gtest.h>

#include <string>

#include "errors.h"

namespace {

TEST(ErrorsTest, AFileErrorNamesTheSystemErrorOnlyWhenOneHappened) {
  const struct {
    int Code;
    std::string File, What, Message;
  } cases[] = {
      {2, "/x/F.DBM", "Cannot open file", "/x/F.DBM: Cannot open file (error 2: No such file or directory)"},
      {0, "/x/F.sqlite", "Cannot write file: object name reserved for internal use: sqlite_x",
       "/x/F.sqlite: Cannot write file: object name reserved for internal use: sqlite_x"},
      {0, "", "SQLite output is not available in this build", "SQLite output is not available in this build"},
  };
  for (const auto& c : cases) {
    const EInOutError e(c.Code, c.File, c.What);
    EXPECT_EQ(std::string(e.what()), c.Message);
    EXPECT_EQ(e.Code(), c.Code);
  }
}

}  // namespace
