// The rescue of one database of a tree: every form that a script would export
// as lossless text, one SQLite file with them, its schema, and the record of
// what became of it (inputs and outputs with their checksums, every form).
#pragma once

#include <functional>
#include <string>

#include "export/rescue/rescuemanifest.h"
#include "export/rescue/rescuewalk.h"

struct TDatabaseRescueSettings {
  std::string Tree;  // absolute, with a final separator
  std::string Out;   // absolute, with a final separator
  int CodePage = 0;  // 0: each database's own
  // Polled between forms: true stops the database, which then has the status "interrupted".
  std::function<bool()> CancelRequested;
};

// Rescues the database of `job`; `previous`, its record of an earlier run
// (or none), is taken again unchanged (Reused) when its inputs and outputs
// are as they were. Errors of the database are in its record, not raised.
TRescueDatabase RescueDatabase(const TRescueJob& job, const TRescueDatabase* previous,
                               const TDatabaseRescueSettings& settings);
