// Tests of the messages of the error types.
#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"

namespace {

// A non-zero code adds the error number and the system's text in parentheses after the message. A
// non-empty file name is put in front with ": ", and code 0 adds nothing after the message.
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
#ifdef _WIN32
    // The system's own text of an error code is Windows' there.
    if (c.Code != 0) {
      const std::string message = e.what();
      // lead runs from the file name up to the error number. The check covers that prefix plus ":
      // " and the closing parenthesis, leaving the system text free.
      const std::string lead = c.Message.substr(0, c.Message.find(": No such"));
      EXPECT_EQ(message.substr(0, lead.size() + 2), lead + ": ") << message;
      EXPECT_EQ(message.back(), ')') << message;
      continue;
    }
#endif
    EXPECT_EQ(std::string(e.what()), c.Message);
    EXPECT_EQ(e.Code(), c.Code);
  }
}

}  // namespace
