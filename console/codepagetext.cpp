// Database texts to UTF-8 for the inspection commands and the scripts they make.
#include "codepagetext.h"

#include "catalog.h"

int DefaultCodePage(uint8_t version) {
  return version == kVersion4x || version == kVersion5x ? 437 : 1252;
}

bool IsKnownCodePage(int codePage) {
  switch (codePage) {
    case 437: case 850: case 852: case 855: case 857: case 860: case 861:
    case 862: case 863: case 865: case 866: case 869: case 874:
      return true;
    default:
      return codePage >= 1250 && codePage <= 1258;
  }
}

std::string StoredTextToUtf8(std::string_view bytes, int /*codePage*/) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (b >> 6));
      utf8 += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return utf8;
}
