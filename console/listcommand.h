// --list FOLDER: the databases of a folder; --list FOLDER NAME: the forms of one of them.
#pragma once

#include <ostream>

#include "console/toolcommandline.h"

class TDEInfoRec;
struct TFormInfo;

class TListCommand {
 public:
  TListCommand(const TCommandLine& line, std::ostream& out, std::ostream& err)
      : line_(line), out_(out), err_(err) {}
  // Prints the list; returns the exit status.
  int Run();

 private:
  int ListDatabases(const std::string& folder);
  int ListForms(const std::string& folder, const std::string& name);
  // Stored text of `db` in UTF-8, by the chosen code page or the database's own.
  std::string Utf8(const TDEInfoRec& db, const std::string& stored) const;
  std::string Utf8(uint8_t version, const std::string& stored) const;

  const TCommandLine& line_;
  std::ostream& out_;
  std::ostream& err_;
};
