// Temporary outputs renamed into place.
#include "filereplace.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "errors.h"

namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 (or plain ASCII) texts.
fs::path PathOf(const std::string& text) {
  // The bytes are reinterpreted as char8_t so that std::filesystem reads them as UTF-8, not as the
  // system's narrow encoding.
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace

std::string TemporaryNameBeside(const std::string& path) {
  static std::mt19937 random{std::random_device{}()};
  static const char kHex[] = "0123456789abcdef";
  for (;;) {
    std::string name = path + ".tmp-";
    // Masking with 15 picks one of the sixteen digits of kHex.
    for (int i = 0; i < 8; ++i) name += kHex[random() & 15];
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symbolic link counts as a taken name.
    if (!fs::exists(fs::symlink_status(PathOf(name), ec))) return name;
  }
}

void ReplaceFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(PathOf(from), PathOf(to), ec);
  // The system's error code goes into the raised error.
  if (ec) throw EInOutError(ec.value(), to, "Cannot replace file");
}

void RemoveFileQuietly(const std::string& path) {
  std::error_code ec;
  // The error code absorbs any failure, a missing path included.
  fs::remove(PathOf(path), ec);
}
