// --schema FOLDER NAME [FORM...]: the fields of each form in column order.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "console/commandline.h"

class TDEInfoRec;
class TFieldRec;
class TFormRec;

// One field as --schema shows it.
struct TSchemaField {
  const TFieldRec* Field = nullptr;
  int Column = 0;  // 1-based place in the output; 0 for a hidden field (never written)
  std::string Kind;  // "text", "integer", "fixed point", "floating", "date (text)",
                     // "date (day count)", "time", "choice", "not decoded"
  int Decimals = -1;  // fixed point only; -1 otherwise
  bool Key = false;
  bool Hidden = false;
};

// The fields of `form` (already loaded) in column order, hidden fields last.
std::vector<TSchemaField> SchemaOf(TDEInfoRec& db, const TFormRec& form);

class TSchemaCommand {
 public:
  TSchemaCommand(const TCommandLine& line, std::ostream& out, std::ostream& err)
      : line_(line), out_(out), err_(err) {}
  // Prints the fields; returns the exit status.
  int Run();

 private:
  const TCommandLine& line_;
  std::ostream& out_;
  std::ostream& err_;
};
