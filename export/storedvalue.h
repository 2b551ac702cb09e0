// Values as stored in a record: the sizes of the fixed layouts, the patterns
// that mark a number without a value, the integer range of an 8-byte number
// and the stored floating-point reads; shared by both decodings. Inline, for
// the original text's fast path.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/genutils.h"

namespace storedvalue {

// Bytes a kind of field needs at the least, whatever its stored size.
constexpr size_t kTextDateSize = 6;  // day, month and year pairs
constexpr size_t kTimeSize = 6;      // hour, minute and second pairs
constexpr size_t kDayCountSize = 4;  // a little-endian 32-bit day count

// Databases of release 5 and later store dates of SubType 1 as day counts.
constexpr bool StoresDayCounts(uint8_t version) { return version >= 5; }

// A number holds no value when every byte is 0 but the last, which is 0x80.
constexpr uint8_t kNull1 = 0x80;
constexpr uint16_t kNull2 = 0x8000;
constexpr uint32_t kNull4 = 0x80000000u;
constexpr uint64_t kNull8 = 0x8000000000000000ULL;

inline bool IsNull1(const uint8_t* p) { return p[0] == kNull1; }
inline bool IsNull2(const uint8_t* p) { return LE16(p) == kNull2; }
inline bool IsNull4(const uint8_t* p) { return LE32(p) == kNull4; }
inline bool IsNull8(const uint8_t* p) { return LE64(p) == kNull8; }
// The same for a number of `size` bytes (at least 1) of a size without a decoding.
inline bool IsNullOfSize(const uint8_t* p, size_t size) {
  bool isNull = p[size - 1] == 0x80;
  for (size_t i = 0; isNull && i + 1 < size; ++i) isNull = p[i] == 0;
  return isNull;
}

// IEEE values as stored, little-endian.
inline double StoredDouble(const uint8_t* p) { return std::bit_cast<double>(LE64(p)); }
inline double StoredSingle(const uint8_t* p) { return static_cast<double>(std::bit_cast<float>(LE32(p))); }

// True when the 8-byte integer `d` (a double) has a 64-bit integer once
// truncated toward zero; one that has none has no value to write.
inline bool FitsInteger8(double d) {
  return std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

// A time holds no value when its first byte is 0.
inline bool IsNullTime(const uint8_t* p) { return p[0] == 0; }

}  // namespace storedvalue
