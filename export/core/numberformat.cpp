// Exact decimal formatting of stored binary numbers (fixed and exponent notation).
//
// A double is m x 2^e exactly. Its decimal digits are taken from that exact value,
// never from a printf guess, in two roundings, both half away from zero:
//   1. the exact expansion is rounded to 18 significant digits (in fixed notation,
//      to 17 decimal places for magnitudes below 10): a 19th digit of 5 to 9 rounds up;
//   2. that result is rounded at the last written digit the same way.
// So 2.675 (stored as 2.67499999999999982236...) gives 2.67 with two decimals,
// while 0.125 gives 0.13 and 2.5 with no decimals gives 3.
// Negative zero is written like zero, without a sign: its value is not negative.
// The new outputs' PutFixedFull rounds a value below 1 of more than 17 decimals
// to 18 significant digits in the first step instead, so that 1E-19 with 19
// decimals keeps its digit.
//
// The common magnitudes are computed with 128-bit integers; the rest (very small
// or very large values, denormals) from the exact expansion of std::to_chars.
#include "export/core/numberformat.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr const uint64_t* kPow10 = digits::kPow10x64;

struct WideTable {
  u128 v[55];
};

constexpr WideTable Powers(unsigned base, int count) {
  WideTable t{};
  t.v[0] = 1;
  for (int i = 1; i < count; ++i) t.v[i] = t.v[i - 1] * base;
  return t;
}

constexpr WideTable kPow10Wide = Powers(10, 39);
constexpr WideTable kPow5Wide = Powers(5, 55);

// floor(a * 10^k) from the exact decimal expansion of `a`. Used where the
// 128-bit path would overflow. The caller keeps the result below 10^21.
u128 ScaledFloorSlow(double a, int k) {
  // 767 significant digits hold the exact expansion of every double.
  char buf[800];
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 780);
  const char* end = res.ptr;
  const char* epos = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(end - buf)));
  int exp10 = 0;
  std::from_chars(epos + 2, end, exp10);  // after "e+" or "e-"
  if (epos[1] == '-') exp10 = -exp10;
  // Digits: buf[0], then buf[2 .. epos).
  int want = exp10 + k + 1;  // integer digits of a * 10^k
  u128 q = 0;
  for (int i = 0; i < want; ++i) {
    int digit = 0;
    if (i == 0) {
      digit = buf[0] - '0';
    } else if (2 + i - 1 < epos - buf) {
      digit = buf[2 + i - 1] - '0';
    }
    q = q * 10 + static_cast<unsigned>(digit);
  }
  return q;
}

// floor(a * 10^k) for a finite a > 0, exactly. The caller keeps the result below 10^21.
u128 ScaledFloor(double a, int k) {
  uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t m = bits & ((1ULL << 52) - 1);
  int e;
  if (biased == 0) {
    e = -1074;  // denormal
  } else {
    m |= 1ULL << 52;
    e = biased - 1075;
  }
  if (e >= 0) {
    if (e > 73) return ScaledFloorSlow(a, k);
    u128 v = static_cast<u128>(m) << e;  // below 2^126
    if (k >= 0) return v * kPow10Wide.v[k];  // small: the result is below 10^21
    if (k < -38) return 0;
    return v / kPow10Wide.v[-k];
  }
  int s = -e;
  if (k < 0) {
    uint64_t whole = s >= 64 ? 0 : m >> s;
    if (k < -19) return 0;
    return whole / kPow10[-k];
  }
  // a * 10^k = m * 5^k * 2^(k - s)
  if (k > 32) return ScaledFloorSlow(a, k);
  u128 p = static_cast<u128>(m) * kPow5Wide.v[k];  // below 2^128
  int shift = s - k;
  if (shift <= 0) return p << -shift;  // small: the result is below 10^21
  if (shift >= 128) return 0;
  return p >> shift;
}

