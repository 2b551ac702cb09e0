// Texts across the Win32 boundary: the windows speak UTF-16, the libraries
// bytes. Paths taken from the windows are UTF-8; a path shown is read as the
// platform layer reads it (UTF-8 or the ANSI code page, folder by folder);
// texts of this program are ASCII or UTF-8.
#pragma once

#include <windows.h>

#include <string>

// A text for display: UTF-8 when it is valid UTF-8, otherwise the ANSI code
// page (a path, or a name read in it).
std::wstring ToWide(const std::string& text);
// A path from the windows, as UTF-8.
std::string PathFromWide(const std::wstring& text);
// A path for the wide-character functions (plat::WidePath).
std::wstring PathToWide(const std::string& path);
// A text that ends up inside the single-byte output files (the delimiter):
// Latin-1, '?' for a character beyond it.
std::string BytesFromWide(const std::wstring& text);
// UTF-8 of a wide text.
std::string Utf8FromWide(const std::wstring& text);

// The text of a control, and setting it.
std::wstring WindowText(HWND control);
inline std::wstring DlgItemText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }
void SetDlgItemWide(HWND dialog, int id, const std::wstring& text);
// Line ends as an edit control shows them (CR LF).
std::wstring WithCrLf(const std::wstring& text);
