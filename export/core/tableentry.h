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
// A name (UTF-8 or code page bytes) that any file system takes, by one rule for
// files and folders: each of \ / : * ? " < > | and every control character
// becomes '_', so does a final dot or blank; an empty name is "_"; a name
// that Windows reserves for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// with any extension) is preceded by '_'.
std::string PortableName(const std::string& name);
// The output name of a table name: PortableName when `portable`, else OutputName.
std::string OutputName(const std::string& tableName, bool portable);
// The file name (before its extension) of a run's one output, named after the
// database: '/' and '\\' left out on every system, then PortableName, and a
// '.' at the start becomes '_' too (no hidden file, no "..").
std::string RunOutputFileName(const std::string& name);
// True when OutputName leaves out a character that the platform does not
// allow in a file name (never on POSIX, where only '/' is not allowed).
bool OutputNameLeavesOut(const std::string& tableName);
