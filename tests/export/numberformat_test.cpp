// Exact decimal formatting: fixed and exponent notation, the two roundings.
#include "export/core/numberformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// Each case formats value with the given number of decimals. No expected text here is padded out
// to width, so width does not pad these results.
struct FixedCase {
  const char* name;
  double value;
  int decimals;
  int width;
  const char* expected;
};

// Rounding is half away from zero on the decimal digits. A negative value that rounds to zero
// keeps its '-', but -0.0 does not. The 123456789012345678901234.0 case shows that only 18
// significant digits are kept and zeros follow them. Magnitudes of 1e36 and above switch to the
// exponent form, and infinities and NaN are written as words.
const FixedCase kFixedCases[] = {
    {"TwoDecimalsCut", 3.14159, 2, 9, "3.14"},
    {"NegativeRoundingToZeroKeepsSign", -0.001, 2, 9, "-0.00"},
    {"WholeNumberPadded", 12.0, 2, 9, "12.00"},
    {"HalfRoundsUpNoDecimals", 12.5, 0, 7, "13"},
    {"HalfRoundsUpAtSecondDecimal", 0.125, 2, 9, "0.13"},
    {"TwoAndAHalf", 2.5, 0, 7, "3"},
    {"CarryAddsDigit", 9.99, 1, 8, "10.0"},
    {"CarryIntoHundred", 99.995, 2, 9, "100.00"},
    // 2.675 is stored as 2.67499999999999982236...: below the half.
    {"StoredBelowHalf", 2.675, 2, 9, "2.67"},
    {"StoredBelowHalfOne", 1.005, 2, 9, "1.00"},
    // 0.015 is stored as 0.01499999999999999944...: 17 places give 0.01500000000000000.
    {"SeventeenPlacesFirst", 0.015, 2, 9, "0.02"},
    {"HalfAwayFromZeroNegative", -0.5, 0, 5, "-1"},
    {"HalfPositive", 0.5, 0, 5, "1"},
    {"NegativeBelowHalf", -0.4, 0, 5, "-0"},
    {"Tiny", 1e-20, 2, 9, "0.00"},
    {"TinyNegative", -1e-20, 2, 9, "-0.00"},
    {"Denormal", 5e-324, 3, 10, "0.000"},
    {"NegativeZeroHasNoSign", -0.0, 2, 9, "0.00"},
    {"Zero", 0.0, 0, 5, "0"},
    {"EighteenSignificantDigits", 123456789012345678901234.0, 2, 30, "123456789012345686000000.00"},
    {"LargestBelowTen17", 9.999999999999998, 17, 20, "9.99999999999999822"},
    {"LargestBelowTen16", 9.999999999999998, 16, 20, "9.9999999999999982"},
    {"PointOneBeyondSeventeenPlaces", 0.1, 20, 30, "0.10000000000000001000"},
    {"PointThree", 0.3, 17, 20, "0.29999999999999999"},
    {"SinglePrecisionExactValue", static_cast<double>(0.1f), 10, 12, "0.1000000015"},
    {"ThreeDecimals", 1234567.891, 3, 12, "1234567.891"},
    {"BelowLimitStaysFixed", 9.99999999999999e35, 0, 12, "999999999999999009000000000000000000"},
    {"LimitGoesToExponent", 1e36, 2, 12, "1.000E+0036"},
    {"NegativeLimitGoesToExponent", -1e36, 2, 12, "-1.000E+0036"},
    {"PositiveInfinity", std::numeric_limits<double>::infinity(), 2, 9, "+Inf"},
    {"NegativeInfinity", -std::numeric_limits<double>::infinity(), 2, 9, "-Inf"},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), 2, 9, "Nan"},
};

