// The platform layer on POSIX systems (Linux): files, folders, clock, locale
// and process facts.
#include "common/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <nettle/sha2.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "common/errors.h"
#include "common/genutils.h"
#include "common/outputhandle.h"
#include "common/userdirs.h"

namespace plat {

namespace {

char LowerAZ(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAZ(a[i]) != LowerAZ(b[i])) return false;
  }
  return true;
}

int FileDescriptor(intptr_t handle) { return static_cast<int>(handle); }

// The folder to list for a path's last component: "." when the path has no
// folder part, "/" for an entry of the root.
void SplitLast(const std::string& path, std::string& folderPart, std::string& name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folderPart.clear();
    name = path;
  } else {
    folderPart = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
}

std::string FolderToOpen(const std::string& folderPart) {
  if (folderPart.empty()) return ".";
  if (folderPart == "/") return "/";
  return folderPart.substr(0, folderPart.size() - 1);
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

DateTime FromTime(time_t t) {
  struct tm lt;
  std::memset(&lt, 0, sizeof lt);
  localtime_r(&t, &lt);
  DateTime dt;
  dt.Year = lt.tm_year + 1900;
  dt.Month = lt.tm_mon + 1;
  dt.Day = lt.tm_mday;
  dt.Hour = lt.tm_hour;
  dt.Minute = lt.tm_min;
  dt.Second = lt.tm_sec;
  return dt;
}

// ---- Locale -------------------------------------------------------------

// The order of the date fields ('D', 'M', 'Y') and the separator of an
// strftime date format; false when the format is not a plain numeric date.
bool ParseDateFormat(const std::string& format, char order[3], char& separator) {
  // Composite conversions are spelled out first.
  std::string f;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      char c = format[i + 1];
      if (c == 'D') {
        f += "%m/%d/%y";
      } else if (c == 'F') {
        f += "%Y-%m-%d";
      } else {
        f += format.substr(i, 2);
      }
      ++i;
    } else {
      f += format[i];
    }
  }
  std::string fields;
  std::string between;  // literal text between the first and the second field
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '%') {
      ++i;
      while (i < f.size() && std::strchr("_-0^#", f[i]) != nullptr) ++i;  // flags
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;              // width
      if (i < f.size() && (f[i] == 'E' || f[i] == 'O')) ++i;               // modifiers
      if (i >= f.size()) return false;
      char field = 0;
      switch (f[i]) {
        case 'd':
        case 'e':
          field = 'D';
          break;
        case 'm':
          field = 'M';
          break;
        case 'y':
        case 'Y':
          field = 'Y';
          break;
        case '%':
          c = '%';
          break;
        default:
          return false;
      }
      if (field != 0) {
        if (fields.find(field) != std::string::npos) return false;
        fields += field;
        continue;
      }
    }
    if (fields.size() == 1) between += c;
  }
  if (fields.size() != 3) return false;
  char sep = 0;
  for (char c : between) {
    if (c != ' ') {
      sep = c;
      break;
    }
  }
  if (sep == 0 && !between.empty()) sep = ' ';
  if (sep == 0) return false;
  if (static_cast<unsigned char>(sep) < 0x20 || static_cast<unsigned char>(sep) > 0x7E) return false;
  if ((sep >= '0' && sep <= '9') || (sep >= 'A' && sep <= 'Z') || (sep >= 'a' && sep <= 'z')) return false;
  std::memcpy(order, fields.data(), 3);
  separator = sep;
  return true;
}

std::string FormatWithLayout(const char order[3], char separator, int year, int month, int day) {
  std::string out;
  for (int i = 0; i < 3; ++i) {
    char buf[16];
    switch (order[i]) {
      case 'D':
        std::snprintf(buf, sizeof buf, "%02d", day);
        break;
      case 'M':
        std::snprintf(buf, sizeof buf, "%02d", month);
        break;
      default:
        std::snprintf(buf, sizeof buf, "%04d", year);
        break;
    }
    if (i > 0) out += separator;
    out += buf;
  }
  return out;
}

