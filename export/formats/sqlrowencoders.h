// The bytes of the SQL outputs' rows: the PostgreSQL script's COPY lines and
// the SQLite output's packed values. Each encoder appends one row's values in
// column order, then EndRow; inline, so that a row's formatter calls them
// without a virtual call per value.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/codepage.h"
#include "export/core/bytescan.h"
#include "export/core/numberformat.h"
#include "export/core/textbuffer.h"

// Which encoder an SQL output reads the rows of.
enum class TSqlRowEncoding : uint8_t {
  CopyText,  // TCopyRowEncoder
  Packed,    // TPackedRowEncoder
};

// COPY's text format: values escaped, tabs between, a line each; numbers as
// the shortest text that reads back as the double, decimals as given.
class TCopyRowEncoder {
 public:
  void Null(TTextBuffer& out) {
    char* p = Room(out, 2);
    p[0] = '\\';
    p[1] = 'N';
    out.CommitTo(p + 2);
  }
  // Stored text (code page bytes), converted to UTF-8 by `converter`.
  // PostgreSQL's text holds no NUL: a text ends at its first, as a stored text does
  // (only a choice text of a damaged definition can hold one).
  void Text(TTextBuffer& out, std::string_view stored, const TCodePageConverter& converter) {
    TextWithoutNul(out, stored.substr(0, stored.find('\0')), converter);
  }
  // The same for a text that holds no NUL.
  [[gnu::always_inline]] void TextWithoutNul(TTextBuffer& out, std::string_view stored, const TCodePageConverter& converter) {
    // Each stored byte gives at most three bytes of UTF-8, or two of an escape.
    char* p = Room(out, stored.size() * TCodePageConverter::kMaxBytesPerChar);
    const char* const s = stored.data();
    const size_t size = stored.size();
    auto put = [&](char c) {
      const auto b = static_cast<uint8_t>(c);
      if (b >= 0x80) {
        const std::string_view utf8 = converter.Of(b);
        std::memcpy(p, utf8.data(), utf8.size());
        p += utf8.size();
        return;
      }
      const char escape = c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : 0;
      if (escape != 0) {
        *p++ = '\\';
        *p++ = escape;
      } else {
        *p++ = c;
      }
    };
    size_t i = 0;
    // Eight bytes at a time while none of them changes.
    for (; i + 8 <= size; i += 8) {
      using namespace bytescan;
      const uint64_t w = Load(s + i);
      if ((High(w) | Holds(w, '\\') | Holds(w, '\t') | Holds(w, '\n') | Holds(w, '\r')) != 0) {
        for (size_t k = 0; k < 8; ++k) put(s[i + k]);
      } else {
        std::memcpy(p, &w, 8);
        p += 8;
      }
    }
    for (; i < size; ++i) put(s[i]);
    out.CommitTo(p);
  }
  void Integer(TTextBuffer& out, int64_t value) {
    char* p = Room(out, 32);
    *p = '-';
    p += value < 0 ? 1 : 0;
    out.CommitTo(digits::Put64(p, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value)));
  }
  // The same for an integer of 32 bits, the same text.
  [[gnu::always_inline]] void Integer32(TTextBuffer& out, int32_t value) {
    char* p = Room(out, 12);
    *p = '-';
    p += value < 0 ? 1 : 0;
    out.CommitTo(digits::Put32(p, value < 0 ? 0 - static_cast<uint32_t>(value) : static_cast<uint32_t>(value)));
  }
  void Real(TTextBuffer& out, double value) {  // finite
    char* p = Room(out, 32);
    out.CommitTo(std::to_chars(p, p + 32, value).ptr);
  }
  // A fixed-point number as the delimited export writes it (or the shortest
  // text of a double for one of 1E36 or more).
  void Decimal(TTextBuffer& out, std::string_view text) {
    char* p = Room(out, text.size());
    std::memcpy(p, text.data(), text.size());
    out.CommitTo(p + text.size());
  }
  void Date(TTextBuffer& out, int year, int month, int day) {
    char* p = Room(out, 10);
    digits::PutIsoDate(p, year, month, day);
    out.CommitTo(p + 10);
  }
  void Time(TTextBuffer& out, int hour, int minute, int second) {
    char* p = Room(out, 8);
    digits::PutIsoTime(p, hour, minute, second);
    out.CommitTo(p + 8);
  }
  void EndRow(TTextBuffer& out) {
    out.Append('\n');
    firstValue_ = true;
  }

 private:
  // Room for `count` more bytes of the row, after the tab that separates values.
  char* Room(TTextBuffer& out, size_t count) {
    char* p = out.Reserve(count + 1);
    if (!firstValue_) *p++ = '\t';
    firstValue_ = false;
    return p;
  }
  bool firstValue_ = true;
};

