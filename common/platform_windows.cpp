// The platform layer on Windows: Win32 file, folder, locale, shell and registry
// services. Files and folders go through the wide-character ("W") entry
// points, every path read by WidePath; names read from folders come back as
// UTF-8. Locale and registry texts stay in the ANSI code page.
#include "common/platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <limits>
#include <memory>

#include "common/errors.h"
#include "common/outputhandle.h"

namespace plat {

namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t FromHandle(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

int LastError() { return static_cast<int>(::GetLastError()); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The largest single ReadFile / WriteFile request.
constexpr size_t kMaxTransfer = 1u << 30;

// `count` bytes at `data` in code page `page` (MB_ERR_INVALID_CHARS with
// UTF-8: false when they are not valid UTF-8).
bool Widen(const char* data, size_t count, UINT page, std::wstring& out) {
  out.clear();
  if (count == 0) return true;
  const DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
  const int n = ::MultiByteToWideChar(page, flags, data, static_cast<int>(count), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  ::MultiByteToWideChar(page, flags, data, static_cast<int>(count), out.data(), n);
  return true;
}

// `wide` in code page `page`; false when a character has no place in it.
bool Narrow(const std::wstring& wide, UINT page, std::string& out) {
  BOOL lost = FALSE;
  const int n = ::WideCharToMultiByte(page, page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(),
                                      static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      page == CP_UTF8 ? nullptr : &lost);
  out.assign(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(page, page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          out.data(), n, nullptr, page == CP_UTF8 ? nullptr : &lost);
  return !lost && (n > 0 || wide.empty());
}

// A path or text the system gave: in the ANSI code page when every character
// has a place there (the bytes the ANSI functions gave), otherwise UTF-8.
std::string FromSystem(const std::wstring& wide) {
  std::string text;
  if (Narrow(wide, CP_ACP, text)) return text;
  Narrow(wide, CP_UTF8, text);
  return text;
}

}  // namespace

std::wstring WidePath(const std::string& path) {
  std::wstring wide;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const char* part = path.data() + start;
    const size_t count = end - start;
    const bool high = std::any_of(part, part + count, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    std::wstring piece;
    if (!high || !Widen(part, count, CP_UTF8, piece)) Widen(part, count, CP_ACP, piece);
    wide += piece;
    if (end == path.size()) break;
    wide += static_cast<wchar_t>(path[end]);
    start = end + 1;
  }
  return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
  std::string out;
  Narrow(text, CP_UTF8, out);
  return out;
}

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(WidePath(path)); }

std::string Utf8FileName(const std::string& path) { return Utf8FromWide(WidePath(path)); }

// ---------------------------------------------------------------------------
// ReadOnlyFile

ReadOnlyFile::ReadOnlyFile(const std::string& path) : path_(path) {
  // Other processes may go on reading and writing the file (a running DataEase
  // keeps its files open); we never lock them out and never create the file.
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) RaiseIOError(LastError(), path_, "Cannot open file");
  // A pipe, a console or a device in place of a file is never read: a read of
  // it could wait for ever, or never end.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    RaiseIOError(ERROR_INVALID_PARAMETER, path_, "Cannot open a file that is not a regular file");
  }
  handle_ = FromHandle(h);
}

ReadOnlyFile::~ReadOnlyFile() {
  if (AsHandle(handle_) != INVALID_HANDLE_VALUE) ::CloseHandle(AsHandle(handle_));
}

int64_t ReadOnlyFile::Size() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(AsHandle(handle_), &size)) RaiseIOError(LastError(), path_, "Cannot read the size of file");
  return static_cast<int64_t>(size.QuadPart);
}

