// The platform's side of OutputFile: create, write and close a file handle.
// Each platform file implements these; outputfile.cpp keeps the one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::detail {

// The handle of no file.
inline constexpr intptr_t kNoHandle = -1;
// The system code of a write to a closed file.
extern const int kBadHandleCode;

// Creates (or empties) `path` for writing; `utf8Path`: see OutputFile. Raises
// EInOutError with the system code, or EOutputRefused for a planted link.
intptr_t CreateOutput(const std::string& path, bool utf8Path);
// Creates a new temporary file beside `path` (TemporaryNameFor) for writing,
// exclusively and never through a link, its name into `temporary`; raises
// EInOutError naming `path`.
intptr_t CreateTemporaryOutput(const std::string& path, bool utf8Path, std::string& temporary);
// Renames `from` over `to` in one step; 0, or the system code of a failure.
int RenameOutput(const std::string& from, const std::string& to, bool utf8Path);
// Removes the file; 0, or the system code of a failure.
int RemoveOutput(const std::string& path, bool utf8Path);
// A random number for a temporary name.
uint32_t RandomForName();
// Writes all `count` bytes; raises EInOutError naming `path`.
void WriteOutput(intptr_t handle, const char* data, size_t count, const std::string& path);
// Closes the handle; 0, or the system code of a failure.
int CloseOutput(intptr_t handle);

// The temporary outputs of this process that exist now (outputfile.cpp): a
// signal that ends the process removes them on its way out. Safe to call
// from several threads; ForEach also from a signal handler.
void RememberTemporary(const std::string& path);
void ForgetTemporary(const std::string& path);
// Removes every temporary output remembered now (RemoveTemporaryNow each);
// async-signal-safe on POSIX.
void RemoveRememberedTemporaries() noexcept;
// The platform's part: removes the file `path` (a NUL-terminated name) in a
// way that a signal handler may (POSIX: unlink), and makes sure that the
// handler of the signals that end the process (SIGINT, SIGTERM; on Windows
// the console's Ctrl+C, Ctrl+Break and close events) calls
// RemoveRememberedTemporaries where the program left them their default.
void RemoveTemporaryNow(const char* path) noexcept;
void WatchEndingSignals();

}  // namespace plat::detail
