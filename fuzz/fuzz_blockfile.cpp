// Fuzzes both block file readers: input = [offsets block] marker [file]. The
// offsets block is read as pairs of bytes (kind, then a 3-byte offset).
#include <exception>

#include "delib/definitionfile.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string parts[2];
  fuzz::Split(data, size, parts, 2);
  // Grow the file so that window edges are reached now and then.
  std::string file = parts[1];
  if (!file.empty() && (static_cast<uint8_t>(file[0]) & 1)) file.resize(file.size() * 40, 'x');
  fuzz::Put("BLOCK.BIN", file);
  const std::string path = fuzz::ScratchFolder() + "BLOCK.BIN";
  const std::string& ops = parts[0];
  try {
    TMemoryFile small(path);
    for (size_t i = 0; i + 3 < ops.size(); i += 4) {
      const uint16_t at = static_cast<uint16_t>(static_cast<uint8_t>(ops[i + 1]) | (static_cast<uint8_t>(ops[i + 2]) << 8));
      const uint8_t* p = small.PointerAt(at);
      volatile uint8_t sink = static_cast<uint8_t>(small.ByteAt(at) + small.WordAt(at));
      if (p != nullptr && small.Available(at) > 0) sink = p[small.Available(at) - 1];
      (void)sink;
    }
  } catch (const std::exception&) {
  }
  try {
    TLargeMemoryFile large(path);
    for (size_t i = 0; i + 3 < ops.size(); i += 4) {
      const int32_t at = static_cast<uint8_t>(ops[i + 1]) | (static_cast<uint8_t>(ops[i + 2]) << 8) |
                         (static_cast<uint8_t>(ops[i + 3]) << 16);
      volatile uint8_t sink = static_cast<uint8_t>(large.ByteAt(at) + large.WordAt(at));
      const uint8_t* p = large.PointerAt(at);
      if (p != nullptr && large.Available(at) > 0) sink = p[large.Available(at) - 1];
      (void)sink;
    }
  } catch (const std::exception&) {
  }
  return 0;
}