size_t ReadOnlyFile::ReadAt(int64_t offset, void* buffer, size_t count) const {
  if (offset < 0) RaiseIOError(ERROR_NEGATIVE_SEEK, path_, "Cannot read file");
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const uint64_t at = static_cast<uint64_t>(offset) + done;
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
    DWORD got = 0;
    if (!::ReadFile(AsHandle(handle_), out + done, want, &got, &ov)) {
      const int code = LastError();
      if (code == ERROR_HANDLE_EOF) break;  // the offset lies at or past the end
      RaiseIOError(code, path_, "Cannot read file");
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// ---------------------------------------------------------------------------
// Output handles (the buffer of OutputFile is in outputfile.cpp)

namespace detail {

const int kBadHandleCode = ERROR_INVALID_HANDLE;

}  // namespace detail

void CheckReplaceable(const std::string& path, bool /*utf8Path*/) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) throw EOutputRefused(path + " is a symbolic link");
  // A folder, a read-only file or one that another program holds is refused
  // now, as when it would be emptied in its place, not after the writing.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) RaiseIOError(ERROR_ACCESS_DENIED, path, "Cannot create file");
  HANDLE older = ::CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (older == INVALID_HANDLE_VALUE) {
    const int code = LastError();
    if (code != ERROR_FILE_NOT_FOUND) RaiseIOError(code, path, "Cannot create file");
    return;
  }
  ::CloseHandle(older);
}

namespace detail {

intptr_t CreateTemporaryOutput(const std::string& path, bool /*utf8Path*/, std::string& temporary) {
  for (int attempt = 0;; ++attempt) {
    temporary = TemporaryNameFor(path, ::GetCurrentProcessId(), RandomForName());
    // CREATE_NEW: never an entry that exists, a link among them. FILE_SHARE_DELETE:
    // the console's Ctrl+C handler may remove it while it is still open.
    HANDLE h = ::CreateFileW(WidePath(temporary).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return FromHandle(h);
    const int code = LastError();
    if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt >= 100) {
      temporary.clear();
      RaiseIOError(code, path, "Cannot create file");
    }
  }
}

int RenameOutput(const std::string& from, const std::string& to, bool /*utf8Path*/) {
  const bool moved = ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  return moved ? 0 : LastError();
}

int RemoveOutput(const std::string& path, bool /*utf8Path*/) {
  return ::DeleteFileW(WidePath(path).c_str()) ? 0 : LastError();
}

intptr_t CreateOutput(const std::string& path, bool /*utf8Path*/) {
  // Which folders others can write is a matter of access lists here: an output
  // name that is a symbolic link (a reparse point) is never followed anywhere.
  const std::wstring wide = WidePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    throw EOutputRefused(path + " is a symbolic link");
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) RaiseIOError(LastError(), path, "Cannot create file");
  return FromHandle(h);
}

void WriteOutput(intptr_t handle, const char* data, size_t count, const std::string& path) {
  size_t done = 0;
  while (done < count) {
    const DWORD want = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
    DWORD put = 0;
    if (!::WriteFile(AsHandle(handle), data + done, want, &put, nullptr)) {
      RaiseIOError(LastError(), path, "Cannot write file");
    }
    if (put == 0) RaiseIOError(ERROR_WRITE_FAULT, path, "Cannot write file");
    done += put;
  }
}

int CloseOutput(intptr_t handle) { return ::CloseHandle(AsHandle(handle)) ? 0 : LastError(); }

// Called on the handler's own thread, not in a signal: converting the name is allowed.
void RemoveTemporaryNow(const char* path) noexcept {
  try {
    // A file still open is removed when its last handle closes, as the process ends.
    ::DeleteFileW(WidePath(path).c_str());
  } catch (...) {
  }
}

namespace {

// Ctrl+C, Ctrl+Break, the console window closed, the user logging off or the
// machine shutting down: the temporary outputs go, then the next handler (in
// the end the system's, which ends the process) takes the event as before.
BOOL WINAPI RemoveTemporariesOnEnd(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RemoveRememberedTemporaries();
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

void WatchEndingSignals() {
  static const bool watched = ::SetConsoleCtrlHandler(RemoveTemporariesOnEnd, TRUE) != 0;
  (void)watched;
}

}  // namespace detail

unsigned long ProcessId() { return ::GetCurrentProcessId(); }

int UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

bool ProcessRunning(unsigned long processId) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;  // denied: someone else's, running
  DWORD code = 0;
  const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return !ended;
}

