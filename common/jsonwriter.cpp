// The JSON writer of the inspection commands.
#include "common/jsonwriter.h"

#include <cstdint>
#include <cstdio>

namespace {

void AppendEscape(std::string& out, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit & 0xFFFFu);
  out += buf;
}

// The code point of the UTF-8 sequence at `s[i]`, advancing `i`; a byte that
// starts no valid sequence stands for the character of its own number.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t length = 0;
  uint32_t cp = 0;
  // C0 and C1 are left out because they can only start overlong forms; F4 is the highest lead byte
  // that can stay at or below U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07u;
  }
  if (length == 0 || i + length > s.size()) {
    ++i;
    return b0;
  }
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0u) != 0x80u) {
      ++i;
      return b0;
    }
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // Indexed by sequence length, this rejects overlong forms: E0 80 80 decodes to 0, below 0x800,
  // so the E0 byte is read alone as U+00E0.
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return b0;
  }
  i += length;
  return cp;
}

}  // namespace

// A value right after Key stays on the key's line; any other value inside a container starts a new
// line, with a comma unless it is the first, indented two blanks per open level.
void TJsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  text_ += level.Empty ? "\n" : ",\n";
  level.Empty = false;
  text_.append(2 * levels_.size(), ' ');
}

// Must follow a matching Begin. An empty container closes on its own line as "{}" or "[]".
void TJsonWriter::Close(char bracket) {
  const bool empty = levels_.back().Empty;
  levels_.pop_back();
  if (!empty) {
    text_ += '\n';
    text_.append(2 * levels_.size(), ' ');
  }
  text_ += bracket;
  if (levels_.empty()) text_ += '\n';
}

void TJsonWriter::BeginObject() {
  BeforeValue();
  text_ += '{';
  levels_.push_back({true, true});
}

void TJsonWriter::EndObject() { Close('}'); }

void TJsonWriter::BeginArray() {
  BeforeValue();
  text_ += '[';
  levels_.push_back({false, true});
}

void TJsonWriter::EndArray() { Close(']'); }

void TJsonWriter::Key(std::string_view name) {
  BeforeValue();
  Quoted(name);
  text_ += ": ";
  afterKey_ = true;
}

void TJsonWriter::String(std::string_view utf8) {
  BeforeValue();
  Quoted(utf8);
}

void TJsonWriter::Quoted(std::string_view utf8) {
  text_ += '"';
  size_t i = 0;
  while (i < utf8.size()) {
    const uint32_t cp = NextCodePoint(utf8, i);
    switch (cp) {
      case '"': text_ += "\\\""; break;
      case '\\': text_ += "\\\\"; break;
      case '\n': text_ += "\\n"; break;
      case '\r': text_ += "\\r"; break;
      case '\t': text_ += "\\t"; break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          AppendEscape(text_, cp);
        } else if (cp < 0x80) {
          text_ += static_cast<char>(cp);
        } else if (cp < 0x10000) {
          AppendEscape(text_, cp);
        } else {
          const uint32_t v = cp - 0x10000;
          AppendEscape(text_, 0xD800 + (v >> 10));
          AppendEscape(text_, 0xDC00 + (v & 0x3FF));
        }
    }
  }
  text_ += '"';
}

void TJsonWriter::Number(long long value) {
  BeforeValue();
  text_ += std::to_string(value);
}

void TJsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
}

void TJsonWriter::Null() {
  BeforeValue();
  text_ += "null";
}
