// INI files read and written by the profile-file rules of Windows. The file is
// kept as its lines, so that writing a key leaves every other line, comment and
// blank line as it was. Line ends: LF and CRLF files are both read; a file is
// written back with the line end it had (the first line end decides), a new or
// empty file with the platform's own (CRLF on Windows, LF elsewhere).
#include "common/inifile.h"

#include <fstream>
#include <iterator>
#include <string_view>

#include "common/codepage.h"
#include "common/platform.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

char LowerAZ(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAZ(a[i]) != LowerAZ(b[i])) return false;
  }
  return true;
}

// A value written between one matching pair of quotes is read without them.
std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

struct Line {
  enum Kind { Other, Section, Key } kind = Other;
  std::string_view name;   // section name or key
  std::string_view value;  // trimmed, still quoted
};

Line ParseLine(std::string_view raw, bool firstLine) {
  // Editors on Windows like to start a UTF-8 file with a byte order mark.
  if (firstLine && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  Line line;
  std::string_view t = Trim(raw);
  if (t.empty() || t.front() == ';') return line;
  if (t.front() == '[') {
    std::string_view inner = t.substr(1);
    size_t close = inner.find(']');
    if (close != std::string_view::npos) inner = inner.substr(0, close);
    line.kind = Line::Section;
    line.name = Trim(inner);
    return line;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return line;
  std::string_view key = Trim(t.substr(0, eq));
  if (key.empty()) return line;
  line.kind = Line::Key;
  line.name = key;
  line.value = Trim(t.substr(eq + 1));
  return line;
}

// UTF-16 text (after its byte order mark) as UTF-8; a lone surrogate or an odd
// last byte becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? static_cast<char32_t>(a << 8 | b) : static_cast<char32_t>(b << 8 | a);
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
  }
  if (i < bytes.size()) AppendUtf8(out, 0xFFFD);
  return out;
}

// UTF-8 text as UTF-16 with a byte order mark; a byte that starts no UTF-8
// character stands for itself (as in Latin-1).
std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
  std::string out;
  auto put = [&](char32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  put(0xFEFF);
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        n = 0;
        break;
      }
      c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (n == 0) {
      c = b;
      n = 1;
    }
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
    i += n;
  }
  return out;
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
#ifdef _WIN32
  crlf_ = true;
#endif
  std::ifstream in(plat::FsPath(path_), std::ios::binary);
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return;
  // Notepad's "Unicode" (UTF-16 LE) and "Unicode big endian": read as UTF-8,
  // written back as they came.
  if (text.size() >= 2 && (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0)) {
    utf16_ = text[0] == '\xFF' ? TUtf16::LittleEndian : TUtf16::BigEndian;
    text = Utf16ToUtf8(std::string_view(text).substr(2), utf16_ == TUtf16::BigEndian);
  }
  size_t firstEnd = text.find('\n');
  if (firstEnd != std::string::npos) crlf_ = firstEnd > 0 && text[firstEnd - 1] == '\r';
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    start = end + 1;
  }
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line l = ParseLine(lines_[i], i == 0);
    if (l.kind != Line::Section) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || SameName(n, l.name);
    if (!seen) names.emplace_back(l.name);
  }
  return names;
}

namespace {

// Index of the first header of `section`, or lines.size().
size_t FindSection(const std::vector<std::string>& lines, const std::string& section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    Line l = ParseLine(lines[i], i == 0);
    if (l.kind == Line::Section && SameName(l.name, section)) return i;
  }
  return lines.size();
}

}  // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  for (size_t i = FindSection(lines_, section) + 1; i < lines_.size(); ++i) {
    Line l = ParseLine(lines_[i], false);
    if (l.kind == Line::Section) break;
    if (l.kind == Line::Key && SameName(l.name, key)) return Unquote(l.value);
  }
  return defaultValue;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(const std::string& section) const {
  std::vector<std::pair<std::string, std::string>> values;
  for (size_t i = FindSection(lines_, section) + 1; i < lines_.size(); ++i) {
    Line l = ParseLine(lines_[i], false);
    if (l.kind == Line::Section) break;
    if (l.kind == Line::Key) values.emplace_back(std::string(l.name), Unquote(l.value));
  }
  return values;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  size_t header = FindSection(lines_, section);
  if (header == lines_.size()) {
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + section + "]");
    lines_.push_back(key + "=" + value);
    return;
  }
  size_t lastFilled = header;  // the section's last line that is not blank
  size_t i = header + 1;
  for (; i < lines_.size(); ++i) {
    Line l = ParseLine(lines_[i], false);
    if (l.kind == Line::Section) break;
    if (l.kind == Line::Key && SameName(l.name, key)) {
      lines_[i] = std::string(l.name) + "=" + value;
      return;
    }
    if (!Trim(lines_[i]).empty()) lastFilled = i;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastFilled + 1), key + "=" + value);
}

void TIniFile::UpdateFile() {
  const char* eol = crlf_ ? "\r\n" : "\n";
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text.append(eol, crlf_ ? 2 : 1);
  }
  if (utf16_ != TUtf16::No) text = Utf8ToUtf16(text, utf16_ == TUtf16::BigEndian);
  plat::OutputFile out(path_);
  out.Write(text);
  out.Close();
}
