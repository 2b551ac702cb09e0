// The buffer of plat::OutputFile, the same on every platform; the platform
// files create, write, rename and close the handle (outputhandle.h).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "common/errors.h"
#include "common/outputhandle.h"
#include "common/platform.h"

namespace plat {

namespace {

// Output is handed to the system in pieces of this size.
constexpr size_t kOutputBufferSize = 64 * 1024;

// Marks the temporary name of an output: "<name>" kTemporaryMark <pid> "-" <8 hex> kTemporaryEnd.
const char kTemporaryMark[] = ".~vd";
const char kTemporaryEnd[] = ".tmp";
const char kJournal[] = "-journal";  // SQLite's rollback journal of a database file

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The temporary outputs that exist now, for the handler of a signal that ends
// the process: fixed places that the handler reads without a lock. A place is
// free (0), being filled (1) or holds a name (2). A name longer than a place,
// or one more than the places hold, is not removed by a signal; the next run
// into its folder removes it (RemoveLeftoverTemporaries).
constexpr size_t kTemporaryPlaces = 64;
constexpr size_t kTemporaryPathMax = 4096;
struct TemporaryPlace {
  std::atomic<int> State{0};
  char Path[kTemporaryPathMax];
};
TemporaryPlace temporaryPlaces[kTemporaryPlaces];
// Threads take and give back places one at a time, so that no thread compares
// a place's name while another fills it; the handler of a signal takes no lock
// and reads only the places that hold a name.
std::mutex temporaryPlacesLock;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the places without a lock");

}  // namespace

namespace detail {

uint32_t RandomForName() {
  static std::mutex lock;
  static std::mt19937 random{std::random_device{}()};
  const std::lock_guard<std::mutex> hold(lock);
  return static_cast<uint32_t>(random());
}

void RememberTemporary(const std::string& path) {
  if (path.empty() || path.size() >= kTemporaryPathMax) return;
  WatchEndingSignals();
  const std::lock_guard<std::mutex> hold(temporaryPlacesLock);
  for (TemporaryPlace& place : temporaryPlaces) {
    int free = 0;
    if (!place.State.compare_exchange_strong(free, 1, std::memory_order_acquire)) continue;
    std::memcpy(place.Path, path.c_str(), path.size() + 1);
    place.State.store(2, std::memory_order_release);
    return;
  }
}

void ForgetTemporary(const std::string& path) {
  if (path.empty()) return;
  const std::lock_guard<std::mutex> hold(temporaryPlacesLock);
  for (TemporaryPlace& place : temporaryPlaces) {
    if (place.State.load(std::memory_order_acquire) == 2 && path == place.Path) {
      place.State.store(0, std::memory_order_release);
      return;
    }
  }
}

void RemoveRememberedTemporaries() noexcept {
  for (TemporaryPlace& place : temporaryPlaces) {
    if (place.State.load(std::memory_order_acquire) == 2) RemoveTemporaryNow(place.Path);
  }
}

}  // namespace detail

std::string TemporaryNameFor(const std::string& path, unsigned long processId, uint32_t random) {
  char tail[64];
  std::snprintf(tail, sizeof tail, "%s%lu-%08lx%s", kTemporaryMark, processId, static_cast<unsigned long>(random),
                kTemporaryEnd);
  return path + tail;
}

bool IsTemporaryName(const std::string& name, unsigned long& processId) {
  std::string rest = name;
  const size_t journal = sizeof kJournal - 1;
  if (rest.size() > journal && rest.compare(rest.size() - journal, journal, kJournal) == 0)
    rest.resize(rest.size() - journal);
  const size_t end = sizeof kTemporaryEnd - 1;
  if (rest.size() < end || rest.compare(rest.size() - end, end, kTemporaryEnd) != 0) return false;
  rest.resize(rest.size() - end);
  // Eight hexadecimal digits after a '-'.
  if (rest.size() < 9) return false;
  for (size_t i = rest.size() - 8; i < rest.size(); ++i) {
    if (!IsLowerHex(rest[i])) return false;
  }
  rest.resize(rest.size() - 8);
  if (rest.back() != '-') return false;
  rest.pop_back();
  // The process id: one to ten decimal digits after the mark, which follows a name.
  size_t digits = 0;
  while (digits < rest.size() && rest[rest.size() - 1 - digits] >= '0' && rest[rest.size() - 1 - digits] <= '9')
    ++digits;
  if (digits == 0 || digits > 10) return false;
  const size_t mark = sizeof kTemporaryMark - 1;
  const size_t at = rest.size() - digits;
  if (at <= mark || rest.compare(at - mark, mark, kTemporaryMark) != 0) return false;
  unsigned long long id = 0;
  for (size_t i = at; i < rest.size(); ++i) id = id * 10 + static_cast<unsigned>(rest[i] - '0');
  if (id == 0 || id > 0xFFFFFFFFull) return false;
  processId = static_cast<unsigned long>(id);
  return true;
}

std::string CreateTemporaryBeside(const std::string& path, bool utf8Path) {
  std::string temporary;
  const intptr_t handle = detail::CreateTemporaryOutput(path, utf8Path, temporary);
  detail::RememberTemporary(temporary);
  const int code = detail::CloseOutput(handle);
  if (code != 0) {
    RemoveFile(temporary, utf8Path);
    RaiseIOError(code, path, "Cannot create file");
  }
  return temporary;
}

void ReplaceFile(const std::string& from, const std::string& to, bool utf8Path) {
  const int code = detail::RenameOutput(from, to, utf8Path);
  if (code != 0) RaiseIOError(code, to, "Cannot replace file");
  detail::ForgetTemporary(from);
}

bool RemoveFile(const std::string& path, bool utf8Path) {
  const bool removed = detail::RemoveOutput(path, utf8Path) == 0;
  detail::ForgetTemporary(path);
  return removed;
}

OutputFile::OutputFile(const std::string& path, bool utf8Path, Mode mode) : path_(path), utf8Path_(utf8Path) {
  handle_ = mode == Mode::WholeOrNothing ? detail::CreateTemporaryOutput(path, utf8Path, temporary_)
                                         : detail::CreateOutput(path, utf8Path);
  detail::RememberTemporary(temporary_);
  buffer_.reserve(kOutputBufferSize);
}

OutputFile::~OutputFile() {
  if (!temporary_.empty()) {
    Discard();  // never committed: the older file stays
    return;
  }
  if (handle_ == detail::kNoHandle) return;
  try {
    Flush();
  } catch (...) {
    // A destructor must not throw; Close() is the way to learn of a failure.
  }
  detail::CloseOutput(handle_);
}

void OutputFile::Write(const char* data, size_t count) {
  if (handle_ == detail::kNoHandle) RaiseIOError(detail::kBadHandleCode, path_, "Cannot write file");
  if (buffer_.size() + count <= kOutputBufferSize) {
    buffer_.append(data, count);
    return;
  }
  Flush();
  if (count >= kOutputBufferSize) {
    WriteThrough(data, count);
  } else {
    buffer_.append(data, count);
  }
}

void OutputFile::Flush() {
  if (handle_ == detail::kNoHandle || buffer_.empty()) return;
  // The buffer is emptied whether or not the write succeeds (a failed write is
  // not tried again by a later flush), and keeps its capacity.
  struct EmptyAfter {
    std::string& buffer;
    ~EmptyAfter() { buffer.clear(); }
  } emptyAfter{buffer_};
  WriteThrough(buffer_.data(), buffer_.size());
}

void OutputFile::WriteThrough(const char* data, size_t count) {
  try {
    detail::WriteOutput(handle_, data, count, path_);
  } catch (...) {
    failed_ = true;
    throw;
  }
}

void OutputFile::Close() {
  if (handle_ == detail::kNoHandle) return;
  const intptr_t handle = handle_;
  try {
    Flush();
  } catch (...) {
    handle_ = detail::kNoHandle;
    detail::CloseOutput(handle);
    throw;
  }
  handle_ = detail::kNoHandle;
  const int code = detail::CloseOutput(handle);
  if (code != 0) {
    failed_ = true;
    RaiseIOError(code, path_, "Cannot write file");
  }
}

void OutputFile::Commit() {
  if (temporary_.empty()) {
    Close();
    return;
  }
  try {
    if (failed_) RaiseIOError(detail::kBadHandleCode, path_, "Cannot write file");
    Close();
  } catch (...) {
    Discard();
    throw;
  }
  const int code = detail::RenameOutput(temporary_, path_, utf8Path_);
  if (code != 0) {
    failed_ = true;
    Discard();
    RaiseIOError(code, path_, "Cannot replace file");
  }
  detail::ForgetTemporary(temporary_);
  temporary_.clear();
}

void OutputFile::Discard() noexcept {
  if (handle_ != detail::kNoHandle) {
    if (temporary_.empty()) {
      try {
        Flush();
      } catch (...) {
        // Quietly: what could be written is written.
      }
    }
    detail::CloseOutput(handle_);
    handle_ = detail::kNoHandle;
  }
  buffer_.clear();
  if (!temporary_.empty()) {
    detail::RemoveOutput(temporary_, utf8Path_);
    detail::ForgetTemporary(temporary_);
    temporary_.clear();
  }
}

}  // namespace plat
