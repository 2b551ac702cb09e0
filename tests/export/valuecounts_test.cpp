// The counts of values a writer could not write as their kind, merged from
// formatters and writers: counts added, and of the values named the first of
// each fate by record and column, whatever order they came in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/core/writer.h"

namespace {

TNamedValue Named(long long record, size_t column, TValueFate fate) {
  return TNamedValue{record, column, fate, "r" + std::to_string(record)};
}

TEST(ValueCounts, MergingAddsTheCountsAndKeepsTheFirstNamedOfEachFate) {
  TValueCounts a;
  a.SetToNull = 160;
  a.Columns.resize(1);
  a.Columns[0].SetToNull = 160;
  // Set to NULL: the odd records from 399 down to 81, in no order.
  for (long long r = 399; r >= 81; r -= 2) a.Named.push_back(Named(r, 0, TValueFate::SetToNull));
  TValueCounts b;
  b.SetToNull = 40;
  b.KeptAsStored = 150;
  b.Rounded = 1;
  b.Columns.resize(3);
  b.Columns[0].SetToNull = 40;
  b.Columns[2].KeptAsStored = 150;
  b.Columns[1].Rounded = 1;
  // Set to NULL: the even records 2 to 80; kept as stored: records 1 to 150 of column 2.
  for (long long r = 2; r <= 80; r += 2) b.Named.push_back(Named(r, 0, TValueFate::SetToNull));
  for (long long r = 150; r >= 1; --r) b.Named.push_back(Named(r, 2, TValueFate::KeptAsStored));
  b.Named.push_back(Named(7, 1, TValueFate::Rounded));

  MergeValueCounts(a, b);
  EXPECT_EQ(a.SetToNull, 200);
  EXPECT_EQ(a.KeptAsStored, 150);
  EXPECT_EQ(a.Rounded, 1);
  ASSERT_EQ(a.Columns.size(), 3u);
  EXPECT_EQ(a.Columns[0].SetToNull, 200);
  EXPECT_EQ(a.Columns[1].Rounded, 1);
  EXPECT_EQ(a.Columns[2].KeptAsStored, 150);

  std::vector<long long> nulls, kept, rounded;
  long long last = 0;
  for (const TNamedValue& v : a.Named) {
    EXPECT_GE(v.Record, last);  // by record
    last = v.Record;
    EXPECT_EQ(v.Stored, "r" + std::to_string(v.Record));
    (v.Fate == TValueFate::SetToNull ? nulls : v.Fate == TValueFate::KeptAsStored ? kept : rounded).push_back(v.Record);
  }
  // Set to NULL: 2, 4 ... 80 (40 of them), then 81, 83 ... 199 (60).
  std::vector<long long> expected;
  for (long long r = 2; r <= 80; r += 2) expected.push_back(r);
  for (long long r = 81; expected.size() < kNamedPerFate; r += 2) expected.push_back(r);
  EXPECT_EQ(nulls, expected);
  expected.clear();
  for (long long r = 1; r <= 100; ++r) expected.push_back(r);
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(rounded, std::vector<long long>{7});
  // Within a record, by column: record 7 has column 1 (rounded) before column 2 (kept).
  for (size_t i = 0; i + 1 < a.Named.size(); ++i) {
    if (a.Named[i].Record == a.Named[i + 1].Record) EXPECT_LT(a.Named[i].Column, a.Named[i + 1].Column) << i;
  }
}

TEST(ValueCounts, AListGatheredInAnyOrderStaysSmallAndKeepsTheLowestRecords) {
  std::vector<TNamedValue> named;
  for (long long r = 100000; r >= 1; --r) {
    AddNamed(named, Named(r, 0, TValueFate::KeptAsStored));
    ASSERT_LT(named.size(), 20 * kNamedPerFate);
  }
  KeepFirstNamed(named);
  ASSERT_EQ(named.size(), kNamedPerFate);
  for (size_t i = 0; i < named.size(); ++i) EXPECT_EQ(named[i].Record, static_cast<long long>(i) + 1);
}

}  // namespace
