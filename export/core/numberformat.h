// Exact decimal formatting of stored binary numbers.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Fixed notation with `decimals` digits after the full stop (0 to 216);
// magnitudes of 1E36 and more fall back to AppendExponent(out, value, width).
// Infinities "+Inf"/"-Inf", not-a-number "Nan".
void AppendFixed(std::string& out, double value, int decimals, int width);
// Exponent notation for a field of width `width`: max(2, min(18, width - 8))
// significant digits, "E", sign, four exponent digits.
void AppendExponent(std::string& out, double value, int width);

// The same, written at `dest`, which has room for kMaxNumberText bytes;
// they return the end of the text.
inline constexpr size_t kMaxNumberText = 280;
char* PutFixed(char* dest, double value, int decimals, int width);
char* PutExponent(char* dest, double value, int width);
// The same texts, always from the exact expansion of the value. PutFixed and
// PutExponent take a shorter way for values far from a rounding boundary;
// the tests hold the two ways against each other.
char* PutFixedExact(char* dest, double value, int decimals, int width);
char* PutExponentExact(char* dest, double value, int width);
// Fixed notation for the new outputs (the lossless text, the SQL outputs, the
// workbook): PutFixed, but a value below 1 written with more than 17 decimals
// is first rounded to 18 significant digits, not to 17 decimal places, so that
// none of its digits is lost (1E-19 with 19 decimals gives
// 0.0000000000000000001, where PutFixed, as the original text output always
// wrote it, gives 0.0000000000000000000).
char* PutFixedFull(char* dest, double value, int decimals, int width);
// Significant digits of a number text: leading and trailing zeros do not count
// ("9000000000000000" has 1, "0.1000" has 1); an exponent ("E+0003") does not either.
int SignificantDigits(std::string_view text);
// The shortest decimal that reads back as the single-precision `value` (a
// 4-byte real, without the digits its widening to a double adds), at `dest`,
// which has room for 32 bytes; returns its end.
char* PutShortestSingle(char* dest, float value);
// The same for an 8-byte real: the shortest decimal that reads back as the
// finite `value` (`1234.5`, `1e+300`), every digit it needs and no more.
char* PutShortestDouble(char* dest, double value);

// The decimal digits of `v` at `dest`, at least `minDigits` with leading
// zeros; returns the end. `dest` needs room for minDigits + 24 bytes.
char* PutDecimal(char* dest, uint64_t v, int minDigits);

// Digit writers for the export's inner loop, inlined. Put32 and Put64 write
// the decimal digits of `v` without leading zeros at `dest`, which needs room
// for 24 bytes (a few past the digits may be overwritten), and return the end.
namespace digits {

inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr uint64_t kPow10x64[20] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL,
                                           100000000000000000ULL,
                                           1000000000000000000ULL,
                                           10000000000000000000ULL};

// The number of decimal digits of v (1 for 0), from its bit length: kept apart
// from the digits themselves so that where the next text starts is known early.
inline int Count(uint64_t v) {
  const int t = ((64 - std::countl_zero(v | 1)) * 1233) >> 12;
  return t + ((v | 1) >= kPow10x64[t] ? 1 : 0);
}

inline void PutPair(char* p, uint32_t v) { std::memcpy(p, kPairs + v * 2, 2); }

// yyyy-mm-dd in the 10 bytes at `p` (year 0 to 9999).
inline void PutIsoDate(char* p, int year, int month, int day) {
  PutPair(p, static_cast<uint32_t>(year / 100));
  PutPair(p + 2, static_cast<uint32_t>(year % 100));
  p[4] = '-';
  PutPair(p + 5, static_cast<uint32_t>(month));
  p[7] = '-';
  PutPair(p + 8, static_cast<uint32_t>(day));
}

// hh:mm:ss in the 8 bytes at `p`.
inline void PutIsoTime(char* p, int hour, int minute, int second) {
  PutPair(p, static_cast<uint32_t>(hour));
  p[2] = ':';
  PutPair(p + 3, static_cast<uint32_t>(minute));
  p[5] = ':';
  PutPair(p + 6, static_cast<uint32_t>(second));
}

