// Small text and byte helpers shared by every part of the system.
// Texts are byte strings in the data's single-byte code page; NUL is an ordinary character.
// Positions are 1-based and 0 means "not found".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The separator that ends every folder text the system keeps.
#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// Bytes 'a'..'z' become 'A'..'Z'; every other byte stays.
std::string UpperAZ(std::string_view s);
// Removes trailing blanks and NULs.
std::string TrimTrailing(std::string_view s);
// Removes leading blanks (not NULs), then trailing blanks and NULs.
std::string TrimBoth(std::string_view s);
// The first character, or `def` for an empty text.
char FirstCharOr(std::string_view s, char def);
// Appends PathDelim unless the text is empty or already ends in it.
std::string AddBackslash(std::string_view s);
// 1-based position of the last `c` in `s`, 0 when absent.
int LastCharPos(char c, std::string_view s);
// Smallest 1-based position in `s` holding a character of `set`; 0 when none or either is empty.
int FirstPosOfAny(std::string_view set, std::string_view s);
// Every character of `s` that belongs to `set` becomes `repl` (`repl` must not be in `set`).
std::string ReplaceChars(std::string_view s, std::string_view set, char repl);
// Every occurrence of `c` removed.
std::string RemoveChar(std::string_view s, char c);
// The first `count` (0..4) bytes as a little-endian number; a count of 0 gives 0.
int32_t BytesToInt(const uint8_t* bytes, int count);
// Address of byte `offset` of `buffer`.
const uint8_t* BytePtr(const uint8_t* buffer, uint16_t offset);

// Little-endian readers over bytes the caller has already bounds-checked.
inline uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LE64(const uint8_t* p) {
  return static_cast<uint64_t>(LE32(p)) | (static_cast<uint64_t>(LE32(p + 4)) << 32);
}
double LEDouble(const uint8_t* p);
float LEFloat(const uint8_t* p);