int RemoveLeftoverTemporaries(const std::string& folder) {
  const std::string base =
      folder.empty() || IsSeparator(folder.back()) || folder.back() == ':' ? folder : folder + "\\";
  int removed = 0;
  for (const std::string& name : ListFolder(folder, "*")) {
    unsigned long owner = 0;
    if (!IsTemporaryName(name, owner) || owner == ProcessId() || ProcessRunning(owner)) continue;
    const std::string path = base + name;
    const std::wstring wide = WidePath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) != 0)
      continue;
    if (::DeleteFileW(wide.c_str())) ++removed;
  }
  return removed;
}

// ---------------------------------------------------------------------------
// Folders and names

bool GetFileIdentity(const std::string& path, FileIdentity& identity) {
  if (path.empty()) return false;
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  if (!ok) return false;
  identity.Volume = info.dwVolumeSerialNumber;
  identity.Index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

std::string ResolveCase(const std::string& path) {
  // Windows file names ignore letter case already.
  return path;
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern) {
  // List everything and match ourselves: the system's own wildcards also match
  // the short 8.3 aliases and treat '?' and a final ".*" loosely.
  std::string search = folder;
  if (!search.empty() && !IsSeparator(search.back()) && search.back() != ':') search += '\\';
  search += '*';
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE h = ::FindFirstFileW(WidePath(search).c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring wide = data.cFileName;
    if (wide == L"." || wide == L"..") continue;
    const std::string name = Utf8FromWide(wide);
    if (MatchesPattern(name, pattern)) names.push_back(name);
  } while (::FindNextFileW(h, &data));
  ::FindClose(h);
  return names;
}

namespace {

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n > 0 && text != nullptr) {
    const int m = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    message.resize(static_cast<size_t>(m > 0 ? m : 0));
    if (m > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), message.data(), m, nullptr, nullptr);
  }
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? "system error " + std::to_string(code) : message;
}

std::string HexDigest(const uint8_t* digest, size_t count) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < count; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// SHA-256 through the system's cryptography (BCrypt).
class TSha256 {
 public:
  TSha256() {
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      algorithm_ = nullptr;
      return;
    }
    if (!BCRYPT_SUCCESS(::BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0))) hash_ = nullptr;
  }
  ~TSha256() {
    if (hash_ != nullptr) ::BCryptDestroyHash(hash_);
    if (algorithm_ != nullptr) ::BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;
  bool Ready() const { return hash_ != nullptr; }
  bool Update(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
      const ULONG part = static_cast<ULONG>(std::min<size_t>(count, 1u << 30));
      if (!BCRYPT_SUCCESS(::BCryptHashData(hash_, const_cast<PUCHAR>(p), part, 0))) return false;
      p += part;
      count -= part;
    }
    return true;
  }
  bool Finish(std::string& hex) {
    uint8_t digest[32];
    if (!BCRYPT_SUCCESS(::BCryptFinishHash(hash_, digest, sizeof digest, 0))) return false;
    hex = HexDigest(digest, sizeof digest);
    return true;
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

bool ReadFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::string& error) {
  entries.clear();
  std::string search = folder;
  if (!search.empty() && !IsSeparator(search.back()) && search.back() != ':') search += '\\';
  search += '*';
  WIN32_FIND_DATAW data;
  HANDLE h = ::FindFirstFileW(WidePath(search).c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;  // an empty drive root
    error = SystemMessage(code);
    return false;
  }
  do {
    const std::wstring wide = data.cFileName;
    if (wide == L"." || wide == L"..") continue;
    FolderEntry entry;
    entry.Name = Utf8FromWide(wide);
    entry.Link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entry.Folder = !entry.Link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entries.push_back(std::move(entry));
  } while (::FindNextFileW(h, &data));
  const DWORD code = ::GetLastError();
  ::FindClose(h);
  if (code != ERROR_NO_MORE_FILES) {
    error = SystemMessage(code);
    return false;
  }
  return true;
}

