// Database texts to UTF-8 for the inspection commands and the scripts they make.
#include "codepagetext.h"

#include <map>
#include <memory>

std::string StoredTextToUtf8(std::string_view bytes, int codePage) {
  // One converter per code page, made on first use (the inspection commands
  // convert many short names).
  static std::map<int, std::unique_ptr<TCodePageConverter>> converters;
  std::unique_ptr<TCodePageConverter>& converter = converters[codePage];
  if (!converter) converter = std::make_unique<TCodePageConverter>(codePage);
  return converter->ToUtf8(bytes);
}
