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
//
// The common magnitudes are computed with 128-bit integers; the rest (very small
// or very large values, denormals) from the exact expansion of std::to_chars.
#include "numberformat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr uint64_t kPow10[20] = {1ULL,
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

u128 Pow10Wide(int k) {  // 0 <= k <= 38
  u128 r = 1;
  for (int i = 0; i < k; ++i) r *= 10;
  return r;
}

u128 Pow5Wide(int k) {  // 0 <= k <= 54
  static const auto table = [] {
    struct T {
      u128 v[55];
    } t{};
    t.v[0] = 1;
    for (int i = 1; i < 55; ++i) t.v[i] = t.v[i - 1] * 5;
    return t;
  }();
  return table.v[k];
}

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
    if (k >= 0) return v * Pow10Wide(k);  // small: the result is below 10^21
    if (k < -38) return 0;
    return v / Pow10Wide(-k);
  }
  int s = -e;
  if (k < 0) {
    uint64_t whole = s >= 64 ? 0 : m >> s;
    if (k < -19) return 0;
    return whole / kPow10[-k];
  }
  // a * 10^k = m * 5^k * 2^(k - s)
  if (k > 32) return ScaledFloorSlow(a, k);
  u128 p = static_cast<u128>(m) * Pow5Wide(k);  // below 2^128
  int shift = s - k;
  if (shift <= 0) return p << -shift;  // small: the result is below 10^21
  if (shift >= 128) return 0;
  return p >> shift;
}

// Decimal exponent E of a finite a > 0 (10^E <= a < 10^(E+1)) together with the
// first 19 significant digits of a, truncated: 10^18 <= q19 < 10^19.
void Leading19(double a, int& exp10, uint64_t& q19) {
  int e = static_cast<int>(std::floor(std::log10(a)));
  u128 q = ScaledFloor(a, 18 - e);
  if (q < kPow10[18]) {
    --e;
    q = ScaledFloor(a, 18 - e);
  } else if (q >= kPow10[19]) {
    ++e;
    q /= 10;
  }
  exp10 = e;
  q19 = static_cast<uint64_t>(q);
}

// Writes v (< 10^20) in decimal at p, at least `minDigits` digits with leading zeros; returns the end.
char* PutDigits(char* p, uint64_t v, int minDigits) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n < minDigits) tmp[n++] = '0';
  while (n > 0) *p++ = tmp[--n];
  return p;
}

char* PutZeros(char* p, int count) {
  if (count > 0) {
    std::memset(p, '0', static_cast<size_t>(count));
    p += count;
  }
  return p;
}

bool SpecialValue(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("Nan", 3);
    return true;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-Inf" : "+Inf", 4);
    return true;
  }
  return false;
}

}  // namespace

void AppendExponent(std::string& out, double value, int width) {
  if (SpecialValue(out, value)) return;
  int n = width - 8;
  if (n < 2) n = 2;
  if (n > 18) n = 18;
  char buf[48];
  char* p = buf;
  uint64_t digits = 0;  // n significant digits, 10^(n-1) <= digits < 10^n (0 for zero)
  int exp10 = 0;
  if (value != 0) {
    double a = value;
    if (a < 0) {
      *p++ = '-';
      a = -a;
    }
    uint64_t q19;
    Leading19(a, exp10, q19);
    uint64_t a18 = (q19 + 5) / 10;  // 18 significant digits
    if (a18 == kPow10[18]) {
      a18 = kPow10[17];
      ++exp10;
    }
    digits = n == 18 ? a18 : (a18 + 5 * kPow10[17 - n]) / kPow10[18 - n];
    if (digits == kPow10[n]) {
      digits = kPow10[n - 1];
      ++exp10;
    }
  }
  char sig[24];
  char* end = PutDigits(sig, digits, n);
  *p++ = sig[0];
  *p++ = '.';
  std::memcpy(p, sig + 1, static_cast<size_t>(end - sig - 1));
  p += end - sig - 1;
  *p++ = 'E';
  *p++ = exp10 < 0 ? '-' : '+';
  p = PutDigits(p, static_cast<uint64_t>(exp10 < 0 ? -exp10 : exp10), 4);
  out.append(buf, static_cast<size_t>(p - buf));
}

void AppendFixed(std::string& out, double value, int decimals, int width) {
  if (SpecialValue(out, value)) return;
  if (std::fabs(value) >= 1e36) {
    AppendExponent(out, value, width);
    return;
  }
  if (decimals < 0) decimals = 0;
  if (decimals > 216) decimals = 216;
  // Sign, 36 integer digits, full stop, 216 decimals.
  char buf[272];
  char* p = buf;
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
    p = PutDigits(p, units, 1);
    if (units != 0) p = PutZeros(p, -scale);
    if (decimals > 0) {
      *p++ = '.';
      p = PutZeros(p, decimals);
    }
  } else {
    uint64_t div = kPow10[scale];
    p = PutDigits(p, units / div, 1);
    *p++ = '.';
    p = PutDigits(p, units % div, scale);
    p = PutZeros(p, decimals - scale);
  }
  out.append(buf, static_cast<size_t>(p - buf));
}
