// The narrow layer between the system and the operating system: files, folders,
// clock, locale, process facts. One implementation file per platform
// (platform_posix.cpp, platform_windows.cpp); nothing else includes system headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plat {

// An existing file opened for reading only: never created, never locking
// other processes out (a running DataEase may keep reading and writing it).
// Offsets are 64-bit. Every failure raises EInOutError naming the file.
class ReadOnlyFile {
 public:
  // Opens `path`; on POSIX a name that does not exist as given is looked up
  // ignoring ASCII case in its folder (see ResolveCase).
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Size in bytes, taken at the time of the call.
  int64_t Size() const;
  // Reads up to `count` bytes at `offset`; returns how many were read
  // (fewer only at the end of the file). Raises EInOutError on failure.
  // Several threads may read at once: the offset is given with every read.
  size_t ReadAt(int64_t offset, void* buffer, size_t count) const;
  // The path as given to the constructor.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  intptr_t handle_ = -1;
};

// A text file created (or emptied) for writing, written through a buffer.
// Raises EInOutError (with the system code) when it cannot be created or written.
// In a folder that others can write (such as /tmp/), an existing entry of that
// name is never followed when it is a symbolic link nor emptied when it belongs
// to another user: EOutputRefused is raised instead and nothing changes.
//
// Written WholeOrNothing, the file is created under a temporary name beside
// `path` (TemporaryNameFor), exclusively and never through a link, and an older
// file of the name `path` stays as it was until Commit renames the temporary
// file over it; Discard, or destruction without Commit, removes the temporary
// file. Errors name `path`, never the temporary name.
class OutputFile {
 public:
  enum class Mode { Direct, WholeOrNothing };
  // `utf8Path`: the path's file name is UTF-8 (made by Encoding=UTF-8). Paths
  // are bytes on POSIX, and on Windows WidePath reads such a name as UTF-8
  // anyway, so the flag changes nothing today; it says what the caller made.
  explicit OutputFile(const std::string& path, bool utf8Path = false, Mode mode = Mode::Direct);
  ~OutputFile();  // flushes what it can, never throws
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const char* data, size_t count);
  void Write(const std::string& s) { Write(s.data(), s.size()); }
  // Hands the buffered bytes to the operating system.
  void Flush();
  // Flushes and closes; raises on a failed write. Further calls do nothing.
  // WholeOrNothing: the file stays under its temporary name.
  void Close();
  // WholeOrNothing: closes, and renames the temporary file over Path(). On a
  // failure the temporary file is removed and EInOutError raised. Direct: Close.
  void Commit();
  // WholeOrNothing: closes and removes the temporary file (an older file of
  // the name stays as it was); never raises. Direct: closes quietly.
  void Discard() noexcept;
  // True once a write, a flush, a close or the commit has failed.
  bool Failed() const { return failed_; }
  const std::string& Path() const { return path_; }
  // The name the bytes are written under: Path(), or the temporary name.
  const std::string& WrittenPath() const { return temporary_.empty() ? path_ : temporary_; }

 private:
  void WriteThrough(const char* data, size_t count);
  std::string path_;
  std::string temporary_;  // WholeOrNothing until committed or discarded
  bool utf8Path_ = false;
  bool failed_ = false;
  intptr_t handle_ = -1;
  std::string buffer_;
};

// A temporary output beside the final file `path`: the name of `path`, then
// ".~vd", the process id, "-", eight hexadecimal digits and ".tmp"; SQLite may
// add "-journal" to it. A run killed before it ended may leave one behind.
std::string TemporaryNameFor(const std::string& path, unsigned long processId, uint32_t random);
// Creates an empty file of a new temporary name beside `path` (as
// TemporaryNameFor, this process's id, a random number), exclusively and never
// through a link, with the checks of an OutputFile written WholeOrNothing;
// returns its path. Raises as OutputFile's constructor does.
std::string CreateTemporaryBeside(const std::string& path, bool utf8Path = false);
// Raises what creating `path` Direct would raise for the entry now of that
// name (EOutputRefused for a planted link or another user's file in a folder
// that others can write; EInOutError naming `path` for a folder, a file that
// is not ours to write or that another program holds), without changing it:
// for a file to be written WholeOrNothing and put in place of that entry.
// (A link in a folder of our own is then replaced, not followed.)
void CheckReplaceable(const std::string& path, bool utf8Path = false);
// The process id that the name `name` (no folder) of a temporary output
// carries; false when `name` is not exactly of that form.
bool IsTemporaryName(const std::string& name, unsigned long& processId);
// Removes from `folder` the temporary outputs whose process has ended (never
// one of this process, nor one whose process may still be running, nor an
// entry that is not a plain file of ours); returns how many were removed.
int RemoveLeftoverTemporaries(const std::string& folder);
// Renames `from` over `to`, replacing an existing file of that name in one
// step; raises EInOutError naming `to` ("Cannot replace file").
void ReplaceFile(const std::string& from, const std::string& to, bool utf8Path = false);
// Removes the file `path`; false when it cannot be removed. Never raises.
bool RemoveFile(const std::string& path, bool utf8Path = false);
// This process's id.
unsigned long ProcessId();
// The number of processors this process may run on (its affinity mask, as
// taskset or a batch engine's allocation sets it); at least 1.
int UsableProcessors();
// False only when no process of id `processId` is running (any doubt: true).
bool ProcessRunning(unsigned long processId);

