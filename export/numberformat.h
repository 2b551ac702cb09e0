// Exact decimal formatting of stored binary numbers.
#pragma once

#include <string>

// Fixed notation with `decimals` digits after the full stop (0 to 216);
// magnitudes of 1E36 and more fall back to AppendExponent(out, value, width).
// Infinities "+Inf"/"-Inf", not-a-number "Nan".
void AppendFixed(std::string& out, double value, int decimals, int width);
// Exponent notation for a field of width `width`: max(2, min(18, width - 8))
// significant digits, "E", sign, four exponent digits.
void AppendExponent(std::string& out, double value, int width);