// The tags of packed values.
namespace packedrow {
enum : uint8_t { kNull, kInteger, kReal, kText };
}

// Values packed for SQLite to bind where they lie: each a tag byte, then the
// 64-bit integer, the double, or a text's 32-bit length and its UTF-8 (dates
// yyyy-mm-dd, times hh:mm:ss, decimals the nearest double).
class TPackedRowEncoder {
 public:
  void Null(TTextBuffer& out) { out.Append(static_cast<char>(packedrow::kNull)); }
  void Text(TTextBuffer& out, std::string_view stored, const TCodePageConverter& converter) {
    char* const start = out.Reserve(1 + sizeof(uint32_t) + stored.size() * TCodePageConverter::kMaxBytesPerChar);
    char* p = start + 1 + sizeof(uint32_t);
    const char* const s = stored.data();
    const size_t size = stored.size();
    auto put = [&](char c) {
      const auto b = static_cast<uint8_t>(c);
      if (b < 0x80) {
        *p++ = c;
      } else {
        const std::string_view utf8 = converter.Of(b);
        std::memcpy(p, utf8.data(), utf8.size());
        p += utf8.size();
      }
    };
    size_t i = 0;
    // Eight bytes at a time while all are ASCII.
    for (; i + 8 <= size; i += 8) {
      const uint64_t w = bytescan::Load(s + i);
      if (bytescan::High(w) != 0) {
        for (size_t k = 0; k < 8; ++k) put(s[i + k]);
      } else {
        std::memcpy(p, &w, 8);
        p += 8;
      }
    }
    for (; i < size; ++i) put(s[i]);
    Close(out, start, p);
  }
  void TextWithoutNul(TTextBuffer& out, std::string_view stored, const TCodePageConverter& converter) {
    Text(out, stored, converter);
  }
  void Integer(TTextBuffer& out, int64_t value) { Put(out, packedrow::kInteger, value); }
  void Integer32(TTextBuffer& out, int32_t value) { Put(out, packedrow::kInteger, int64_t{value}); }
  void Real(TTextBuffer& out, double value) { Put(out, packedrow::kReal, value); }
  void Decimal(TTextBuffer& out, std::string_view text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    Real(out, value);
  }
  void Date(TTextBuffer& out, int year, int month, int day) {
    char* const start = out.Reserve(1 + sizeof(uint32_t) + 10);
    digits::PutIsoDate(start + 1 + sizeof(uint32_t), year, month, day);
    Close(out, start, start + 1 + sizeof(uint32_t) + 10);
  }
  void Time(TTextBuffer& out, int hour, int minute, int second) {
    char* const start = out.Reserve(1 + sizeof(uint32_t) + 8);
    digits::PutIsoTime(start + 1 + sizeof(uint32_t), hour, minute, second);
    Close(out, start, start + 1 + sizeof(uint32_t) + 8);
  }
  void EndRow(TTextBuffer&) {}

 private:
  template <class T>
  static void Put(TTextBuffer& out, uint8_t tag, T value) {
    char* p = out.Reserve(1 + sizeof value);
    *p = static_cast<char>(tag);
    std::memcpy(p + 1, &value, sizeof value);
    out.Commit(1 + sizeof value);
  }
  // A text from `start`: its tag and length before the bytes up to `end`.
  static void Close(TTextBuffer& out, char* start, char* end) {
    const auto size = static_cast<uint32_t>(end - start - 1 - sizeof(uint32_t));
    *start = static_cast<char>(packedrow::kText);
    std::memcpy(start + 1, &size, sizeof size);
    out.CommitTo(end);
  }
};