// What makes a file the same file under any of its names: device and inode
// on POSIX, volume serial number and file index on Windows.
struct FileIdentity {
  uint64_t Volume = 0;
  uint64_t Index = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the existing file or folder `path`, following links; false
// when there is none (or it cannot be asked).
bool GetFileIdentity(const std::string& path, FileIdentity& identity);

// `path` when it names an existing entry; otherwise the path with its last
// component replaced by the one entry of its folder whose name equals it
// ignoring ASCII case (the first one listed when several do); otherwise `path`.
std::string ResolveCase(const std::string& path);

// Names (not paths) of the entries of `folder` whose names match `pattern`
// ignoring ASCII case; '?' stands for exactly one character, '*' for any run.
// Hidden entries and sub-folders are included. In the listing's own order.
// A folder that does not exist or cannot be read gives no names. On Windows
// the names are UTF-8.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern);

// Wildcard test used by ListFolder.
bool MatchesPattern(const std::string& name, const std::string& pattern);

// One entry of a folder as ReadFolder gives it.
struct FolderEntry {
  std::string Name;
  bool Folder = false;  // a folder (a link to a folder counts as a link, not a folder)
  bool Link = false;    // a symbolic link or another redirection (Windows: a reparse point)
};
// Every entry of `folder` but "." and "..", in the listing's own order, links
// not followed. False, with the system's reason in `error`, when the folder
// cannot be read. On Windows the names are UTF-8.
bool ReadFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::string& error);

#ifdef _WIN32
// A path for the wide-character file functions, taken component by component
// (split at '\\' and '/', which stay as they are): a component that is valid
// UTF-8 and holds a byte of 128 or more is read as UTF-8, any other as the
// ANSI code page. So a path in the ANSI code page (a script, a stored form
// name) names the file it always named, and a UTF-8 path (the command line,
// the windows, a folder listing) names its file too. Every file function of
// this layer reads paths this way.
std::wstring WidePath(const std::string& path);
// UTF-8 of a wide text.
std::string Utf8FromWide(const std::wstring& text);
#endif
// `path` for the standard library's files and folders (streams,
// std::filesystem): on Windows read as WidePath reads it; elsewhere its bytes.
std::filesystem::path FsPath(const std::string& path);
// `path` for a library that takes UTF-8 file names (SQLite): on Windows the
// UTF-8 of what WidePath reads; elsewhere the bytes as they are.
std::string Utf8FileName(const std::string& path);

// The SHA-256 digest of `count` bytes, as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const void* data, size_t count);
// The SHA-256 digest (as Sha256Hex) and the size of the file `path`, read
// from start to end; false, with the system's reason in `error`, when it
// cannot be read. `utf8Path` as for OutputFile.
bool Sha256File(const std::string& path, std::string& digest, int64_t& bytes, std::string& error,
                bool utf8Path = false);

std::string GetCurrentFolder();
// Makes `folder` current; false when it cannot be entered.
bool SetCurrentFolder(const std::string& folder);
bool IsFolder(const std::string& path);
bool FileExists(const std::string& path);
// Creates `folder` and every missing folder on the way; false on failure.
bool ForceFolders(const std::string& folder);

struct DateTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
// The local date and time now.
DateTime Now();
// The date and time now in UTC.
DateTime UtcNow();
// Last-write time of `path` in local time; false when the file cannot be found.
bool LastWriteTime(const std::string& path, DateTime& out);