class FixedTest : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedTest, Writes) {
  const FixedCase& c = GetParam();
  // Starting with "x" checks that AppendFixed adds to the text rather than replacing it.
  std::string out = "x";
  AppendFixed(out, c.value, c.decimals, c.width);
  EXPECT_EQ(out, std::string("x") + c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FixedTest, testing::ValuesIn(kFixedCases),
                         [](const testing::TestParamInfo<FixedCase>& info) { return info.param.name; });

// 1 digit, the point and 216 decimals make 218 characters; everything from index 3, just after
// "1.5", must be '0'.
TEST(FixedTest, WritesUpTo216Decimals) {
  std::string out;
  AppendFixed(out, 1.5, 216, 255);
  ASSERT_EQ(out.size(), 218u);
  EXPECT_EQ(out.substr(0, 4), "1.50");
  EXPECT_EQ(out.find_first_not_of('0', 3), std::string::npos);
}

// The new outputs' fixed notation: a value below 1 with more than 17 decimals
// keeps 18 significant digits; every other one is written as PutFixed writes it.
const FixedCase kFullCases[] = {
    {"TinyKept", 1e-19, 19, 21, "0.0000000000000000001"},
    {"TinyNegativeKept", -1e-19, 19, 21, "-0.0000000000000000001"},
    {"PointOneOf19Decimals", 0.1, 19, 21, "0.1000000000000000060"},
    {"NegativeBelowTheLastDecimal", -9e-60, 40, 42, "-0.0000000000000000000000000000000000000000"},
    {"SeventeenDigitsBelowATenth", 0.012345678901234567, 20, 22, "0.01234567890123456670"},
    {"HalfOfTheLastDecimalStoredBelowIt", 5e-20, 19, 21, "0.0000000000000000000"},
    {"EighteenDecimals", 0.3, 18, 20, "0.299999999999999989"},
    {"SeventeenDecimalsAsBefore", 1e-19, 17, 19, "0.00000000000000000"},
    {"SeventeenPlacesFirstAsBefore", 0.015, 2, 9, "0.02"},
    {"OneAndMoreAsBefore", 1.1, 19, 21, "1.1000000000000000900"},
    {"ZeroAsBefore", 0.0, 19, 21, "0.0000000000000000000"},
    {"InfinityAsBefore", std::numeric_limits<double>::infinity(), 19, 21, "+Inf"},
};

// PutFixedFull writes into a buffer of kMaxNumberText characters and returns the end of what it
// wrote, so the end minus text is the length.
class FixedFullTest : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedFullTest, Writes) {
  const FixedCase& c = GetParam();
  char text[kMaxNumberText];
  EXPECT_EQ(std::string(text, static_cast<size_t>(PutFixedFull(text, c.value, c.decimals, c.width) - text)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FixedFullTest, testing::ValuesIn(kFullCases),
                         [](const testing::TestParamInfo<FixedCase>& info) { return info.param.name; });

// At the most decimals (216): 18 significant digits, then zeros; digits beyond the last decimal round.
TEST(FixedFullTest, KeepsEighteenDigitsAtTheMostDecimals) {
  // Each expected text has exactly 216 decimals. 1e-19 is 19 zeros, 18 digits and 179 zeros;
  // 1e-200 places its single 1 at decimal 200, followed by 16 zeros.
  const auto zeros = [](size_t n) { return std::string(n, '0'); };
  const struct {
    double Value;
    std::string Expected;
  } cases[] = {
      {1e-19, "0." + zeros(19) + "999999999999999975" + zeros(179)},
      {-0x1p-60, "-0." + zeros(18) + "867361737988403547" + zeros(180)},
      {1e-200, "0." + zeros(199) + "1" + zeros(16)},
      {5e-324, "0." + zeros(216)},
      {0.5, "0.5" + zeros(215)},
  };
  for (const auto& c : cases) {
    char text[kMaxNumberText];
    const std::string written(text, static_cast<size_t>(PutFixedFull(text, c.Value, 216, 255) - text));
    EXPECT_EQ(written, c.Expected) << c.Value;
    EXPECT_EQ(written.size(), c.Expected.size());
  }
}

// With decimals down to its 17th significant digit a value reads back as itself.
TEST(FixedFullTest, ValuesBelowOneReadBackWithEnoughDecimals) {
  // A fixed seed and a linear congruential step make the values the same on every run.
  uint64_t state = 12345;
  for (int exponent = -1; exponent >= -199; --exponent) {
    for (int i = 0; i < 20; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // The top 53 bits of state give a fraction in [0, 1), so the value lies in [10^(exponent-1),
      // 2·10^(exponent-1)); for exponent -1 that is [0.01, 0.02).
      const double value = (1 + static_cast<double>(state >> 11) * 0x1p-53) * std::pow(10.0, exponent - 1);
      // The first significant digit is at decimal 1 - exponent, so its 17th is at 17 - exponent:
      // 18 decimals for exponent -1. The loop stops at -199, where this reaches exactly the 216
      // maximum.
      const int decimals = std::min(216, 17 - exponent);
      char text[kMaxNumberText];
      // Formatting the negated value checks that the sign survives as well.
      const std::string written(text, static_cast<size_t>(PutFixedFull(text, -value, decimals, 255) - text));
      EXPECT_EQ(std::strtod(written.c_str(), nullptr), -value) << written;
    }
  }
}

// The width sets the mantissa digits as width minus 8, with at least 2 and at most 18: width 12
// gives 4 digits ("1.235E+0003"), width 3 still gives 2, and width 26 or 30 gives 18. A leading
// '-' does not reduce the digit count.
struct ExponentCase {
  const char* name;
  double value;
  int width;
  const char* expected;
};

const ExponentCase kExponentCases[] = {
    {"FourDigits", 1234.5, 12, "1.235E+0003"},
    {"Zero", 0.0, 12, "0.000E+0000"},
    {"NegativeZero", -0.0, 12, "0.000E+0000"},
    {"TwoDigits", 1234.5, 10, "1.2E+0003"},
    {"NegativeSmall", -0.000123, 10, "-1.2E-0004"},
    {"AtLeastTwoDigitsAndCarry", 9.99, 9, "1.0E+0001"},
    {"NarrowWidthStillTwoDigits", 9.99, 3, "1.0E+0001"},
    {"CarryIntoExponent", 999.95, 12, "1.000E+0003"},
    {"HalfUp", 99999.5, 12, "1.000E+0005"},
    {"EighteenDigitsRoundTheNineteenth", 0.1, 30, "1.00000000000000006E-0001"},
    {"WidthCappedAtEighteenDigits", 0.1, 26, "1.00000000000000006E-0001"},
    {"MinusOne", -1.0, 26, "-1.00000000000000000E+0000"},
    {"SinglePrecisionExactValue", static_cast<double>(0.1f), 26, "1.00000001490116119E-0001"},
    {"Huge", 1e300, 12, "1.000E+0300"},
    {"Largest", 1.7976931348623157e308, 26, "1.79769313486231571E+0308"},
    {"SmallestNormal", 2.2250738585072014e-308, 20, "2.22507385851E-0308"},
    {"SmallestDenormal", 5e-324, 12, "4.941E-0324"},
    {"StoredBelowHalf", 0.015, 9, "1.5E-0002"},
    {"PowerOfTen", 1e-5, 10, "1.0E-0005"},
    {"PositiveInfinity", std::numeric_limits<double>::infinity(), 12, "+Inf"},
    {"NegativeInfinity", -std::numeric_limits<double>::infinity(), 12, "-Inf"},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), 12, "Nan"},
};