std::string Sha256Hex(const void* data, size_t count) {
  TSha256 sha;
  std::string hex;
  if (!sha.Ready() || !sha.Update(data, count) || !sha.Finish(hex)) return std::string();
  return hex;
}

bool Sha256File(const std::string& path, std::string& digest, int64_t& bytes, std::string& error,
                bool /*utf8Path*/) {
  TSha256 sha;
  if (!sha.Ready()) {
    error = "SHA-256 is not available from the system";
    return false;
  }
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = SystemMessage(::GetLastError());
    return false;
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    error = "it is not a regular file";
    ::CloseHandle(h);
    return false;
  }
  // Read a megabyte at a time into a buffer that is not cleared first.
  constexpr DWORD kRoom = 1 << 20;
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kRoom]);
  bytes = 0;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, buffer.get(), kRoom, &got, nullptr)) {
      error = SystemMessage(::GetLastError());
      ::CloseHandle(h);
      return false;
    }
    if (got == 0) break;
    if (!sha.Update(buffer.get(), got)) {
      error = "SHA-256 failed";
      ::CloseHandle(h);
      return false;
    }
    bytes += got;
  }
  ::CloseHandle(h);
  if (!sha.Finish(digest)) {
    error = "SHA-256 failed";
    return false;
  }
  return true;
}

std::string GetCurrentFolder() {
  DWORD need = ::GetCurrentDirectoryW(0, nullptr);
  if (need == 0) return std::string();
  std::wstring buf(need, L'\0');
  DWORD got = ::GetCurrentDirectoryW(need, buf.data());
  if (got == 0 || got >= need) return std::string();
  buf.resize(got);
  return FromSystem(buf);
}

bool SetCurrentFolder(const std::string& folder) {
  return !folder.empty() && ::SetCurrentDirectoryW(WidePath(folder).c_str()) != 0;
}

bool IsFolder(const std::string& path) {
  const DWORD attr = ::GetFileAttributesW(WidePath(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::string& path) {
  const DWORD attr = ::GetFileAttributesW(WidePath(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ForceFolders(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  const size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0) {
    const std::string parent = path.substr(0, cut);
    // A drive ("c:") or a share root cannot be made; creating the leaf decides.
    if (!(parent.size() == 2 && parent[1] == ':')) ForceFolders(parent);
  }
  if (::CreateDirectoryW(WidePath(path).c_str(), nullptr)) return true;
  return ::GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(path);
}

// ---------------------------------------------------------------------------
// Clock

namespace {

DateTime FromSystemTime(const SYSTEMTIME& st) {
  DateTime d;
  d.Year = st.wYear;
  d.Month = st.wMonth;
  d.Day = st.wDay;
  d.Hour = st.wHour;
  d.Minute = st.wMinute;
  d.Second = st.wSecond;
  return d;
}

}  // namespace

DateTime Now() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  return FromSystemTime(st);
}

DateTime UtcNow() {
  SYSTEMTIME st;
  ::GetSystemTime(&st);
  return FromSystemTime(st);
}

bool LastWriteTime(const std::string& path, DateTime& out) {
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME written, local;
  SYSTEMTIME st;
  const bool ok = ::GetFileTime(h, nullptr, nullptr, &written) && ::FileTimeToLocalFileTime(&written, &local) &&
                  ::FileTimeToSystemTime(&local, &st);
  ::CloseHandle(h);
  if (!ok) return false;
  out = FromSystemTime(st);
  return true;
}

// ---------------------------------------------------------------------------
// Locale

// The user's short date pattern applied to a date ("d", "dd", "M", "MM", any
// run of "y" written as the four-digit year; '...' quotes literal text; names
// of days and months ("ddd", "MMM" and longer) come from the system).
// Declared here, not in the header: only the Windows build and its tests use it.
std::string FormatDatePattern(const std::string& pattern, int year, int month, int day);

namespace {

struct LocaleFacts {
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDate = "dd/MM/yyyy";
};

std::string LocaleText(LCTYPE what) {
  const int need = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, what, nullptr, 0);
  if (need <= 0) return std::string();
  std::string buf(static_cast<size_t>(need), '\0');
  const int got = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, what, buf.data(), need);
  if (got <= 0) return std::string();
  buf.resize(static_cast<size_t>(got));
  while (!buf.empty() && buf.back() == '\0') buf.pop_back();
  return buf;
}

LocaleFacts ReadLocale() {
  LocaleFacts f;
  const std::string date = LocaleText(LOCALE_SDATE);
  if (!date.empty()) f.DateSeparator = date[0];
  const std::string time = LocaleText(LOCALE_STIME);
  if (!time.empty()) f.TimeSeparator = time[0];
  const std::string shortDate = LocaleText(LOCALE_SSHORTDATE);
  if (!shortDate.empty()) f.ShortDate = shortDate;
  return f;
}

LocaleFacts& Locale() {
  static LocaleFacts facts = ReadLocale();
  return facts;
}

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// A day or month name through the system's own formatter ("ddd", "MMMM", ...).
std::string SystemDatePart(const std::string& token, int year, int month, int day) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  char buf[128];
  const int got = ::GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, token.c_str(), buf, sizeof buf);
  if (got <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(got - 1));
}

}  // namespace

