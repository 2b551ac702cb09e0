// A small writer of one JSON document, indented two blanks a level, for the
// inspection commands' --json output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TJsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next member of the current object.
  void Key(std::string_view name);
  // A string from UTF-8 text: quotes, backslashes and control characters
  // escaped, every character above U+007F written as \u escapes (a pair
  // of them above U+FFFF), so that the document itself is plain ASCII.
  void String(std::string_view utf8);
  void Number(long long value);
  void Bool(bool value);
  void Null();
  // The document so far, with a final line end once the outermost value is closed.
  const std::string& Text() const { return text_; }

 private:
  void BeforeValue();
  void Close(char bracket);
  void Quoted(std::string_view utf8);

  std::string text_;
  struct Level {
    bool Object = false;
    bool Empty = true;
  };
  std::vector<Level> levels_;
  bool afterKey_ = false;
};