class ExponentTest : public testing::TestWithParam<ExponentCase> {};

TEST_P(ExponentTest, Writes) {
  const ExponentCase& c = GetParam();
  std::string out;
  AppendExponent(out, c.value, c.width);
  EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExponentTest, testing::ValuesIn(kExponentCases),
                         [](const testing::TestParamInfo<ExponentCase>& info) { return info.param.name; });

}  // namespace

namespace {

// Significant digits: the digits a cell or a double must hold for the text to come back.
struct DigitsCase {
  const char* text;
  int expected;
};

// The sign, the point and any exponent part are not counted; the count runs from the first to the
// last non-zero digit, so "1200.500" gives 5 (digits 1 to 5) and "0" gives 0.
const DigitsCase kDigitsCases[] = {
    {"0", 0},
    {"7", 1},
    {"-0.001", 1},
    {"9000000000000000", 1},        // a whole number's trailing zeros are not significant
    {"100000000000000000", 1},
    {"123456789012345680", 17},
    {"0.1000000000000000100", 17},  // the zeros between its digits are
    {"0.1000000000000000000", 1},
    {"123456.78", 8},
    {"1200.500", 5},
    {"1.23456789012345E+0300", 15},
    {"1e+16", 1},
    {"-999999999999999", 15},
    {"1234567890123456", 16},
};

// The text of a failing case is streamed into the failure message, so the failure names the case.
TEST(SignificantDigitsTest, CountsFromTheFirstToTheLastDigitThatIsNotZero) {
  for (const DigitsCase& c : kDigitsCases) {
    EXPECT_EQ(SignificantDigits(c.text), c.expected) << c.text;
  }
}

}  // namespace

namespace {

// A 4-byte real: the shortest decimal that reads back as the same float.
struct SingleCase {
  float value;
  const char* expected;
};

// The expected texts use plain notation for ordinary sizes and an "e+"/"e-" exponent at the float
// limits.
const SingleCase kSingleCases[] = {
    {-0.000123f, "-0.000123"},      // widened: -0.0001230000052601099...
    {0.1f, "0.1"},
    {12.5f, "12.5"},
    {16777217.0f, "16777216"},      // 2^24 + 1 is no float
    {3.4028235e38f, "3.4028235e+38"},
    {1.4e-45f, "1e-45"},            // the smallest
    {0.0f, "0"},
    {-1.0f / 3.0f, "-0.33333334"},
};

TEST(ShortestSingleTest, ReadsBackAsTheSameFloat) {
  for (const SingleCase& c : kSingleCases) {
    // 32 characters leave room for the longest shortest form, such as "3.4028235e+38".
    char text[32];
    const std::string written(text, static_cast<size_t>(PutShortestSingle(text, c.value) - text));
    EXPECT_EQ(written, c.expected);
    // Reading the text back with strtof must give the identical float; this is what makes the
    // shortest form enough.
    EXPECT_EQ(std::strtof(written.c_str(), nullptr), c.value) << c.expected;
  }
}

}  // namespace