// The eight decimal digits of x < 10^8, zero-padded, as byte values 0 to 9:
// the first digit in the lowest byte. Both halves, then both quarters, are
// split side by side in one 64-bit word (v * 10486 >> 20 is v / 100 for
// v < 10^4, v * 103 >> 10 is v / 10 for v < 100).
inline uint64_t EightRaw(uint32_t x) {
  const uint64_t halves = (x / 10000) | (static_cast<uint64_t>(x % 10000) << 32);
  const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
  const uint64_t quarters = hundreds | ((halves - hundreds * 100) << 16);
  const uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000FULL;
  return tens | ((quarters - tens * 10) << 8);
}

inline constexpr uint64_t kAsciiZeros = 0x3030303030303030ULL;

// Exactly eight digits of x < 10^8 at p.
inline void PutEight(char* p, uint32_t x) {
  const uint64_t text = EightRaw(x) + kAsciiZeros;
  std::memcpy(p, &text, 8);
}

// The last `count` (1 to 8) of the eight digits of x < 10^8 at p; writes 8 bytes.
inline void PutLast(char* p, uint32_t x, int count) {
  const uint64_t text = (EightRaw(x) + kAsciiZeros) >> (8 * (8 - count));
  std::memcpy(p, &text, 8);
}

// x < 10^8 without leading zeros at p; writes 8 bytes, returns the end.
inline char* PutUpToEight(char* p, uint32_t x) {
  const int n = Count(x);
  PutLast(p, x, n);
  return p + n;
}

// The digits of v, backwards from `end` (the digit count is the caller's).
inline void PutBackwards(char* end, uint32_t v) {
  while (v >= 100) {
    const uint32_t q = v / 100;
    end -= 2;
    PutPair(end, v - q * 100);
    v = q;
  }
  if (v >= 10) {
    PutPair(end - 2, v);
  } else {
    end[-1] = static_cast<char>('0' + v);
  }
}

inline char* Put32(char* p, uint32_t v) {
  if (v < 100000000) return PutUpToEight(p, v);
  const uint32_t high = v / 100000000;  // 1 to 42
  if (high >= 10) {
    PutPair(p, high);
    p += 2;
  } else {
    *p++ = static_cast<char>('0' + high);
  }
  PutEight(p, v % 100000000);
  return p + 8;
}

inline char* Put64(char* p, uint64_t v) {
  if (v < 100000000) return PutUpToEight(p, static_cast<uint32_t>(v));
  if (v < 10000000000000000ULL) {
    p = PutUpToEight(p, static_cast<uint32_t>(v / 100000000));
    PutEight(p, static_cast<uint32_t>(v % 100000000));
    return p + 8;
  }
  const uint64_t high = v / 100000000;
  p = PutUpToEight(p, static_cast<uint32_t>(high / 100000000));
  PutEight(p, static_cast<uint32_t>(high % 100000000));
  PutEight(p + 8, static_cast<uint32_t>(v % 100000000));
  return p + 16;
}

}  // namespace digits

