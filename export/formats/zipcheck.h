// A zip archive read back whole, to prove that a file written by a library
// that does not report every failed write (libxlsxwriter's working files) is
// complete before it takes the place of an older one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One entry of the archive as it was read.
struct TZipEntry {
  std::string Name;
  uint64_t Size = 0;   // bytes inflated, the size the directory gives
  std::string Head;    // its first bytes (at most kZipHeadBytes)
  std::string Tail;    // its last bytes (at most kZipTailBytes)
  std::vector<long long> Marks;  // how often each of the marks asked for occurs in it
};

inline constexpr size_t kZipHeadBytes = 512;
inline constexpr size_t kZipTailBytes = 64;

// Reads the zip archive `path` (ZIP64 included): the end of its central
// directory, every entry of the directory, each entry's local header, and
// its data inflated (or stored) to exactly the size the directory gives,
// with the CRC-32 it gives. Counts each of `marks` in every entry. False,
// with the reason in `problem`, at the first thing that is not whole.
bool ReadZipArchive(const std::string& path, const std::vector<std::string_view>& marks,
                    std::vector<TZipEntry>& entries, std::string& problem);

// The name of the root element of an XML text that starts with `head` (after
// the declaration and any comments); empty when none is found there.
std::string XmlRootName(std::string_view head);
// True when the XML text that starts with `head` and ends with `tail` ends
// with the end of its root element ("</root>", or a root that closes itself).
bool XmlEndsWhole(std::string_view head, std::string_view tail);
