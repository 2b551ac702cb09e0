// Conversions between the program's byte texts and the windows' UTF-16.
#include "desktop/win32/wintext.h"

#include <vector>

#include "common/platform.h"

namespace {

// Decode works in two passes: the first call measures the output and the second fills it. Empty
// input counts as success; ok is false only when a non-empty text fails to convert.
std::wstring Decode(UINT codePage, DWORD flags, const std::string& text, bool& ok) {
  ok = true;
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    ok = false;
    return std::wstring();
  }
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Encode(UINT codePage, const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  // A failed conversion yields an empty string, which cannot be told apart from empty input.
  if (n <= 0) return std::string();
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  return bytes;
}

}  // namespace

std::wstring ToWide(const std::string& text) {
  bool ok = false;
  // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail instead of yielding replacement characters, so
  // such bytes fall back to the ANSI code page.
  std::wstring wide = Decode(CP_UTF8, MB_ERR_INVALID_CHARS, text, ok);
  if (ok) return wide;
  return Decode(CP_ACP, 0, text, ok);
}

std::string PathFromWide(const std::wstring& text) { return Encode(CP_UTF8, text); }

std::wstring PathToWide(const std::string& path) { return plat::WidePath(path); }

std::string BytesFromWide(const std::wstring& text) {
  std::string bytes;
  for (const wchar_t c : text) bytes.push_back(c < 256 ? static_cast<char>(c) : '?');
  return bytes;
}

std::string Utf8FromWide(const std::wstring& text) { return Encode(CP_UTF8, text); }

std::wstring WindowText(HWND control) {
  const int n = GetWindowTextLengthW(control);
  if (n <= 0) return std::wstring();
  std::vector<wchar_t> buffer(static_cast<size_t>(n) + 1);
  const int got = GetWindowTextW(control, buffer.data(), n + 1);
  // The length comes from what GetWindowTextW returned, not from n, so a text that shrank between
  // the two calls is not padded with nulls.
  return std::wstring(buffer.data(), static_cast<size_t>(got > 0 ? got : 0));
}

void SetDlgItemWide(HWND dialog, int id, const std::wstring& text) { SetDlgItemTextW(dialog, id, text.c_str()); }

std::wstring WithCrLf(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // CR is added only before an LF that lacks one, so "a\nb\r\nc" becomes "a\r\nb\r\nc" and
    // existing CR LF pairs stay single.
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out.push_back(L'\r');
    out.push_back(text[i]);
  }
  return out;
}
