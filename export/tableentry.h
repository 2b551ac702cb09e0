// The entries of an export run: "Name", or "Name=<selection>" with L live,
// D deleted, A all; the table name, the selection letter and the output name.
#pragma once

#include <string>

// The table name of an entry: the text before the first "=", or the whole entry.
std::string TableName(const std::string& tableEntry);
// The selection letter of an entry: upper-cased first character after the
// first "=", 'L' when there is none.
char SelectionLetter(const std::string& tableEntry);
// The output file name of a table name: every '/' and '\' removed, and every
// character the platform does not allow in a file name (on Windows " * ? : < > |).
std::string OutputName(const std::string& tableName);
// True when OutputName leaves out a character that the platform does not
// allow in a file name (never on POSIX, where only '/' is not allowed).
bool OutputNameLeavesOut(const std::string& tableName);