std::string FormatDatePattern(const std::string& pattern, int year, int month, int day) {
  std::string out;
  char yearText[16];
  std::snprintf(yearText, sizeof yearText, "%04d", year);
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\'') {
      // Quoted literal; '' inside quotes is one quote character.
      ++i;
      while (i < pattern.size()) {
        if (pattern[i] == '\'') {
          if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
            out += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out += pattern[i++];
      }
      continue;
    }
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == 'd') {
      if (run == 1) out += std::to_string(day);
      else if (run == 2) out += TwoDigits(day);
      else out += SystemDatePart(pattern.substr(i, run), year, month, day);
    } else if (c == 'M') {
      if (run == 1) out += std::to_string(month);
      else if (run == 2) out += TwoDigits(month);
      else out += SystemDatePart(pattern.substr(i, run), year, month, day);
    } else if (c == 'y') {
      out += yearText;
    } else if (c == 'g') {
      // The era ("A.D.") is left out.
    } else {
      out.append(run, c);
    }
    i += run;
  }
  return out;
}

char DateSeparator() { return Locale().DateSeparator; }
char TimeSeparator() { return Locale().TimeSeparator; }

std::string FormatShortDate(int year, int month, int day) {
  return FormatDatePattern(Locale().ShortDate, year, month, day);
}

void ReloadLocale() { Locale() = ReadLocale(); }

// ---------------------------------------------------------------------------
// Process facts

std::string ProgramFile() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (got == 0) return std::string();
    if (got < buf.size()) {
      buf.resize(got);
      return FromSystem(buf);
    }
    if (buf.size() >= 32768) return std::string();
    buf.resize(buf.size() * 2);
  }
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::string CommandLine(int /*argc*/, char** /*argv*/) {
  const wchar_t* line = ::GetCommandLineW();
  return line ? FromSystem(line) : std::string();
}

std::string GetEnv(const std::string& name) {
  const DWORD need = ::GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  if (need == 0) return std::string();
  std::string buf(need, '\0');
  const DWORD got = ::GetEnvironmentVariableA(name.c_str(), buf.data(), need);
  if (got == 0 || got >= need) return std::string();
  buf.resize(got);
  return buf;
}

