// Outputs written whole or not at all: a temporary file beside the output,
// renamed over it at the end, removed when the run fails.
#pragma once

#include <string>

// A name in the folder of `path` that no entry has yet: `path` followed by
// ".tmp-" and eight random hexadecimal digits.
std::string TemporaryNameBeside(const std::string& path);
// Renames `from` over `to` (replacing it as one step where the system allows);
// raises EInOutError naming `to` on failure.
void ReplaceFile(const std::string& from, const std::string& to);
// Removes `path` when it exists; never raises.
void RemoveFileQuietly(const std::string& path);