// Decimal exponent E of a finite a > 0 (10^E <= a < 10^(E+1)) together with the
// first 19 significant digits of a, truncated: 10^18 <= q19 < 10^19.
void Leading19(double a, int& exp10, uint64_t& q19) {
  // With 2^b <= a < 2^(b+1), E is floor(b * log10(2)) or one more;
  // (b * 78913) >> 18 is that floor for every |b| <= 1100.
  uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const int b = biased != 0 ? biased - 1023 : -1011 - std::countl_zero(bits & ((1ULL << 52) - 1));
  int e = (b * 78913) >> 18;
  u128 q = ScaledFloor(a, 18 - e);  // 10^18 <= q < 2 * 10^19
  if (q >= kPow10[19]) {
    ++e;
    q = static_cast<uint64_t>(q >> 1) / 5;  // q / 10 with a 64-bit division
  }
  exp10 = e;
  q19 = static_cast<uint64_t>(q);
}

// The 18 significant digits of `a` (> 0), rounded half up from Leading19's,
// with the power of ten of the first (one more when the rounding carries).
uint64_t Leading18(double a, int& exp10) {
  uint64_t q19;
  Leading19(a, exp10, q19);
  uint64_t a18 = (q19 + 5) / 10;
  if (a18 == kPow10[18]) {
    a18 = kPow10[17];
    ++exp10;
  }
  return a18;
}

// `count` zeros at p (none when count <= 0); returns the end.
char* PutZeros(char* p, int count) {
  if (count > 0) {
    std::memset(p, '0', static_cast<size_t>(count));
    p += count;
  }
  return p;
}

// "+Inf", "-Inf" or "Nan" at p; none for a finite value.
char* PutSpecial(char* p, double value) {
  if (std::isnan(value)) {
    std::memcpy(p, "Nan", 3);
    return p + 3;
  }
  if (std::isinf(value)) {
    std::memcpy(p, value < 0 ? "-Inf" : "+Inf", 4);
    return p + 4;
  }
  return nullptr;
}

}  // namespace

char* PutDecimal(char* p, uint64_t v, int minDigits) {
  if (minDigits > 1) {
    // Leading zeros up to minDigits, then the digits.
    const uint64_t bits = static_cast<uint64_t>(64 - std::countl_zero(v | 1));
    int n = static_cast<int>((bits * 1233) >> 12);
    if (v >= kPow10[n]) ++n;
    if (n == 0) n = 1;
    if (n < minDigits) p = PutZeros(p, minDigits - n);
  }
  return digits::Put64(p, v);
}

char* PutExponentExact(char* p, double value, int width) {
  if (char* end = PutSpecial(p, value)) return end;
  int n = width - 8;
  if (n < 2) n = 2;
  if (n > 18) n = 18;
  uint64_t digits = 0;  // n significant digits, 10^(n-1) <= digits < 10^n (0 for zero)
  int exp10 = 0;
  if (value != 0) {
    double a = value;
    if (a < 0) {
      *p++ = '-';
      a = -a;
    }
    const uint64_t a18 = Leading18(a, exp10);  // 18 significant digits
    digits = n == 18 ? a18 : (a18 + 5 * kPow10[17 - n]) / kPow10[18 - n];
    if (digits == kPow10[n]) {
      digits = kPow10[n - 1];
      ++exp10;
    }
  }
  // The digits one place on, then the first moved before the full stop.
  p = PutDecimal(p + 1, digits, n);
  p[-n - 1] = p[-n];
  p[-n] = '.';
  *p++ = 'E';
  *p++ = exp10 < 0 ? '-' : '+';
  return PutDecimal(p, static_cast<uint64_t>(exp10 < 0 ? -exp10 : exp10), 4);
}