// PutFixed and PutExponent with the short way inlined, for the export's inner
// loop; values near a rounding boundary call the exact way.
namespace numbers {

inline constexpr double kPow10Double[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The shorter way. When y, the value scaled so that the last written digit is
// its units digit, lies far enough from a half, neither the roundings of
// computing y (a few units in its last place: relative error below 2^-50)
// nor the first rounding to 18 significant digits (at most 0.5 x 10^-17
// relative, or 0.5 x 10^(d-17) for values below ten with 17 places) can move
// it across the half, so the nearest integer to y is the exact path's result.
// The margin, y x 2^-40 plus 10^-8, is far wider than those errors; a value
// inside it takes the exact path.
inline bool RoundFar(double y, uint64_t& r) {
  const uint64_t whole = static_cast<uint64_t>(y);  // y < 10^15: exact
  const double frac = y - static_cast<double>(whole);
  const double margin = y * 0x1p-40 + 1e-8;
  if (std::fabs(frac - 0.5) <= margin) return false;
  r = whole + (frac > 0.5 ? 1 : 0);
  return true;
}

// 10^j for j from -40 to 40, the nearest doubles.
inline constexpr double kPow10Near[81] = {1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40};

}  // namespace numbers

[[gnu::always_inline]] inline char* PutFixedInline(char* p, double value, int decimals, int width) {
  if (decimals >= 0 && decimals <= 9) {
    const double a = std::fabs(value);
    const double y = a * numbers::kPow10Double[decimals];
    uint64_t r;
    if (y < 1e15 && numbers::RoundFar(y, r)) {  // false for NaN and infinities
      *p = '-';
      p += value < 0 ? 1 : 0;
      if (decimals == 0) return digits::Put64(p, r);
      // The whole part: a's, or one more when the rounding carried into it
      // (a x 10^d lies between whole x 10^d and (whole + 1) x 10^d, and so does r).
      uint64_t whole = static_cast<uint64_t>(a);
      uint64_t frac = r - whole * digits::kPow10x64[decimals];
      const bool carry = frac == digits::kPow10x64[decimals];
      whole += carry ? 1 : 0;
      frac = carry ? 0 : frac;
      p = digits::Put64(p, whole);
      *p++ = '.';
      if (decimals <= 8) {
        digits::PutLast(p, static_cast<uint32_t>(frac), decimals);
      } else {
        *p = static_cast<char>('0' + frac / 100000000);
        digits::PutEight(p + 1, static_cast<uint32_t>(frac % 100000000));
      }
      return p + decimals;
    }
  }
  return PutFixedExact(p, value, decimals, width);
}

[[gnu::always_inline]] inline char* PutExponentInline(char* p, double value, int width) {
  int n = width - 8;
  if (n < 2) n = 2;
  if (n > 18) n = 18;
  const double a = std::fabs(value);
  uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);
  // 10^E <= a < 10^(E+1): E is floor(b log10 2) or one more, b the binary exponent.
  int e = ((biased - 1023) * 78913) >> 18;
  // Normal numbers only, and at most 12 digits (beyond that the margin
  // sends nearly every value the exact way).
  if (n <= 12 && biased != 0 && biased != 0x7FF && e >= -30 && e <= 30) {
    // A power of ten that is not a double may put E one off for a value right
    // next to it: y then falls outside its range, or (at 10^(n-1) itself)
    // rounds to the same text as the exact way.
    e += a >= numbers::kPow10Near[e + 41] ? 1 : 0;
    // y = a x 10^k has n digits before its full stop. The power of ten may
    // itself be rounded: y is then off by a unit in its last place or two,
    // still far inside the margin.
    const int k = n - 1 - e;
    uint64_t r;
    if (k >= -40 && k <= 40) {
      const double y = a * numbers::kPow10Near[k + 40];
      if (y >= numbers::kPow10Double[n - 1] && y < numbers::kPow10Double[n] && numbers::RoundFar(y, r)) {
        if (r == digits::kPow10x64[n]) {  // 9.99...5 and up carry into the exponent
          r = digits::kPow10x64[n - 1];
          ++e;
        }
        *p = '-';
        p += value < 0 ? 1 : 0;
        // The digits one place on, then the first moved before the full stop.
        if (n <= 8) {
          digits::PutLast(p + 1, static_cast<uint32_t>(r), n);
        } else {
          digits::PutLast(p + 1, static_cast<uint32_t>(r / 100000000), n - 8);
          digits::PutEight(p + n - 7, static_cast<uint32_t>(r % 100000000));
        }
        p[0] = p[1];
        p[1] = '.';
        p += n + 1;
        p[0] = 'E';
        p[1] = e < 0 ? '-' : '+';
        const uint32_t ae = static_cast<uint32_t>(e < 0 ? -e : e);  // below 100 here
        p[2] = '0';
        p[3] = '0';
        digits::PutPair(p + 4, ae);
        return p + 6;
      }
    }
  }
  return PutExponentExact(p, value, width);
}
