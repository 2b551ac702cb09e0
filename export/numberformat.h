// Exact decimal formatting of stored binary numbers.
#pragma once

#include <cstddef>
#include <cstdint>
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
// The decimal digits of `v` at `dest`, at least `minDigits` with leading
// zeros; returns the end. `dest` needs room for minDigits + 24 bytes.
char* PutDecimal(char* dest, uint64_t v, int minDigits);
