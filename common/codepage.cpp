// Code page to UTF-8: a table of 256 entries made once per converter from the
// platform's converter, byte by byte.
#include "common/codepage.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "common/errors.h"
#include "common/platform.h"

namespace {

// The Unicode private use area: some platforms give undefined bytes such values.
bool PrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// Bytes that the code page's published table leaves undefined but that one
// platform's converter defines all the same: Windows maps 0xCA of 1255 to
// U+05BA, which the Unicode Consortium's table of 1255 and iconv leave out.
// They are taken as undefined everywhere, so that every platform writes the
// same bytes.
bool UndefinedInTable(int codePage, int byte) { return codePage == 1255 && byte == 0xCA; }

}  // namespace

const std::vector<int>& KnownCodePages() {
  static const std::vector<int> pages = {437,  850,  852,  855,  857,  860,  861,  862,  863,  865,  866,
                                         869,  874,  1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
  return pages;
}

bool IsKnownCodePage(int codePage) {
  const std::vector<int>& pages = KnownCodePages();
  return std::binary_search(pages.begin(), pages.end(), codePage);
}

int DefaultCodePage(uint8_t version) { return version >= 6 ? 1252 : 437; }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// The characters of a code page's 256 bytes and their UTF-8, as a converter holds them.
struct TCodePageTable {
  std::array<char32_t, 256> Chars{};
  std::array<std::array<char, 4>, 256> Utf8{};
  std::array<uint8_t, 256> Lengths{};
};

TCodePageTable MakeTable(int codePage) {
  if (!plat::HasCodePage(codePage)) {
    throw EDELibError("Code page " + std::to_string(codePage) + " cannot be converted on this system");
  }
  TCodePageTable t;
  for (int b = 0; b < 256; ++b) {
    char32_t c = static_cast<char32_t>(b);
    if (b >= 128) {
      char32_t converted = 0;
      // A character of the basic multilingual plane other than a control or a
      // private-use one; anything else keeps the byte's own number.
      if (!UndefinedInTable(codePage, b) && plat::CodePageCharacter(codePage, static_cast<uint8_t>(b), converted) &&
          converted >= 0x80 &&
          converted < 0x10000 && !PrivateUse(converted) && !(converted >= 0xD800 && converted <= 0xDFFF)) {
        c = converted;
      }
    }
    t.Chars[static_cast<size_t>(b)] = c;
    std::string utf8;
    AppendUtf8(utf8, c);
    std::copy(utf8.begin(), utf8.end(), t.Utf8[static_cast<size_t>(b)].begin());
    t.Lengths[static_cast<size_t>(b)] = static_cast<uint8_t>(utf8.size());
  }
  return t;
}

// The table of `codePage`, asked of the platform's converter once a process:
// every converter of a run (each writer, each database of a rescue, on any
// thread) copies it rather than opening the platform's converter 129 times.
const TCodePageTable& TableOf(int codePage) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<const TCodePageTable>> tables;
  const std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<const TCodePageTable>& made = tables[codePage];
  if (!made) made = std::make_unique<const TCodePageTable>(MakeTable(codePage));
  return *made;
}

}  // namespace

TCodePageConverter::TCodePageConverter(int codePage) : codePage_(codePage) {
  if (!IsKnownCodePage(codePage)) {
    throw EDELibError("Code page " + std::to_string(codePage) + " is not supported");
  }
  const TCodePageTable& t = TableOf(codePage);
  chars_ = t.Chars;
  table_ = t.Utf8;
  lengths_ = t.Lengths;
}

void TCodePageConverter::Append(std::string& out, std::string_view bytes) const {
  for (const char ch : bytes) {
    const uint8_t b = static_cast<uint8_t>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      out.append(table_[b].data(), lengths_[b]);
    }
  }
}

std::string TCodePageConverter::ToUtf8(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  Append(out, bytes);
  return out;
}

std::string StoredTextToUtf8(std::string_view bytes, int codePage) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<TCodePageConverter>> converters;
  const TCodePageConverter* converter;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<TCodePageConverter>& made = converters[codePage];
    if (!made) made = std::make_unique<TCodePageConverter>(codePage);
    converter = made.get();
  }
  return converter->ToUtf8(bytes);
}
