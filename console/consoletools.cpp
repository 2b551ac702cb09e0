// The text table, the folder check and the opening of a named database
// shared by the inspection commands.
#include "console/consoletools.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "delib/catalog.h"
#include "console/exitstatus.h"
#include "common/genutils.h"
#include "delib/inspection.h"
#include "common/platform.h"

// The headings become the first row of rows_, so Write measures and prints them like any other
// row; columns past the end of rightAligned are aligned left.
TTextTable::TTextTable(std::vector<std::string> headings, std::vector<bool> rightAligned)
    : right_(std::move(rightAligned)) {
  rows_.push_back(std::move(headings));
}

void TTextTable::AddRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

void TTextTable::Write(std::ostream& out) const {
  // Two passes: first each column's width becomes its widest cell over all rows, with widths
  // growing to the longest row; then every row is padded. For example, "ab" and "abcd" in column 0
  // give a width of 4, so "ab" gets two blanks of fill.
  std::vector<size_t> widths;
  for (const auto& row : rows_) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  for (const auto& row : rows_) {
    // The last cells that are empty are left out, so that no line ends in blanks.
    size_t used = row.size();
    while (used > 0 && row[used - 1].empty()) --used;
    std::string line;
    for (size_t c = 0; c < used; ++c) {
      const std::string fill(widths[c] - DisplayWidth(row[c]), ' ');
      const bool right = c < right_.size() && right_[c];
      if (c != 0) line += "  ";
      if (right) line += fill;
      line += row[c];
      // A left-aligned cell is padded only when another cell follows, so no line ends in blanks.
      if (!right && c + 1 < used) line += fill;
    }
    out << line << '\n';
  }
}

// Bytes whose top two bits are 10 only continue a sequence, so a character of two or more bytes
// counts once.
size_t DisplayWidth(const std::string& utf8) {
  size_t n = 0;
  for (const char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++n;
  }
  return n;
}

bool CheckFolder(const std::string& folder, std::ostream& err) {
  if (folder.empty()) {
    err << "Error: no folder given\n";
    return false;
  }
  if (!plat::IsFolder(folder)) {
    err << "Error: " << folder << (plat::FileExists(folder) ? " is a file, not a folder\n" : ": no such folder\n");
    return false;
  }
  std::error_code ec;
  // Opening the iterator with an error code checks that the folder can be listed without throwing;
  // the iterator itself is not used.
  std::filesystem::directory_iterator it(plat::FsPath(folder), ec);
  if (ec) {
    err << "Error: the folder " << folder << " cannot be read: " << ec.message() << '\n';
    return false;
  }
  return true;
}

std::unique_ptr<TDEInfoRec> OpenNamedDatabase(const std::string& folder, const std::string& name,
                                              std::ostream& err, int& status, int codePage) {
  // Set first so that every early return except the damaged dictionary reports kExitIncomplete;
  // only success sets kExitDone.
  status = kExitIncomplete;
  if (!CheckFolder(folder, err)) return nullptr;
  std::vector<TDictionaryInfo> damaged;
  std::unique_ptr<TDEInfoRec> db;
  try {
    db = OpenDatabase(folder, name, damaged, codePage);
  } catch (const std::exception& e) {
    err << "Error: the dictionary of the database " << name << " is damaged: " << ProblemText(e) << '\n';
    status = kExitError;
    return nullptr;
  }
  // A null result without an exception means no dictionary matched; any damaged ones that were
  // passed over are listed below.
  if (!db) {
    err << "Error: no database named " << name << " in " << AddBackslash(folder) << '\n';
    for (const TDictionaryInfo& d : damaged)
      err << "  (its damaged dictionary " << d.DictionaryFile << " was passed over: " << d.Problem << ")\n";
    return nullptr;
  }
  status = kExitDone;
  return db;
}

std::string CountText(long long n) { return n < 0 ? std::string("-") : std::to_string(n); }

std::string FileNamePart(const std::string& path) {
  // Both separators are searched, so "a/b\c.txt" gives "c.txt"; a path with neither separator is
  // returned whole.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