struct LocaleFacts {
  bool Loaded = false;
  char Order[3] = {'M', 'D', 'Y'};
  char DateSep = '/';
  char TimeSep = ':';
};

LocaleFacts& Facts() {
  static LocaleFacts facts;
  return facts;
}

// The user's LC_TIME settings, read into a locale object of their own so that
// the process's locale stays as it is.
void LoadLocale() {
  LocaleFacts facts;
  facts.Loaded = true;
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) {
    std::string dateFormat = nl_langinfo_l(D_FMT, loc);
    std::string timeFormat = nl_langinfo_l(T_FMT, loc);
    freelocale(loc);
    char order[3];
    char sep = 0;
    if (ParseDateFormat(dateFormat, order, sep)) {
      std::memcpy(facts.Order, order, 3);
      facts.DateSep = sep;
    }
    char tsep = TimeSeparatorOf(timeFormat);
    if (tsep != 0) facts.TimeSep = tsep;
  }
  Facts() = facts;
}

const LocaleFacts& CurrentFacts() {
  if (!Facts().Loaded) LoadLocale();
  return Facts();
}

}  // namespace

// ---- ReadOnlyFile -------------------------------------------------------

ReadOnlyFile::ReadOnlyFile(const std::string& path) : path_(path) {
  // O_NONBLOCK keeps a FIFO in place of a data file from blocking the open.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  int fd = open(path.c_str(), flags);
  int err = errno;
  if (fd < 0 && err == ENOENT) {
    std::string resolved = ResolveCase(path);
    if (resolved != path) {
      fd = open(resolved.c_str(), flags);
      err = errno;
    }
  }
  if (fd < 0) RaiseIOError(err, path_, "Cannot open file");
  struct stat st;
  if (fstat(fd, &st) != 0) {
    err = errno;
    close(fd);
    RaiseIOError(err, path_, "Cannot open file");
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    RaiseIOError(EISDIR, path_, "Cannot open file");
  }
  // A FIFO, a device or a socket in place of a file is never read: a read of
  // it could wait for ever, or never end.
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    RaiseIOError(EINVAL, path_, "Cannot open a file that is not a regular file");
  }
  handle_ = fd;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ >= 0) close(FileDescriptor(handle_));
}

int64_t ReadOnlyFile::Size() const {
  struct stat st;
  if (fstat(FileDescriptor(handle_), &st) != 0) RaiseIOError(errno, path_, "Cannot read the size of file");
  return static_cast<int64_t>(st.st_size);
}

size_t ReadOnlyFile::ReadAt(int64_t offset, void* buffer, size_t count) const {
  if (offset < 0) RaiseIOError(EINVAL, path_, "Cannot read file");
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(FileDescriptor(handle_), out + done, count - done,
                      static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseIOError(errno, path_, "Cannot read file");
    }
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
  }
  return done;
}

// ---- Output handles (the buffer of OutputFile is in outputfile.cpp) -------

namespace {

// True when users other than the owner may create entries in the folder of `path`.
bool InSharedFolder(const std::string& path) {
  std::string folder, name;
  SplitLast(path, folder, name);
  struct stat st;
  if (stat(FolderToOpen(folder).c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A write beyond the file-size limit (RLIMIT_FSIZE) fails with EFBIG, as a
// full disk fails with ENOSPC, instead of ending the process by SIGXFSZ.
void IgnoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGXFSZ, SIG_IGN); });
}

}  // namespace

namespace detail {

const int kBadHandleCode = EBADF;

}  // namespace detail

