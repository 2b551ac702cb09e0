// The export's shorter ways held against the long ones: number formatting far
// from a rounding boundary against the exact expansion, the digit writers
// against std::to_chars, the eight-byte text copy against a plain scan.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/platform.h"
#include "delib/catalog.h"
#include "delib/definitionreaders.h"
#include "dewriter.h"
#include "export/core/columnplan.h"
#include "export/core/fieldvalue.h"
#include "export/core/numberformat.h"

namespace {

std::string Fixed(double v, int decimals, int width) {
  char buf[kMaxNumberText + 32];
  return std::string(buf, PutFixed(buf, v, decimals, width));
}

std::string FixedExact(double v, int decimals, int width) {
  char buf[kMaxNumberText + 32];
  return std::string(buf, PutFixedExact(buf, v, decimals, width));
}

std::string Exponent(double v, int width) {
  char buf[kMaxNumberText + 32];
  return std::string(buf, PutExponent(buf, v, width));
}

std::string ExponentExact(double v, int width) {
  char buf[kMaxNumberText + 32];
  return std::string(buf, PutExponentExact(buf, v, width));
}

// Values of the kinds stored in number fields, and values right next to a
// rounding boundary of `decimals` places, where the shorter way must give up.
std::vector<double> Values(std::mt19937_64& rng, int decimals, int count) {
  std::vector<double> values;
  std::uniform_int_distribution<int> kind(0, 6);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < count; ++i) {
    const uint64_t bits = rng();
    double v = 0;
    switch (kind(rng)) {
      case 0:  // a decimal of up to 6 places, as keyed in
        v = static_cast<double>(bits % 100000000000ULL) / std::pow(10.0, static_cast<double>(bits % 7));
        break;
      case 1:  // single precision
        v = static_cast<double>(static_cast<float>(unit(rng) * std::pow(10.0, static_cast<double>(bits % 12) - 4)));
        break;
      case 2:  // any magnitude from 1E-12 to 1E17
        v = unit(rng) * std::pow(10.0, static_cast<double>(bits % 30) - 12);
        break;
      case 3: {  // a half of the last place, give or take a few units in the last bit
        const double scale = std::pow(10.0, decimals);
        v = (static_cast<double>(bits % 10000000) + 0.5) / scale;
        const int steps = static_cast<int>((bits >> 40) % 9) - 4;
        for (int s = 0; s < std::abs(steps); ++s) v = std::nextafter(v, steps < 0 ? 0.0 : 1e300);
        break;
      }
      case 4:  // any bit pattern: infinities, not-a-number, denormals
        std::memcpy(&v, &bits, sizeof v);
        break;
      case 5:  // a whole number near a power of ten
        v = std::pow(10.0, static_cast<double>(bits % 16)) - static_cast<double>((bits >> 8) % 3);
        break;
      default:  // 9.99...95 and the like: carries
        v = std::pow(10.0, static_cast<double>(bits % 10)) - 0.5 / std::pow(10.0, decimals) +
            static_cast<double>(static_cast<int>((bits >> 20) % 5) - 2) * 1e-13;
        break;
    }
    values.push_back((bits >> 63) != 0 ? -v : v);
  }
  return values;
}

TEST(FastPathTest, FixedMatchesExactExpansion) {
  std::mt19937_64 rng(20090401);
  for (int decimals = 0; decimals <= 11; ++decimals) {
    for (double v : Values(rng, decimals, 12000)) {
      ASSERT_EQ(Fixed(v, decimals, 20), FixedExact(v, decimals, 20)) << v << " with " << decimals << " decimals";
    }
  }
}

TEST(FastPathTest, FixedBoundaries) {
  // The half of the last place exactly, and the doubles on either side of it.
  for (int decimals = 0; decimals <= 9; ++decimals) {
    const double scale = std::pow(10.0, decimals);
    for (uint64_t k = 0; k < 3000; ++k) {
      const double half = (static_cast<double>(k * 7919 % 1000003) + 0.5) / scale;
      for (double v : {half, std::nextafter(half, 0.0), std::nextafter(half, 1e300), -half}) {
        ASSERT_EQ(Fixed(v, decimals, 20), FixedExact(v, decimals, 20)) << v << " with " << decimals << " decimals";
      }
    }
  }
}

TEST(FastPathTest, ExponentMatchesExactExpansion) {
  std::mt19937_64 rng(19760101);
  for (int width = 8; width <= 27; ++width) {
    for (double v : Values(rng, std::max(0, width - 9), 8000)) {
      ASSERT_EQ(Exponent(v, width), ExponentExact(v, width)) << v << " in width " << width;
    }
  }
}

TEST(FastPathTest, ExponentBoundaries) {
  // Halves of the last significant digit at many magnitudes, and their neighbours.
  std::mt19937_64 rng(1777);
  for (int n = 2; n <= 13; ++n) {
    const double low = std::pow(10.0, n - 1);
    for (int i = 0; i < 1500; ++i) {
      const double k = low + static_cast<double>(rng() % static_cast<uint64_t>(9 * low));
      const double half = (k + 0.5) * std::pow(10.0, static_cast<double>(rng() % 41) - 20);
      for (double v : {half, std::nextafter(half, 0.0), std::nextafter(half, 1e300), -half}) {
        ASSERT_EQ(Exponent(v, n + 8), ExponentExact(v, n + 8)) << v << " with " << n << " digits";
      }
    }
  }
}