// Locale: the user's date and time separators and short date format.
// The locale is taken once from the environment (LC_TIME on POSIX).
char DateSeparator();
char TimeSeparator();
// A date in the user's short date format, the year always with four digits.
std::string FormatShortDate(int year, int month, int day);
// Takes the locale from the environment again (for tests that change LC_ALL).
void ReloadLocale();
#ifndef _WIN32
// The date in the layout of an strftime date format such as "%d.%m.%Y" (the
// order of day, month and year and their separator), day and month with two
// digits, the year always with four; empty when the format is not understood.
std::string FormatDateAs(const std::string& dateFormat, int year, int month, int day);
// The separator of an strftime time format such as "%H:%M:%S"; 0 when none is found.
char TimeSeparatorOf(const std::string& timeFormat);
#endif

// The character that the platform's converter gives for the single byte
// `byte` (128 to 255) of single-byte code page `codePage`, converted alone so
// that it is never composed with a neighbour: iconv on POSIX, the Windows
// conversion functions on Windows. False when the code page leaves the byte
// undefined or the platform has no converter for the code page.
bool CodePageCharacter(int codePage, uint8_t byte, char32_t& c);
// True when the platform can convert code page `codePage`.
bool HasCodePage(int codePage);

// Backs the whole pages inside [data, data + count) with memory now, in one
// call, rather than with a fault at the first touch of each page (costly in
// some virtual machines). Only a hint: does nothing where it is not supported.
void PrefaultMemory(void* data, size_t count);

// Full path of the running program file.
std::string ProgramFile();
// The program's arguments, argv[0] first: on Windows taken from the wide
// command line and given as UTF-8; elsewhere argv as it is.
std::vector<std::string> Arguments(int argc, char** argv);
// The process's complete command line as the operating system gave it (on
// Windows in the ANSI code page when it fits there, otherwise UTF-8).
std::string CommandLine(int argc, char** argv);
// An environment variable, or the empty text when it is not set.
std::string GetEnv(const std::string& name);
// The computer's name, at most 15 characters; empty when unobtainable.
std::string ComputerName();
// The path of the device that discards what is written to it.
std::string NullDevice();
// True when standard input is an interactive terminal.
bool StdinIsInteractive();
// True when standard output (`errorStream` false) or standard error is a terminal.
bool OutputIsTerminal(bool errorStream);
// Shows an error message to the person at the console: a message box on
// Windows when someone is there to answer it, otherwise standard error.
// `detail` (UTF-8), when given, is shown under `text` in the box only: the
// caller writes it to standard error itself.
void ShowErrorMessage(const std::string& text, const std::string& detail = std::string());
// Makes std::cout and std::cerr write text as the console shows it: on Windows,
// to a stream that is a console, UTF-8 goes out as wide characters (and bytes
// that are not UTF-8 in the console's own code page); to a file or a pipe the
// bytes stay as they are. Does nothing elsewhere. Call it once, at start-up.
void WriteConsoleAsShown();
#ifdef _WIN32
// The wide text of the bytes of `pending` and `bytes` up to the last whole
// UTF-8 character; the bytes of an unfinished one stay in `pending` for the
// next call. Text that is not UTF-8 is read in code page `codePage`.
std::wstring ConsoleText(std::string& pending, const std::string& bytes, unsigned codePage);
#endif

// True when the platform does not allow the byte `c` in a file name, beyond
// the folder separators, which the callers handle themselves: on Windows the
// characters " * ? : < > | and the control characters 1 to 31; nothing on POSIX.
bool ForbiddenInFileName(char c);

// Standard folders (without a final separator); empty when the platform
// cannot supply one. On Windows the shell creates a missing one. On POSIX only
// the user data folder ($XDG_DATA_HOME or ~/.local/share, where the console's
// log goes) is created; the documents folder is read from the user's XDG
// settings and the machine-wide folder (<localstatedir>/lib, /var/lib for a
// build for /usr) belongs to the system, so neither is created.
std::string CommonAppDataFolder();
std::string UserAppDataFolder();
std::string DocumentsFolder();
// True when the machine-wide data folder of the program is made by its
// installation (POSIX: the package owns it) rather than at every start (Windows).
bool InstallMakesCommonFolder();
// Folders where a program's settings files are looked for after its own
// folder, most personal first: on POSIX the user's configuration folder
// ($XDG_CONFIG_HOME or ~/.config) and the system's (<sysconfdir>, /etc for a
// build for /usr); none on Windows. None of them is created.
std::vector<std::string> SettingsFolders();
// Command of an installed spreadsheet program, or the empty text.
std::string FindSpreadsheetProgram();

}  // namespace plat
