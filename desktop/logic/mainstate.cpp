// The helpers of the main window's plain state.
#include "desktop/logic/mainstate.h"

#include <iterator>

#include "common/genutils.h"
#include "desktop/logic/exportjob.h"

namespace {

// Only exactly one is singular: 1 gives "1 record", while 0 gives "0 records".
std::string RecordsText(long long n) { return GroupedCount(n) + (n == 1 ? " record" : " records"); }

}  // namespace

std::string EntryNote(const TListEntry& entry) {
  // A problem replaces every count, so a form that cannot be exported shows no record numbers.
  if (!entry.Problem.empty()) return "  (cannot be exported: " + entry.Problem + ")";
  std::string note;
  // The live/deleted split is shown only when there are deleted records. With Live 6 and Deleted 0
  // (or -1), the note falls to the plain "6 records".
  if (entry.Live >= 0 && entry.Deleted > 0) {
    note = GroupedCount(entry.Live) + (entry.Live == 1 ? " live record, " : " live records, ") +
           GroupedCount(entry.Deleted) + " deleted";
  } else if (entry.Live >= 0) {
    note = RecordsText(entry.Live);
  } else if (entry.Records >= 0) {
    note = RecordsText(entry.Records);
  }
  if (!entry.Shortfall.empty()) note += (note.empty() ? "" : "; ") + entry.Shortfall;
  return note.empty() ? note : "  (" + note + ")";
}

int CommonDelimiterIndex(const std::string& delimiterText) {
  // Only one character is compared: the one FirstCharOr gives, with a comma when the text is
  // empty.
  const char d = FirstCharOr(delimiterText, ',');
  for (size_t i = 0; i < std::size(kCommonDelimiters); ++i)
    if (kCommonDelimiters[i].Delimiter == d) return static_cast<int>(i);
  return -1;
}