std::string ComputerName() {
  // Room for the 15 characters of a NetBIOS name and the terminating zero.
  char buf[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof buf;
  if (!::GetComputerNameA(buf, &size)) return std::string();
  return std::string(buf, size);
}

std::string NullDevice() { return "nul"; }

bool StdinIsInteractive() {
  // A character device alone is not enough: "nul" is one too. Only a real
  // console answers GetConsoleMode.
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return false;
  if (::GetFileType(in) != FILE_TYPE_CHAR) return false;
  DWORD mode = 0;
  return ::GetConsoleMode(in, &mode) != 0;
}

bool OutputIsTerminal(bool errorStream) {
  HANDLE out = ::GetStdHandle(errorStream ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  if (::GetFileType(out) != FILE_TYPE_CHAR) return false;
  DWORD mode = 0;
  return ::GetConsoleMode(out, &mode) != 0;
}

namespace {

// UTF-8 text as wide characters; bytes that are not UTF-8 in the ANSI code page.
std::wstring WideText(const std::string& text) {
  std::wstring wide;
  if (!Widen(text.data(), text.size(), CP_UTF8, wide)) Widen(text.data(), text.size(), CP_ACP, wide);
  return wide;
}

// The length of the longest start of `bytes` that does not end inside a UTF-8
// sequence (a lead byte whose continuation bytes have not all come yet).
size_t WholeUtf8Length(const std::string& bytes) {
  const size_t n = bytes.size();
  // A sequence is at most 4 bytes: look back over at most 3 continuation bytes.
  for (size_t back = 1; back <= 4 && back <= n; ++back) {
    const unsigned char c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t need = 1;
    if ((c & 0xE0) == 0xC0) need = 2;
    else if ((c & 0xF0) == 0xE0) need = 3;
    else if ((c & 0xF8) == 0xF0) need = 4;
    return need > back ? n - back : n;
  }
  return n;
}

// A stream buffer that writes to a console with WriteConsoleW.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? traits_type::not_eof(c) : c;
    text_.push_back(traits_type::to_char_type(c));
    if (text_.size() >= 4096 || text_.back() == '\n') Write();
    return c;
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    text_.append(data, static_cast<size_t>(count));
    if (text_.size() >= 4096 || text_.find('\n') != std::string::npos) Write();
    return count;
  }
  int sync() override {
    Write();
    return 0;
  }

 private:
  void Write() {
    std::string bytes;
    bytes.swap(text_);
    const std::wstring wide = ConsoleText(pending_, bytes, ::GetConsoleOutputCP());
    size_t at = 0;
    while (at < wide.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - at, 8192));
      if (!::WriteConsoleW(console_, wide.data() + at, chunk, &written, nullptr) || written == 0) return;
      at += written;
    }
  }

  HANDLE console_;
  std::string text_;
  std::string pending_;
};

// The console behind a standard handle, or none when it is a file, a pipe or "nul".
HANDLE ConsoleOf(DWORD standardHandle) {
  HANDLE h = ::GetStdHandle(standardHandle);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || ::GetFileType(h) != FILE_TYPE_CHAR) return nullptr;
  DWORD mode = 0;
  return ::GetConsoleMode(h, &mode) ? h : nullptr;
}

}  // namespace

std::wstring ConsoleText(std::string& pending, const std::string& bytes, unsigned codePage) {
  pending += bytes;
  const size_t whole = WholeUtf8Length(pending);
  std::wstring wide;
  if (!Widen(pending.data(), whole, CP_UTF8, wide)) {
    // Not UTF-8: the bytes as the console would have shown them.
    Widen(pending.data(), pending.size(), codePage, wide);
    pending.clear();
    return wide;
  }
  pending.erase(0, whole);
  return wide;
}

void WriteConsoleAsShown() {
  static bool done = false;
  if (done) return;
  done = true;
  // Never destroyed: the streams flush into them until the very end of the process.
  if (HANDLE out = ConsoleOf(STD_OUTPUT_HANDLE)) {
    std::cout.flush();
    std::cout.rdbuf(new ConsoleBuffer(out));
  }
  if (HANDLE err = ConsoleOf(STD_ERROR_HANDLE)) {
    std::cerr.flush();
    std::cerr.rdbuf(new ConsoleBuffer(err));
  }
}

bool ForbiddenInFileName(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 1 && u < 32) || c == '"' || c == '*' || c == '?' || c == ':' || c == '<' || c == '>' || c == '|';
}

