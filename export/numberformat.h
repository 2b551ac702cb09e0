// Exact decimal formatting of stored binary numbers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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

inline void PutPair(char* p, uint32_t v) { std::memcpy(p, kPairs + v * 2, 2); }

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
  const uint64_t raw = EightRaw(x);
  const int zeros = std::countr_zero(raw | (1ULL << 56)) >> 3;  // leading zeros, at most 7
  const uint64_t text = (raw + kAsciiZeros) >> (8 * zeros);
  std::memcpy(p, &text, 8);
  return p + 8 - zeros;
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