void CheckReplaceable(const std::string& path, bool) {
  const bool shared = InSharedFolder(path);
  // Opened without O_CREAT or O_TRUNC, only to learn whether it could be emptied.
  const int older = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (older < 0) {
    const int code = errno;
    if (code == ELOOP && shared) throw EOutputRefused(path + " is a symbolic link in a folder that others can write");
    // A link in a folder of our own is replaced by the new file, never followed.
    if (code != ENOENT && code != ELOOP) RaiseIOError(code, path, "Cannot create file");
    return;
  }
  struct stat st;
  const bool known = fstat(older, &st) == 0;
  const int code = errno;
  close(older);
  if (!known) RaiseIOError(code, path, "Cannot create file");
  if (shared && (!S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
    throw EOutputRefused(path + (S_ISREG(st.st_mode) ? " belongs to another user" : " is not a plain file") +
                         " in a folder that others can write");
  }
}

namespace detail {

intptr_t CreateTemporaryOutput(const std::string& path, bool, std::string& temporary) {
  IgnoreFileSizeSignal();
  // The new file gets the permissions of an older file of ours that it replaces.
  mode_t keepMode = 0;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) keepMode = st.st_mode & 0777;
  for (int attempt = 0;; ++attempt) {
    temporary = TemporaryNameFor(path, static_cast<unsigned long>(getpid()), RandomForName());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (keepMode != 0) fchmod(fd, keepMode);
      return fd;
    }
    const int code = errno;
    if (code != EEXIST || attempt >= 100) {
      temporary.clear();
      RaiseIOError(code, path, "Cannot create file");
    }
  }
}

int RenameOutput(const std::string& from, const std::string& to, bool) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveOutput(const std::string& path, bool) { return unlink(path.c_str()) == 0 ? 0 : errno; }

intptr_t CreateOutput(const std::string& path, bool) {
  IgnoreFileSizeSignal();
  if (!InSharedFolder(path)) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) RaiseIOError(errno, path, "Cannot create file");
    return fd;
  }
  // Anyone may have planted an entry of this name: never through a link, and
  // never another user's file; emptied only once it is known to be ours.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ELOOP) throw EOutputRefused(path + " is a symbolic link in a folder that others can write");
  if (fd < 0) RaiseIOError(errno, path, "Cannot create file");
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int code = errno;
    close(fd);
    RaiseIOError(code, path, "Cannot create file");
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    throw EOutputRefused(path + (S_ISREG(st.st_mode) ? " belongs to another user" : " is not a plain file") +
                         " in a folder that others can write");
  }
  if (ftruncate(fd, 0) != 0) {
    const int code = errno;
    close(fd);
    RaiseIOError(code, path, "Cannot create file");
  }
  return fd;
}

void WriteOutput(intptr_t handle, const char* data, size_t count, const std::string& path) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(FileDescriptor(handle), data + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseIOError(errno, path, "Cannot write file");
    }
    done += static_cast<size_t>(n);
  }
}

int CloseOutput(intptr_t handle) {
  if (close(FileDescriptor(handle)) != 0 && errno != EINTR) return errno;
  return 0;
}

void RemoveTemporaryNow(const char* path) noexcept { unlink(path); }

namespace {

// SIGINT or SIGTERM: the temporary outputs go, then the signal takes its
// default course, so the process ends by it as it always did. (The default is
// set here, not only by SA_RESETHAND: a program may have put this handler
// back with signal(), which resets nothing.)
void RemoveTemporariesAndEnd(int signalNumber) {
  const int saved = errno;
  RemoveRememberedTemporaries();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signalNumber, &fallback, nullptr);
  raise(signalNumber);  // delivered once the handler returns
  errno = saved;
}

std::atomic<bool> endingSignalsWatched{false};
std::mutex endingSignalsLock;

}  // namespace

void WatchEndingSignals() {
  if (endingSignalsWatched.load(std::memory_order_acquire)) return;
  const std::lock_guard<std::mutex> hold(endingSignalsLock);
  if (endingSignalsWatched.load(std::memory_order_relaxed)) return;
  // Only a signal left at its default: one the program handles itself (the
  // rescue stops between databases) or ignores (nohup) stays as it is. A
  // program that sets a handler later replaces this one.
  bool all = true;
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    struct sigaction current;
    if (sigaction(signalNumber, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == RemoveTemporariesAndEnd) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
      if (current.sa_handler != SIG_IGN) all = false;  // asked again at the next temporary output
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signalNumber, &action, nullptr);
  }
  if (all) endingSignalsWatched.store(true, std::memory_order_release);
}

}  // namespace detail

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

int UsableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

bool ProcessRunning(unsigned long processId) {
  const pid_t pid = static_cast<pid_t>(processId);
  if (pid <= 0 || static_cast<unsigned long>(pid) != processId) return true;
  return kill(pid, 0) == 0 || errno != ESRCH;
}

int RemoveLeftoverTemporaries(const std::string& folder) {
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  int removed = 0;
  for (const std::string& name : ListFolder(folder, "*")) {
    unsigned long owner = 0;
    if (!IsTemporaryName(name, owner) || owner == ProcessId() || ProcessRunning(owner)) continue;
    struct stat st;
    const std::string path = base + name;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

// ---- Folders --------------------------------------------------------------

bool GetFileIdentity(const std::string& path, FileIdentity& identity) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  identity.Volume = static_cast<uint64_t>(st.st_dev);
  identity.Index = static_cast<uint64_t>(st.st_ino);
  return true;
}

std::string ResolveCase(const std::string& path) {
  if (path.empty() || EntryExists(path)) return path;
  std::string folderPart, name;
  SplitLast(path, folderPart, name);
  if (name.empty()) return path;
  DIR* dir = opendir(FolderToOpen(folderPart).c_str());
  if (dir == nullptr) return path;
  std::string found;
  while (struct dirent* e = readdir(dir)) {
    std::string entry = e->d_name;
    if (EqualIgnoringCase(entry, name)) {
      found = entry;
      break;
    }
  }
  closedir(dir);
  return found.empty() ? path : folderPart + found;
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* e = readdir(dir)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (MatchesPattern(entry, pattern)) names.push_back(entry);
  }
  closedir(dir);
  return names;
}

bool ReadFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::string& error) {
  entries.clear();
  const std::string base = folder.empty() ? std::string("./") : AddBackslash(folder);
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  errno = 0;
  while (struct dirent* e = readdir(dir)) {
    FolderEntry entry;
    entry.Name = e->d_name;
    if (entry.Name == "." || entry.Name == "..") continue;
    struct stat st;
    if (lstat((base + entry.Name).c_str(), &st) == 0) {
      entry.Link = S_ISLNK(st.st_mode);
      entry.Folder = S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(entry));
    errno = 0;
  }
  const int code = errno;
  closedir(dir);
  if (code != 0) {
    error = std::strerror(code);
    return false;
  }
  return true;
}

namespace {

std::string HexDigest(const uint8_t* digest, size_t count) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < count; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(path); }

std::string Utf8FileName(const std::string& path) { return path; }

std::string Sha256Hex(const void* data, size_t count) {
  struct sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, count, static_cast<const uint8_t*>(data));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  return HexDigest(digest, sizeof digest);
}

bool Sha256File(const std::string& path, std::string& digest, int64_t& bytes, std::string& error,
                bool /*utf8Path*/) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "it is not a regular file";
    close(fd);
    return false;
  }
  struct sha256_ctx ctx;
  sha256_init(&ctx);
  // Read a megabyte at a time, or the whole of a smaller file (and the end
  // after it) at once; the buffer is not cleared first, it is only read into.
  const size_t room = static_cast<size_t>(std::min<int64_t>(int64_t{1} << 20, std::max<int64_t>(0, st.st_size) + 1));
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[room]);
  bytes = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer.get(), room);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    sha256_update(&ctx, static_cast<size_t>(got), buffer.get());
    bytes += got;
  }
  close(fd);
  uint8_t raw[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof raw, raw);
  digest = HexDigest(raw, sizeof raw);
  return true;
}

