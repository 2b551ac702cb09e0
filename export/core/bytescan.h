// Bytes eight at a time in one 64-bit word: where a stored text ends, and
// whether a run of bytes holds one that a writer must change (a byte of 0x80
// and above, or one of a few ASCII characters), so that runs of plain bytes
// are copied whole.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bytescan {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

inline uint64_t Load(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Nonzero when `w` holds a zero byte; on a little-endian machine its lowest
// marked byte is the first zero byte.
inline uint64_t Zeros(uint64_t w) { return (w - kOnes) & ~w & kHighs; }
// Nonzero when `w` holds the byte `c`.
inline uint64_t Holds(uint64_t w, uint8_t c) { return Zeros(w ^ (kOnes * c)); }
// Nonzero when `w` holds a byte of 0x80 and above.
inline uint64_t High(uint64_t w) { return w & kHighs; }

// The length of a stored text of `size` bytes at `p`: up to its first NUL.
inline size_t TextLength(const uint8_t* p, size_t size) {
  size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= size; at += 8) {
      const uint64_t zeros = Zeros(Load(p + at));
      if (zeros != 0) return at + static_cast<size_t>(std::countr_zero(zeros) >> 3);
    }
  }
  while (at < size && p[at] != 0) ++at;
  return at;
}

}  // namespace bytescan
