// --make-script FOLDER NAME [OUTPUT-FOLDER]: a ready script for one database.
#pragma once

#include <ostream>
#include <string>

#include "console/toolcommandline.h"
#include "export/inspect/formchoice.h"

class TDEInfoRec;
class TFormRec;

class TScriptMaker {
 public:
  TScriptMaker(const TCommandLine& line, std::ostream& out, std::ostream& err)
      : line_(line), out_(out), err_(err) {}
  // Prints the script; returns the exit status.
  int Run();

 private:
  // A stored name as the script will match it: the stored bytes, or UTF-8
  // for a lossless script.
  std::string ScriptText(const std::string& stored) const;

  const TCommandLine& line_;
  std::ostream& out_;
  std::ostream& err_;
  int codePage_ = 0;
};

// `value` written so that the INI reader gives it back unchanged: in double
// quotes when it starts or ends with a blank or a quote.
std::string IniValue(const std::string& value);
