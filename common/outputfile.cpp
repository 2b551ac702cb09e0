// The buffer of plat::OutputFile, the same on every platform; the platform
// files create, write and close the handle (outputhandle.h).
#include "errors.h"
#include "outputhandle.h"
#include "platform.h"

namespace plat {

namespace {

// Output is handed to the system in pieces of this size.
constexpr size_t kOutputBufferSize = 64 * 1024;

}  // namespace

OutputFile::OutputFile(const std::string& path, bool utf8Path) : path_(path) {
  handle_ = detail::CreateOutput(path, utf8Path);
  buffer_.reserve(kOutputBufferSize);
}

OutputFile::~OutputFile() {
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

void OutputFile::WriteThrough(const char* data, size_t count) { detail::WriteOutput(handle_, data, count, path_); }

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
  if (code != 0) RaiseIOError(code, path_, "Cannot write file");
}

}  // namespace plat