std::string GetCurrentFolder() {
  std::vector<char> buf(PATH_MAX);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

bool SetCurrentFolder(const std::string& folder) { return !folder.empty() && chdir(folder.c_str()) == 0; }

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ForceFolders(const std::string& folder) {
  if (folder.empty()) return false;
  // Every prefix that ends before a '/', then the whole text.
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    if (folder[i - 1] == '/') continue;  // repeated or final separator
    std::string part = folder.substr(0, i);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return IsFolder(folder);
}

// ---- Clock ----------------------------------------------------------------

DateTime Now() { return FromTime(time(nullptr)); }

DateTime UtcNow() {
  const time_t t = time(nullptr);
  struct tm ut;
  std::memset(&ut, 0, sizeof ut);
  gmtime_r(&t, &ut);
  DateTime dt;
  dt.Year = ut.tm_year + 1900;
  dt.Month = ut.tm_mon + 1;
  dt.Day = ut.tm_mday;
  dt.Hour = ut.tm_hour;
  dt.Minute = ut.tm_min;
  dt.Second = ut.tm_sec;
  return dt;
}

bool LastWriteTime(const std::string& path, DateTime& out) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  out = FromTime(st.st_mtime);
  return true;
}

// ---- Locale ---------------------------------------------------------------

char DateSeparator() { return CurrentFacts().DateSep; }

char TimeSeparator() { return CurrentFacts().TimeSep; }

std::string FormatShortDate(int year, int month, int day) {
  const LocaleFacts& f = CurrentFacts();
  return FormatWithLayout(f.Order, f.DateSep, year, month, day);
}

void ReloadLocale() { LoadLocale(); }

std::string FormatDateAs(const std::string& dateFormat, int year, int month, int day) {
  char order[3];
  char sep = 0;
  if (!ParseDateFormat(dateFormat, order, sep)) return std::string();
  return FormatWithLayout(order, sep, year, month, day);
}

char TimeSeparatorOf(const std::string& timeFormat) {
  bool afterField = false;
  for (size_t i = 0; i < timeFormat.size(); ++i) {
    char c = timeFormat[i];
    if (c == '%' && i + 1 < timeFormat.size()) {
      char k = timeFormat[i + 1];
      if (k == 'T' || k == 'R' || k == 'r') return ':';
      ++i;
      if (k != '%') {
        afterField = true;
        continue;
      }
    }
    if (!afterField || c == ' ') continue;
    bool punct = c > 0x20 && c < 0x7F && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    return punct ? c : 0;
  }
  return 0;
}

// ---- Process --------------------------------------------------------------

std::string ProgramFile() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    if (buf.size() > (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    std::string arg = argv[i];
    if (!line.empty()) line += ' ';
    if (arg.find(' ') != std::string::npos) {
      line += '"' + arg + '"';
    } else {
      line += arg;
    }
  }
  return line;
}

std::string GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v == nullptr ? std::string() : std::string(v);
}

std::string ComputerName() {
  char buf[256];
  if (gethostname(buf, sizeof buf) != 0) return std::string();
  buf[sizeof buf - 1] = '\0';
  std::string name = buf;
  if (name.size() > 15) name.resize(15);
  return name;
}

std::string NullDevice() { return "/dev/null"; }

bool StdinIsInteractive() { return isatty(0) == 1; }

bool OutputIsTerminal(bool errorStream) { return isatty(errorStream ? 2 : 1) == 1; }

void ShowErrorMessage(const std::string& text, const std::string&) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void WriteConsoleAsShown() {}

bool ForbiddenInFileName(char) { return false; }

// ---- Standard folders -------------------------------------------------------

