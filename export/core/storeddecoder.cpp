// The one decoding of stored field values: what it asks of the database, and
// the text a value that cannot be read is kept as.
#include "export/core/storeddecoder.h"

#include <charconv>

#include "common/errors.h"
#include "delib/catalog.h"
#include "delib/settings.h"

// Only the three error types caught here mark the pivot unreadable (-1), so the database is not
// asked again; any other exception passes out with `state` still 0, and the next call asks again.
bool AskCenturyPivot(TDEInfoRec& db, int& state, int& pivot) {
  if (state == 0) {
    try {
      pivot = CenturyPivot(db);
      state = 1;
    } catch (const EInOutError&) {
      state = -1;
    } catch (const ERangeError&) {
      state = -1;
    } catch (const EDELibError&) {
      state = -1;
    }
  }
  return state == 1;
}

void TDecodeContext::AskPivot() { AskCenturyPivot(*db_, pivotState_, pivot_); }

// The pivot is the only thing asked of the database, and only text date columns need it, so the
// first such column is enough. Once it is asked, pivotState_ is no longer 0, and a copy made
// afterwards does not call the database.
void TDecodeContext::PrepareCopies(const TColumnPlan* plans, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (plans[i].Kind == TColumnKind::TextDate) {
      int pivot;
      Pivot(pivot);
      return;
    }
  }
}

// to_chars gives the shortest text that reads back as the same double, which fits easily in 32
// characters; not-a-numbers and infinities are spelled here instead.
std::string KeptText(const TUnreadable& value) {
  switch (value.Why) {
    case TUnreadableWhy::Integer8: {
      const double d = value.Number;
      if (std::isnan(d)) return "Nan";
      if (std::isinf(d)) return d < 0 ? "-Inf" : "+Inf";
      char text[32];
      const auto r = std::to_chars(text, text + sizeof text, d);
      return std::string(text, r.ptr);
    }
    // The day count is held in Number as a double and is printed as a whole number, for example
    // 3000000.
    case TUnreadableWhy::DayCount: return std::to_string(static_cast<int64_t>(value.Number));
    case TUnreadableWhy::Year: return std::string(value.Stored);
    // A column without a decoding keeps no text, and neither does an unset reason.
    case TUnreadableWhy::None:
    case TUnreadableWhy::NoDecoding: break;
  }
  return std::string();
}
