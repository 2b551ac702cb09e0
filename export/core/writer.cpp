// The counts of a form's values that a writer could not write as their kind,
// and the first of them named, merged from formatters and writers.
#include "export/core/writer.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Ties on record and column fall to fate, so the sort gives one fixed order whatever the order the
// values were gathered in.
bool Before(const TNamedValue& a, const TNamedValue& b) {
  if (a.Record != b.Record) return a.Record < b.Record;
  if (a.Column != b.Column) return a.Column < b.Column;
  return a.Fate < b.Fate;
}

constexpr size_t kFates = 3;

}  // namespace

// After the sort, each value either moves down to slot `to` or is dropped once its fate already
// has kNamedPerFate kept, so the survivors stay in record order.
void KeepFirstNamed(std::vector<TNamedValue>& named) {
  std::sort(named.begin(), named.end(), Before);
  std::array<size_t, kFates> kept{};
  size_t to = 0;
  for (size_t i = 0; i < named.size(); ++i) {
    size_t& n = kept[static_cast<size_t>(named[i].Fate) % kFates];
    if (n == kNamedPerFate) continue;
    ++n;
    if (to != i) named[to] = std::move(named[i]);
    ++to;
  }
  named.resize(to);
}

void AddNamed(std::vector<TNamedValue>& named, TNamedValue value) {
  named.push_back(std::move(value));
  // Trims only at 4 * 3 * 100 = 1200 entries, leaving at most 300, so the sort runs rarely.
  if (named.size() >= 4 * kFates * kNamedPerFate) KeepFirstNamed(named);
}

void MergeValueCounts(TValueCounts& into, TValueCounts more) {
  into.SetToNull += more.SetToNull;
  into.KeptAsStored += more.KeptAsStored;
  into.Rounded += more.Rounded;
  into.EarlyDates += more.EarlyDates;
  // Columns missing from `into` start at zero.
  if (into.Columns.size() < more.Columns.size()) into.Columns.resize(more.Columns.size());
  for (size_t c = 0; c < more.Columns.size(); ++c) {
    into.Columns[c].SetToNull += more.Columns[c].SetToNull;
    into.Columns[c].KeptAsStored += more.Columns[c].KeptAsStored;
    into.Columns[c].Rounded += more.Columns[c].Rounded;
    into.Columns[c].EarlyDates += more.Columns[c].EarlyDates;
  }
  if (more.Named.empty()) return;
  if (into.Named.empty()) {
    into.Named = std::move(more.Named);
  } else {
    into.Named.reserve(into.Named.size() + more.Named.size());
    for (TNamedValue& v : more.Named) into.Named.push_back(std::move(v));
  }
  // Trimming after each merge keeps the first of each fate whatever order the merges come in.
  KeepFirstNamed(into.Named);
}
