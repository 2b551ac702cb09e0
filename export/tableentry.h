// The entries of an export run: "Name", or "Name=<selection>" with L live,
// D deleted, A all; the table name, the selection letter and the output name.
#pragma once

#include <string>

// The table name of an entry: the text before the first "=", or the whole entry.
std::string TableName(const std::string& tableEntry);
// The selection letter of an entry: upper-cased first character after the
// first "=", 'L' when there is none.
char SelectionLetter(const std::string& tableEntry);
// The output file name of a table name: every '/' and '\' removed.
std::string OutputName(const std::string& tableName);
// The file name (before its extension) of a run's one output, named after
// the database: OutputName, then made a plain visible name on every system,
// by the rules of the rescue's folder names: each control character and each
// of <>:"|?* becomes '_', so does a '.' or a blank at the end (which Windows
// would drop) and a '.' at the start (no hidden file, no ".."); an empty name
// becomes "_"; a name that Windows keeps for a device (CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, any case, before a first '.') gets a '_' before it.
std::string RunOutputFileName(const std::string& name);
