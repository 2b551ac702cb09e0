// --rescue TREE OUT and --rescue-merge OUT: the console's side of the rescue
// of an archive (the rescue itself is in export/rescue/rescue.h).
#pragma once

#include <ostream>

#include "console/toolcommandline.h"

// Runs the command of `line`; returns the exit status: 0 when every database
// is complete, 1 when one is incomplete or failed, 2 for bad input.
int RunRescueCommand(const TCommandLine& line, std::ostream& out, std::ostream& err);
