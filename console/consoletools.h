// Pieces shared by the inspection commands: a text table for people, the
// check of a command's folder, and opening the database a command names.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class TDEInfoRec;

// A table of text columns, each as wide as its widest cell (counted in
// characters of UTF-8), two blanks between columns, no blanks after the last.
class TTextTable {
 public:
  // `rightAligned` holds, per column, whether its cells are aligned to the right (numbers).
  TTextTable(std::vector<std::string> headings, std::vector<bool> rightAligned);
  void AddRow(std::vector<std::string> cells);
  void Write(std::ostream& out) const;

 private:
  std::vector<std::vector<std::string>> rows_;  // the headings first
  std::vector<bool> right_;
};

// Characters of UTF-8 text (bytes that do not continue a sequence).
size_t DisplayWidth(const std::string& utf8);

// True when `folder` is a folder that can be listed; otherwise writes
// "Error: ..." naming it to `err`.
bool CheckFolder(const std::string& folder, std::ostream& err);

// The database of `folder` named `name`, opened, or none after a message on
// `err`: `status` is then kExitIncomplete for a folder or name that matches
// nothing, kExitError when the matching dictionary cannot be read.
// `codePage` (0: by the database's version) converts its name as --list shows it.
std::unique_ptr<TDEInfoRec> OpenNamedDatabase(const std::string& folder, const std::string& name,
                                              std::ostream& err, int& status, int codePage = 0);

// A count for people: the number, or "-" when it is unknown (negative).
std::string CountText(long long n);

// The file name part of a path.
std::string FileNamePart(const std::string& path);
