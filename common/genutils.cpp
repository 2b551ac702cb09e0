// Small text and byte helpers: upper-casing a-z, trimming the blank/NUL fill of
// fixed-width names, folder texts, character search and replacement, and
// little-endian numbers.
#include "common/genutils.h"

#include <bit>
#include <cstring>

std::string UpperAZ(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string TrimTrailing(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

std::string TrimBoth(std::string_view s) {
  size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return TrimTrailing(s.substr(start));
}

char FirstCharOr(std::string_view s, char def) { return s.empty() ? def : s.front(); }

std::string AddBackslash(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out.back() != PathDelim) out.push_back(PathDelim);
  return out;
}

int LastCharPos(char c, std::string_view s) {
  for (size_t i = s.size(); i > 0; --i) {
    if (s[i - 1] == c) return static_cast<int>(i);
  }
  return 0;
}

int FirstPosOfAny(std::string_view set, std::string_view s) {
  if (set.empty() || s.empty()) return 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (set.find(s[i]) != std::string_view::npos) return static_cast<int>(i + 1);
  }
  return 0;
}

// One pass: the same result as replacing the first set character again and
// again, but it cannot loop when `repl` itself belongs to the set.
std::string ReplaceChars(std::string_view s, std::string_view set, char repl) {
  std::string out(s);
  for (char& c : out) {
    if (set.find(c) != std::string_view::npos) c = repl;
  }
  return out;
}

std::string RemoveChar(std::string_view s, char c) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    if (ch != c) out.push_back(ch);
  }
  return out;
}

int32_t BytesToInt(const uint8_t* bytes, int count) {
  if (count > 4) count = 4;  // never more than the four bytes of the result
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

const uint8_t* BytePtr(const uint8_t* buffer, uint16_t offset) { return buffer + offset; }

double LEDouble(const uint8_t* p) { return std::bit_cast<double>(LE64(p)); }

float LEFloat(const uint8_t* p) { return std::bit_cast<float>(LE32(p)); }
