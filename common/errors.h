// The error types that travel from the library to the front ends.
#pragma once

#include <stdexcept>
#include <string>

// The library's own error ("DEPath is not defined", ...).
class EDELibError : public std::runtime_error {
 public:
  explicit EDELibError(const std::string& message) : std::runtime_error(message) {}
};

// A file could not be opened, read or written. Carries the system error code
// (errno on POSIX, GetLastError on Windows) and the file's name.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int code, std::string fileName, const std::string& what);
  int Code() const { return code_; }
  const std::string& FileName() const { return fileName_; }

 private:
  int code_;
  std::string fileName_;
};

// A count, length or offset outside what the format or the reader allows.
class ERangeError : public std::runtime_error {
 public:
  explicit ERangeError(const std::string& message) : std::runtime_error(message) {}
};

// An output file that must not be written: a symbolic link, or a file of
// another user, in a folder that others can write. Nothing was created.
class EOutputRefused : public std::runtime_error {
 public:
  explicit EOutputRefused(const std::string& message) : std::runtime_error(message) {}
};

// The message of an error, naming the file when the error carries one and
// its message does not.
std::string ProblemText(const std::exception& e);

// "<file>: <what> (error <code>: <system text>)"; code 0 (no system error)
// gives "<file>: <what>".
[[noreturn]] void RaiseIOError(int code, const std::string& fileName, const std::string& what);