TEST(FastPathTest, FixedAndExponentKnownTexts) {
  EXPECT_EQ(Fixed(89469.85, 2, 12), "89469.85");
  EXPECT_EQ(Fixed(static_cast<double>(12345.678f), 4, 10), "12345.6777");
  EXPECT_EQ(Fixed(0.05, 9, 12), "0.050000000");
  EXPECT_EQ(Fixed(-999999.9999999, 6, 14), "-1000000.000000");
  EXPECT_EQ(Fixed(123456789.123456789, 9, 20), "123456789.123456791");
  EXPECT_EQ(Exponent(903322.0, 14), "9.03322E+0005");
  EXPECT_EQ(Exponent(-0.000999999, 12), "-1.000E-0003");
  EXPECT_EQ(Exponent(1.2346e-300, 12), "1.235E-0300");
  EXPECT_EQ(ExponentExact(1.2346e-300, 12), "1.235E-0300");
}

TEST(FastPathTest, DigitWritersMatchToChars) {
  std::mt19937_64 rng(42);
  std::vector<uint64_t> values = {0, 1, 9, 10, 99, 100, 4294967295ULL, 4294967296ULL, 18446744073709551615ULL};
  for (uint64_t p = 1; p <= 10000000000000000000ULL / 10; p *= 10) {
    values.insert(values.end(), {p * 10 - 1, p * 10, p * 10 + 1});
  }
  for (int i = 0; i < 100000; ++i) values.push_back(rng() >> (rng() % 64));
  for (uint64_t v : values) {
    char expected[24];
    const std::string want(expected, std::to_chars(expected, expected + sizeof expected, v).ptr);
    char buf[48];
    EXPECT_EQ(std::string(buf, digits::Put64(buf, v)), want);
    if (v <= 0xFFFFFFFFu) EXPECT_EQ(std::string(buf, digits::Put32(buf, static_cast<uint32_t>(v))), want);
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(std::string(buf, PutDecimal(buf, v, 22)), std::string(22 - want.size(), '0') + want);
  }
}

TEST(FastPathTest, TextUpToFirstNulAtEveryLengthAndPosition) {
  detest::TempFolder folder;
  detest::DatabaseSpec desc;
  TDEInfoRec db;
  db.SetDatabasePath(detest::WriteDatabase(folder.Path(), desc));
  db.SetDictionaryFile(desc.DictionaryFile);
  db.Reload();
  for (uint8_t size = 1; size <= 40; ++size) {
    TFieldRec field;
    field.FieldName = "T";
    field.FieldType = kFieldText1;
    field.RecordOffset = 1;
    field.StoredSize = size;
    field.FieldLength = size;
    for (int nul = 0; nul <= size; ++nul) {
      // One byte before the field, one after; a NUL at `nul` (none when it is `size`).
      std::string record(size_t{size} + 2, 'x');
      for (int i = 0; i < size; ++i) record[1 + i] = static_cast<char>('a' + i % 26);
      record[size + 1] = '\0';
      if (nul < size) record[1 + nul] = '\0';
      std::string out;
      AppendFieldText(out, reinterpret_cast<const uint8_t*>(record.data()), static_cast<uint16_t>(record.size()),
                      field, ExportOptions(), db);
      ASSERT_EQ(out, "\"" + record.substr(1, nul) + "\"") << "size " << int{size} << ", NUL at " << nul;
    }
  }
}

TEST(FastPathTest, DayCountsOverTheWholeCalendar) {
  // A plain day-by-day walk from 1 January 1 to 31 December 9999 gives each day
  // count its date; one decoder writes them. Every 29th day, and every day of
  // 1776, 1777, 1900 and 2000, is held against the platform's short date.
  detest::TempFolder folder;
  detest::DatabaseSpec desc;
  desc.VersionByte = 5;
  TDEInfoRec db;
  db.SetDatabasePath(detest::WriteDatabase(folder.Path(), desc));
  db.SetDictionaryFile(desc.DictionaryFile);
  db.Reload();
  TFieldRec field;
  field.FieldName = "D";
  field.FieldType = kFieldDate;
  field.StoredSize = 4;
  field.SubType = 1;
  ExportOptions options;
  TFieldDecoder decoder(options, db);
  const TColumnPlan plan = decoder.Plan(field, 4);
  ASSERT_EQ(plan.Kind, TColumnKind::DayCount);
  const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 1, month = 1, day = 1;
  int checked = 0;
  for (int64_t offset = -648305;; ++offset) {  // days after 1 January 1776
    // 31 December 1776 has no day count, and day count 0 (31 December 1775) means no date.
    if (offset != 365 && offset != -1) {
      const int32_t dayCount = static_cast<int32_t>(offset < 365 ? offset + 1 : offset);
      if (dayCount % 29 == 0 || year == 1776 || year == 1777 || year == 1900 || year == 2000 || year == 9999) {
        TTextBuffer out;
        uint8_t record[4];
        std::memcpy(record, &dayCount, 4);
        decoder.Append(out, record, plan);
        ASSERT_EQ(std::string(out.Data(), out.Size()), plat::FormatShortDate(year, month, day)) << dayCount;
        ++checked;
      }
    }
    if (year == 9999 && month == 12 && day == 31) break;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day < monthDays[month - 1] + (month == 2 && leap ? 1 : 0)) {
      ++day;
    } else if (month < 12) {
      day = 1;
      ++month;
    } else {
      day = 1;
      month = 1;
      ++year;
    }
  }
  EXPECT_GT(checked, 120000);
}

}  // namespace
