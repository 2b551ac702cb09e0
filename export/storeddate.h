// The pairs of a date stored as text (day, month and year, two characters
// each), read as the original reads them; shared by both decodings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace storeddate {

// A pair of characters sorts after "00", byte by byte.
inline bool AfterZeroZero(const uint8_t* pair) { return pair[0] > '0' || (pair[0] == '0' && pair[1] > '0'); }

inline int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a two-character year as a whole number: leading blanks skipped, then an
// optional sign, then decimal digits, or "$", "x" or "X" and hexadecimal digits.
// At least one digit, and nothing after the digits.
inline bool ReadYearPair(const uint8_t* pair, int& value) {
  size_t i = 0;
  const size_t n = 2;
  while (i < n && pair[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (pair[i] == '+' || pair[i] == '-')) {
    negative = pair[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < n && (pair[i] == '$' || pair[i] == 'x' || pair[i] == 'X')) {
    base = 16;
    ++i;
  }
  if (i == n) return false;
  int v = 0;
  for (; i < n; ++i) {
    const int digit = base == 16 ? HexDigit(pair[i]) : (pair[i] >= '0' && pair[i] <= '9' ? pair[i] - '0' : -1);
    if (digit < 0) return false;
    v = v * base + digit;
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace storeddate
