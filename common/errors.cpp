// The error types that travel from the library to the front ends.
#include "common/errors.h"

#include <system_error>
#include <utility>

namespace {

// "<file>: <what> (error <code>: <system text>)"; without the part in
// brackets when no system error happened (code 0).
std::string IOErrorMessage(int code, const std::string& fileName, const std::string& what) {
  std::string msg;
  if (!fileName.empty()) msg = fileName + ": ";
  msg += what;
  if (code == 0) return msg;
  const std::string text = std::system_category().message(code);
  msg += " (error " + std::to_string(code);
  if (!text.empty()) msg += ": " + text;
  msg += ")";
  return msg;
}

}  // namespace

EInOutError::EInOutError(int code, std::string fileName, const std::string& what)
    : std::runtime_error(IOErrorMessage(code, fileName, what)),
      code_(code),
      fileName_(std::move(fileName)) {}

void RaiseIOError(int code, const std::string& fileName, const std::string& what) {
  throw EInOutError(code, fileName, what);
}

std::string ProblemText(const std::exception& e) {
  std::string message = e.what();
  if (const auto* io = dynamic_cast<const EInOutError*>(&e)) {
    if (!io->FileName().empty() && message.find(io->FileName()) == std::string::npos)
      message = io->FileName() + ": " + message;
  }
  return message;
}
