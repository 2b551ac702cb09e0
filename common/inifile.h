// An INI file with the profile-file rules of Windows: sections and keys match
// without regard to case, blanks around keys and values are trimmed, ';' starts
// a comment only at the start of a line (after blanks), a ';' after a value is
// part of it, one matching pair of double or single quotes around a value is
// removed, an absent key gives the default, an empty value the empty text.
// When a key (or section) occurs twice, the first one counts. A file in UTF-16
// with a byte order mark (Notepad's "Unicode") is read as UTF-8 text and
// written back in UTF-16 as it was; any other file is read as its bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

class TIniFile {
 public:
  // Reads `path` if it exists; a missing or unreadable file is an empty INI.
  explicit TIniFile(std::string path);

  const std::string& FileName() const { return path_; }
  // Section names in file order, each once.
  std::vector<std::string> ReadSections() const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // Every key=value line of the section, in file order (duplicates kept),
  // keys and values read by the rules above.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;
  // Sets a key in memory, keeping every other line of the file.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Writes the file back; raises EInOutError when it cannot be written.
  void UpdateFile();

 private:
  std::string path_;
  enum class TUtf16 { No, LittleEndian, BigEndian };
  std::vector<std::string> lines_;  // the file's lines, without line ends
  bool crlf_ = false;
  TUtf16 utf16_ = TUtf16::No;
};
