// The documents folder named by the text of a user-dirs.dirs file.
#include "common/userdirs.h"

#include <gtest/gtest.h>

namespace {

// An expected "" means no documents folder comes out: the relative, unquoted, unterminated,
// other-variable, commented-out and longer-key lines give it, and so do an unknown home and an
// empty text.
TEST(DocumentsDirFrom, LinesOfUserDirs) {
  struct Case {
    const char* name;
    const char* text;
    const char* home;
    const char* expected;
  };
  // The cases show a trailing '/' dropped from the result ("/srv/docs/" gives "/srv/docs",
  // "$HOME/" gives "/home/ann") and a home of "/" joined without doubling its slash, "$HOME/Docs"
  // giving "/Docs".
  const Case cases[] = {
      {"under the home folder", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "/home/ann", "/home/ann/Papers"},
      {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/home/ann", "/srv/docs"},
      {"the home folder itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/ann", "/home/ann"},
      {"$HOME alone", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/ann/", "/home/ann"},
      {"home folder /", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/", "/Docs"},
      {"among other folders, comments, CR LF",
       "# written by xdg-user-dirs-update\r\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\r\n"
       "  XDG_DOCUMENTS_DIR = \"$HOME/My Documents\"\r\nXDG_MUSIC_DIR=\"$HOME/Music\"\r\n",
       "/home/ann", "/home/ann/My Documents"},
      {"escaped quote and backslash", "XDG_DOCUMENTS_DIR=\"$HOME/a\\\"b\\\\c\"", "/h", "/h/a\"b\\c"},
      {"the last line counts", "XDG_DOCUMENTS_DIR=\"$HOME/one\"\nXDG_DOCUMENTS_DIR=\"$HOME/two\"\n", "/h", "/h/two"},
      {"an invalid line does not replace a valid one", "XDG_DOCUMENTS_DIR=\"$HOME/one\"\nXDG_DOCUMENTS_DIR=docs\n",
       "/h", "/h/one"},
      {"relative path", "XDG_DOCUMENTS_DIR=\"docs\"\n", "/h", ""},
      {"unquoted", "XDG_DOCUMENTS_DIR=$HOME/docs\n", "/h", ""},
      {"no closing quote", "XDG_DOCUMENTS_DIR=\"$HOME/docs\n", "/h", ""},
      {"another variable than HOME", "XDG_DOCUMENTS_DIR=\"$HOMEDIR/docs\"\n", "/h", ""},
      {"commented out", "#XDG_DOCUMENTS_DIR=\"$HOME/docs\"\n", "/h", ""},
      {"a longer key", "XDG_DOCUMENTS_DIRS=\"$HOME/docs\"\n", "/h", ""},
      {"home unknown", "XDG_DOCUMENTS_DIR=\"$HOME/docs\"\n", "", ""},
      {"empty text", "", "/h", ""},
  };
  // All rows share one test, so the row's name goes into the failure message to tell which one
  // failed.
  for (const Case& c : cases) EXPECT_EQ(DocumentsDirFrom(c.text, c.home), c.expected) << c.name;
}

}  // namespace
