// Where the console tests find the built program: <build>/bin/Veldrune2009CL,
// from <build>/tests/test_console.
#pragma once

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

inline std::string ConsoleProgramFile() {
  char self[PATH_MAX + 1] = {};
  const ssize_t n = readlink("/proc/self/exe", self, PATH_MAX);
  if (n <= 0) return std::string();
  return (std::filesystem::path(std::string(self, static_cast<size_t>(n))).parent_path().parent_path() / "bin" /
          "Veldrune2009CL")
      .string();
}
