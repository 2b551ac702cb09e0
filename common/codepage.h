// Text of a DataEase database (stored in a single-byte code page) to UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The code pages a database's text can be stored in, in ascending order.
const std::vector<int>& KnownCodePages();
bool IsKnownCodePage(int codePage);
// The code page of a database of `version` (catalog version code) when none is
// given: 437 for 4.x and 5.x, 1252 for DfW and later.
int DefaultCodePage(uint8_t version);
// `given`, or the default of a database of `version` when none is given (0).
inline int EffectiveCodePage(int given, uint8_t version) { return given != 0 ? given : DefaultCodePage(version); }

// Converts one code page to UTF-8, one byte to one character: bytes 0 to 127
// are ASCII; bytes 128 to 255 follow the code page's standard table as the
// platform's converter gives it, never composed with a neighbour; a byte the
// code page leaves undefined (or that the platform maps to a private-use
// character) becomes the character of the same number, U+0080 to U+00FF.
// Nothing is dropped or replaced.
class TCodePageConverter {
 public:
  // Raises EDELibError when `codePage` is not a known code page or the
  // platform has no converter for it.
  explicit TCodePageConverter(int codePage);

  int CodePage() const { return codePage_; }
  // Appends the UTF-8 of `bytes` to `out`.
  void Append(std::string& out, std::string_view bytes) const;
  std::string ToUtf8(std::string_view bytes) const;
  // The UTF-8 of one byte (1 to 3 bytes).
  std::string_view Of(uint8_t byte) const {
    return std::string_view(table_[byte].data(), lengths_[byte]);
  }
  // The Unicode character of one byte.
  char32_t CharOf(uint8_t byte) const { return chars_[byte]; }
  // Longest UTF-8 of one byte: a text of n bytes needs at most n times this.
  static constexpr size_t kMaxBytesPerChar = 3;

 private:
  int codePage_;
  std::array<char32_t, 256> chars_{};
  std::array<std::array<char, 4>, 256> table_{};
  std::array<uint8_t, 256> lengths_{};
};

// Appends the UTF-8 of `c` to `out` (1 to 4 bytes).
void AppendUtf8(std::string& out, char32_t c);

// `bytes` (texts as a database stores them, in `codePage`) as UTF-8, through
// one converter per code page kept for the life of the program (lists and
// scripts convert many short names). Raises as TCodePageConverter does.
std::string StoredTextToUtf8(std::string_view bytes, int codePage);