char* PutFixedExact(char* p, double value, int decimals, int width) {
  if (char* end = PutSpecial(p, value)) return end;
  if (std::fabs(value) >= 1e36) return PutExponentExact(p, value, width);
  if (decimals < 0) decimals = 0;
  if (decimals > 216) decimals = 216;
  // The value after the first rounding: units * 10^-scale.
  uint64_t units = 0;
  int scale = 0;
  if (value != 0) {
    double a = value;
    if (a < 0) {
      *p++ = '-';
      a = -a;
    }
    if (a < 10) {
      // 17 decimal places: the 18th decides.
      uint64_t q = static_cast<uint64_t>(ScaledFloor(a, 18));
      units = (q + 5) / 10;
      scale = 17;
    } else {
      int exp10;
      uint64_t q19;
      Leading19(a, exp10, q19);
      units = (q19 + 5) / 10;  // 18 significant digits
      scale = 17 - exp10;      // from 16 down to -18
    }
  }
  if (decimals < scale) {
    // Second rounding, at the last written digit.
    uint64_t div = kPow10[scale - decimals];  // scale <= 17
    units = units / div + (units % div >= div / 2 ? 1 : 0);
    scale = decimals;
  }
  if (scale <= 0) {
    // Whole number: units followed by -scale zeros.
    p = PutDecimal(p, units, 1);
    if (units != 0) p = PutZeros(p, -scale);
    if (decimals > 0) {
      *p++ = '.';
      p = PutZeros(p, decimals);
    }
  } else {
    uint64_t div = kPow10[scale];
    p = PutDecimal(p, units / div, 1);
    *p++ = '.';
    p = PutDecimal(p, units % div, scale);
    p = PutZeros(p, decimals - scale);
  }
  return p;
}

char* PutFixed(char* p, double value, int decimals, int width) {
  return PutFixedInline(p, value, decimals, width);
}

char* PutFixedFull(char* p, double value, int decimals, int width) {
  const double a = std::fabs(value);
  // At most 17 decimals, or 1 and more: 17 decimal places hold 18 significant digits or more.
  if (decimals <= 17 || !(a < 1) || a == 0) return PutFixedInline(p, value, decimals, width);
  if (decimals > 216) decimals = 216;
  if (value < 0) *p++ = '-';
  int exp10;
  uint64_t units = Leading18(a, exp10);  // 18 significant digits
  // The value is now units x 10^-scale, scale at least 17 (exp10 at most 0).
  int scale = 17 - exp10;
  if (decimals < scale) {
    // Second rounding, at the last written digit; below half a unit of it the value is 0.
    const int shift = scale - decimals;
    if (shift > 19) {
      units = 0;
    } else {
      const uint64_t div = kPow10[shift];
      units = units / div + (units % div >= div / 2 ? 1 : 0);
    }
    scale = decimals;
  }
  // units < 10^18 <= 10^scale unless scale is 17 (a value that rounded up to 1).
  if (scale <= 17) {
    p = PutDecimal(p, units / kPow10[scale], 1);
    *p++ = '.';
    p = PutDecimal(p, units % kPow10[scale], scale);
  } else {
    *p++ = '0';
    *p++ = '.';
    p = PutDecimal(p, units, scale);
  }
  return PutZeros(p, decimals - scale);
}

char* PutExponent(char* p, double value, int width) { return PutExponentInline(p, value, width); }

void AppendExponent(std::string& out, double value, int width) {
  char buf[kMaxNumberText];
  out.append(buf, static_cast<size_t>(PutExponent(buf, value, width) - buf));
}

void AppendFixed(std::string& out, double value, int decimals, int width) {
  char buf[kMaxNumberText];
  out.append(buf, static_cast<size_t>(PutFixed(buf, value, decimals, width) - buf));
}

int SignificantDigits(std::string_view text) {
  int count = 0;  // digits from the first that is not 0
  int zeros = 0;  // of them, the 0s at the end so far
  for (const char c : text) {
    if (c == 'E' || c == 'e') break;
    if (c < '0' || c > '9' || (count == 0 && c == '0')) continue;
    ++count;
    zeros = c == '0' ? zeros + 1 : 0;
  }
  return count - zeros;
}

char* PutShortestSingle(char* dest, float value) { return std::to_chars(dest, dest + 32, value).ptr; }

char* PutShortestDouble(char* dest, double value) { return std::to_chars(dest, dest + 32, value).ptr; }

