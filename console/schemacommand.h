// --schema FOLDER NAME [FORM...]: the fields of each form in column order.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "console/toolcommandline.h"
#include "export/inspect/schemadocument.h"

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