namespace {

std::string WithoutFinalSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// `folder` without a final '/', created when missing (a failure is ignored).
std::string StandardFolder(const std::string& folder) {
  std::string f = WithoutFinalSlash(folder);
  if (!f.empty()) ForceFolders(f);
  return f;
}

// $HOME (or the user's home folder from the password database when HOME is
// not set, as under some schedulers) + rest; the empty text when neither is known.
std::string UnderHome(const char* rest) {
  std::string home = GetEnv("HOME");
  if (home.empty()) {
    if (const struct passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
  }
  if (home.empty()) return std::string();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + rest;
}

// $XDG_CONFIG_HOME, else ~/.config; not created.
std::string UserConfigFolder() {
  std::string xdg = GetEnv("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return WithoutFinalSlash(xdg);
  return UnderHome("/.config");
}

}  // namespace

#ifndef VELDRUNE_SYSCONFDIR
#define VELDRUNE_SYSCONFDIR "/etc"
#endif
#ifndef VELDRUNE_LOCALSTATEDIR
#define VELDRUNE_LOCALSTATEDIR "/var"
#endif

// Not created: the package owns the program's folder in it.
std::string CommonAppDataFolder() { return VELDRUNE_LOCALSTATEDIR "/lib"; }

std::string UserAppDataFolder() {
  std::string xdg = GetEnv("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return StandardFolder(xdg);
  return StandardFolder(UnderHome("/.local/share"));
}

// $XDG_DOCUMENTS_DIR when it is set, else the XDG_DOCUMENTS_DIR line of the
// user's user-dirs.dirs, else ~/Documents. Not created: a missing documents
// folder is the user's choice.
std::string DocumentsFolder() {
  std::string xdg = GetEnv("XDG_DOCUMENTS_DIR");
  if (!xdg.empty() && xdg.front() == '/') return WithoutFinalSlash(xdg);
  const std::string home = UnderHome("");
  const std::string config = UserConfigFolder();
  if (!config.empty()) {
    std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string named = DocumentsDirFrom(text, home);
    if (!named.empty()) return named;
  }
  return WithoutFinalSlash(UnderHome("/Documents"));
}

bool InstallMakesCommonFolder() { return true; }

std::vector<std::string> SettingsFolders() {
  std::vector<std::string> folders;
  std::string config = UserConfigFolder();
  if (!config.empty()) folders.push_back(config);
  folders.push_back(VELDRUNE_SYSCONFDIR);
  return folders;
}

std::string FindSpreadsheetProgram() {
  static const char* const kPrograms[] = {"localc", "libreoffice", "soffice", "gnumeric"};
  std::string pathVar = GetEnv("PATH");
  for (const char* program : kPrograms) {
    size_t start = 0;
    while (start <= pathVar.size()) {
      size_t end = pathVar.find(':', start);
      if (end == std::string::npos) end = pathVar.size();
      std::string dir = pathVar.substr(start, end - start);
      start = end + 1;
      if (dir.empty()) continue;  // an empty entry would mean the current folder: not searched
      std::string candidate = AddBackslash(dir) + program;
      if (FileExists(candidate) && access(candidate.c_str(), X_OK) == 0) {
        std::string name = program;
        if (name == "libreoffice" || name == "soffice") candidate += " --calc";
        return candidate;
      }
    }
  }
  return std::string();
}

// ---- Code pages -----------------------------------------------------------

namespace {

// An iconv descriptor from "CP<n>" to UTF-32 in this machine's byte order.
class CodePageIconv {
 public:
  explicit CodePageIconv(int codePage) {
    const std::string from = "CP" + std::to_string(codePage);
    cd_ = iconv_open("UTF-32LE", from.c_str());
  }
  ~CodePageIconv() {
    if (Valid()) iconv_close(cd_);
  }
  CodePageIconv(const CodePageIconv&) = delete;
  CodePageIconv& operator=(const CodePageIconv&) = delete;
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

bool HasCodePage(int codePage) { return CodePageIconv(codePage).Valid(); }

void PrefaultMemory(void* data, size_t count) {
#ifdef __linux__
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it, which is harmless
#endif
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + count) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)count;
#endif
}

bool CodePageCharacter(int codePage, uint8_t byte, char32_t& c) {
  CodePageIconv conv(codePage);
  if (!conv.Valid()) return false;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[16] = {};
  char* inPtr = in;
  size_t inLeft = 1;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  if (iconv(conv.Get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
  // Some converters (1255, 1258) hold a letter back in case an accent follows:
  // the byte is converted alone, so what is held back is flushed now.
  if (iconv(conv.Get(), nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
  if (sizeof out - outLeft != 4) return false;  // one byte gives one character, or it is not taken
  c = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24);
  return true;
}

}  // namespace plat
