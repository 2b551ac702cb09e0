// The user's XDG folder settings (the file user-dirs.dirs of the user's
// configuration folder), read without creating any folder.
#pragma once

#include <string>

// The documents folder named by the XDG_DOCUMENTS_DIR line of the text of a
// user-dirs.dirs file: a double-quoted value that starts with "$HOME" (replaced
// by `home`) or with '/', backslash escapes allowed; the last such line counts.
// Without a final '/'; empty when the text names no documents folder.
std::string DocumentsDirFrom(const std::string& userDirs, const std::string& home);