void ShowErrorMessage(const std::string& text, const std::string& detail) {
  if (StdinIsInteractive()) {
    const std::wstring shown = WideText(detail.empty() ? text : text + "\n\n" + detail);
    ::MessageBoxW(nullptr, shown.c_str(), L"Veldrune 2009", MB_OK | MB_ICONERROR);
    return;
  }
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------
// Shell folders and registry

namespace {

std::string ShellFolder(int csidl) {
  wchar_t buf[MAX_PATH + 1] = {};
  // TRUE: the shell creates the folder when it is missing.
  if (!::SHGetSpecialFolderPathW(nullptr, buf, csidl, TRUE)) return std::string();
  return FromSystem(buf);
}

// The default (unnamed) value of HKEY_LOCAL_MACHINE\<key>; false when the key does not open.
bool ReadMachineDefault(const char* key, std::string& value) {
  value.clear();
  HKEY hk = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &hk) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  if (::RegQueryValueExA(hk, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0 && size <= 65536) {
    std::string buf(size, '\0');
    if (::RegQueryValueExA(hk, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) ==
        ERROR_SUCCESS) {
      buf.resize(std::min<size_t>(size, buf.size()));
      // Stored strings may or may not carry their terminating zero.
      const size_t end = buf.find('\0');
      if (end != std::string::npos) buf.resize(end);
      value = buf;
    }
  }
  ::RegCloseKey(hk);
  return true;
}

}  // namespace

// The spreadsheet command from the default values of the Excel and the Calc
// "shell\open\command" keys (an unopened key counts as missing). Declared
// here, not in the header: only the Windows build and its tests use it.
std::string SpreadsheetCommand(bool excelOpened, const std::string& excel, bool calcOpened,
                               const std::string& calc);

std::string CommonAppDataFolder() { return ShellFolder(CSIDL_COMMON_APPDATA); }
std::string UserAppDataFolder() { return ShellFolder(CSIDL_APPDATA); }
std::string DocumentsFolder() { return ShellFolder(CSIDL_PERSONAL); }

bool InstallMakesCommonFolder() { return false; }

// Settings lie beside the program only.
std::vector<std::string> SettingsFolders() { return {}; }

std::string SpreadsheetCommand(bool excelOpened, const std::string& excel, bool calcOpened,
                               const std::string& calc) {
  std::string result;
  if (excelOpened) {
    // Cut after the first ".exe" (this letter case only); no quote is added.
    const size_t at = excel.find(".exe");
    result = at == std::string::npos ? excel : excel.substr(0, at + 4);
  }
  if (result.empty() && calcOpened) {
    // Calc's command is cut after ".exe" and its opening quote closed.
    const size_t at = calc.find(".exe");
    result = at == std::string::npos ? calc : calc.substr(0, at + 4) + "\"";
  }
  return result;
}

std::string FindSpreadsheetProgram() {
  std::string excel, calc;
  const bool excelOpened =
      ReadMachineDefault("software\\classes\\applications\\excel.exe\\shell\\open\\command", excel);
  bool calcOpened = false;
  if (SpreadsheetCommand(excelOpened, excel, false, std::string()).empty()) {
    calcOpened =
        ReadMachineDefault("software\\classes\\applications\\scalc.exe\\shell\\open\\command", calc);
  }
  return SpreadsheetCommand(excelOpened, excel, calcOpened, calc);
}

// ---------------------------------------------------------------------------
// Code pages

bool HasCodePage(int codePage) { return ::IsValidCodePage(static_cast<UINT>(codePage)) != 0; }

bool CodePageCharacter(int codePage, uint8_t byte, char32_t& c) {
  if (!HasCodePage(codePage)) return false;
  const char in[1] = {static_cast<char>(byte)};
  wchar_t out[4] = {};
  const int n = ::MultiByteToWideChar(static_cast<UINT>(codePage), MB_ERR_INVALID_CHARS, in, 1, out, 4);
  if (n != 1) return false;  // undefined, or more than one character
  c = static_cast<char32_t>(out[0]);
  return true;
}

// Windows commits pages as they are touched; nothing to ask for here.
void PrefaultMemory(void*, size_t) {}

}  // namespace plat
