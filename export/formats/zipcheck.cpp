// The zip archive read back: the directory by the zip format's own records,
// the data by zlib (inflate and crc32).
#include "export/formats/zipcheck.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "common/platform.h"

namespace {

// The signatures that open the zip format's records: the end of the central directory, its ZIP64
// form and locator, a central directory entry and a local header, each read with U32.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// Fixed lengths of those records before their variable parts (name, extra field, comment).
constexpr size_t kEndSize = 22;
constexpr size_t kLocatorSize = 20;
constexpr size_t kEnd64Size = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// Bytes read from the file at a time, and the size of the inflate output buffer.
constexpr size_t kChunk = 256 * 1024;

// Little-endian reads; `p` must have 2, 4 or 8 readable bytes.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return static_cast<uint32_t>(U16(p)) | (static_cast<uint32_t>(U16(p + 2)) << 16); }
uint64_t U64(const uint8_t* p) { return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

// Raised with a reason; ReadArchive puts the entry name before it, and ReadZipArchive turns it
// into `problem`.
struct TFailed {
  std::string Why;
};

// Reads exactly `count` bytes at `offset`.
void ReadExactly(const plat::ReadOnlyFile& file, uint64_t offset, uint8_t* buffer, size_t count, const char* what) {
  // A short read is not retried: fewer bytes than `count` fails with `what` naming the part.
  if (file.ReadAt(static_cast<int64_t>(offset), buffer, count) != count) throw TFailed{std::string(what) + " is cut off"};
}

// Counts the marks in the bytes given piece by piece, across the pieces' seams.
class TMarkCounter {
 public:
  // `marks_` is kept by reference, so the vector of marks must outlive the counter; `longest_`
  // sets how many bytes are carried across a seam.
  explicit TMarkCounter(const std::vector<std::string_view>& marks) : marks_(marks), counts_(marks.size(), 0) {
    for (const std::string_view m : marks) longest_ = std::max(longest_, m.size());
  }
  void Add(const char* data, size_t size) {
    // When every mark is empty, `longest_` stays 0 and nothing is counted.
    if (size == 0 || longest_ == 0) return;
    // The seam: the end of the last piece and the start of this one.
    if (!carry_.empty()) {
      // A match is counted here only when it starts in the carried bytes and ends in the new
      // piece. Matches wholly inside either side are left to the piece's own count, so none is
      // counted twice.
      std::string seam = carry_;
      seam.append(data, std::min(size, longest_ - 1));
      for (size_t k = 0; k < marks_.size(); ++k) {
        const std::string_view mark = marks_[k];
        if (mark.empty()) continue;
        for (size_t at = seam.find(mark); at != std::string::npos; at = seam.find(mark, at + 1)) {
          if (at < carry_.size() && at + mark.size() > carry_.size()) ++counts_[k];
        }
      }
    }
    const std::string_view piece(data, size);
    for (size_t k = 0; k < marks_.size(); ++k) {
      const std::string_view mark = marks_[k];
      if (mark.empty()) continue;
      // Within a piece the search resumes after each match, so overlapping occurrences of one mark
      // count once.
      for (size_t at = piece.find(mark); at != std::string_view::npos; at = piece.find(mark, at + mark.size()))
        ++counts_[k];
    }
    // The last bytes seen, for the next seam.
    if (size >= longest_ - 1) {
      // The carry keeps the last `longest_ - 1` bytes, too few to hold a whole longest mark. For a
      // longest mark of 6, a 3-byte piece is added to the carry, which is then cut from the front
      // back to 5 bytes.
      carry_.assign(data + size - (longest_ - 1), longest_ - 1);
    } else {
      carry_.append(data, size);
      if (carry_.size() > longest_ - 1) carry_.erase(0, carry_.size() - (longest_ - 1));
    }
  }
  const std::vector<long long>& Counts() const { return counts_; }

 private:
  const std::vector<std::string_view>& marks_;
  std::vector<long long> counts_;
  size_t longest_ = 0;
  std::string carry_;
};

// What becomes of the bytes of one entry: the checksum, the size, the head,
// the tail and the marks.
class TEntrySink {
 public:
  // Each Add feeds the CRC, the size, the entry's Head and Tail, and the mark counter; Finish
  // copies the counts into the entry.
  TEntrySink(TZipEntry& entry, const std::vector<std::string_view>& marks) : entry_(entry), counter_(marks) {}
  void Add(const uint8_t* data, size_t size) {
    crc_ = crc32_z(crc_, data, size);
    size_ += size;
    const char* text = reinterpret_cast<const char*>(data);
    // Head fills across pieces until it holds kZipHeadBytes bytes, then takes no more.
    if (entry_.Head.size() < kZipHeadBytes) entry_.Head.append(text, std::min(size, kZipHeadBytes - entry_.Head.size()));
    // Tail is the last kZipTailBytes of everything seen, carried across pieces like the mark
    // counter's seam.
    if (size >= kZipTailBytes) {
      entry_.Tail.assign(text + size - kZipTailBytes, kZipTailBytes);
    } else {
      entry_.Tail.append(text, size);
      if (entry_.Tail.size() > kZipTailBytes) entry_.Tail.erase(0, entry_.Tail.size() - kZipTailBytes);
    }
    counter_.Add(text, size);
  }
  uint32_t Crc() const { return static_cast<uint32_t>(crc_); }
  uint64_t Size() const { return size_; }
  // Must follow the last Add; Marks is empty in the entry until then.
  void Finish() { entry_.Marks = counter_.Counts(); }

 private:
  TZipEntry& entry_;
  TMarkCounter counter_;
  // The CRC starts from zlib's initial value, so each Add continues the running CRC-32.
  uLong crc_ = crc32(0, nullptr, 0);
  uint64_t size_ = 0;
};

// An entry as the central directory lists it; Offset is where its local header starts.
struct TDirectoryEntry {
  std::string Name;
  uint16_t Method = 0;
  uint32_t Crc = 0;
  uint64_t Compressed = 0;
  uint64_t Size = 0;
  uint64_t Offset = 0;
};

// Inflates (method 8) or copies (method 0) `entry`'s data at `offset` into `sink`.
void ReadData(const plat::ReadOnlyFile& file, const TDirectoryEntry& entry, uint64_t offset, TEntrySink& sink) {
  // Stored data (method 0) is copied in chunks; its compressed size is its size.
  std::vector<uint8_t> in(kChunk);
  uint64_t left = entry.Compressed;
  if (entry.Method == 0) {
    while (left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
      ReadExactly(file, offset, in.data(), n, "its data");
      sink.Add(in.data(), n);
      offset += n;
      left -= n;
    }
    return;
  }
  if (entry.Method != 8) throw TFailed{"its compression method " + std::to_string(entry.Method) + " is not known"};
  std::vector<uint8_t> out(kChunk);
  z_stream z{};
  // A negative window size makes zlib read raw deflate data, with no zlib header or trailer, as
  // zip entries hold it.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw TFailed{"zlib cannot inflate"};
  // Ends the inflate state on every exit, thrown errors included.
  struct TEnd {
    z_stream& z;
    ~TEnd() { inflateEnd(&z); }
  } end{z};
  bool ended = false;
  while (!ended) {
    // Input is read only once zlib has used all it had. If none is left before the stream's end,
    // the entry's data is cut short.
    if (z.avail_in == 0) {
      if (left == 0) throw TFailed{"its compressed data ends before the data does"};
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
      ReadExactly(file, offset, in.data(), n, "its data");
      offset += n;
      left -= n;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int code = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR means only that no progress was possible this call; the loop then reads more
    // input or fails.
    if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
      throw TFailed{std::string("its compressed data is damaged (") + (z.msg != nullptr ? z.msg : "zlib") + ")"};
    }
    sink.Add(out.data(), out.size() - z.avail_out);
    ended = code == Z_STREAM_END;
  }
  // The deflate stream must end exactly where the compressed size given by the directory ends.
  if (left != 0 || z.avail_in != 0) throw TFailed{"its compressed data goes on after its end"};
}

void ReadArchive(const std::string& path, const std::vector<std::string_view>& marks, std::vector<TZipEntry>& entries) {
  const plat::ReadOnlyFile file(path);
  const uint64_t size = static_cast<uint64_t>(file.Size());
  if (size < kEndSize) throw TFailed{"the file is too short for a zip archive"};

  // The end of the central directory: its record, then at most 65535 bytes of comment.
  const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(size, kEndSize + 0xFFFF));
  std::vector<uint8_t> tail(tailSize);
  ReadExactly(file, size - tailSize, tail.data(), tailSize, "the end of the archive");
  // The search runs backwards from the last place a 22-byte record fits. A candidate is taken only
  // when its comment length makes it end exactly at the end of the file, which passes over
  // signature bytes that happen to lie inside a comment.
  size_t at = tailSize - kEndSize + 1;
  bool found = false;
  while (at-- > 0) {
    if (U32(&tail[at]) == kEndSignature && at + kEndSize + U16(&tail[at + 20]) == tailSize) {
      found = true;
      break;
    }
  }
  if (!found) throw TFailed{"the end of its central directory is missing"};
  const uint64_t endAt = size - tailSize + at;
  const uint8_t* end = &tail[at];
  // The entry count, the directory's size and its offset lie at bytes 10, 12 and 16 of the end
  // record.
  uint64_t count = U16(end + 10);
  uint64_t directorySize = U32(end + 12);
  uint64_t directoryAt = U32(end + 16);
  // Bytes 4 and 6 are the disk numbers; anything other than zero means a split archive.
  if (U16(end + 4) != 0 || U16(end + 6) != 0) throw TFailed{"it spans several disks"};
  // A field at its all-ones value means the real value is in the ZIP64 end record. That record is
  // found through the 20-byte locator lying just before the end record.
  if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryAt == 0xFFFFFFFF) {
    if (endAt < kLocatorSize) throw TFailed{"its ZIP64 locator is missing"};
    uint8_t locator[kLocatorSize];
    ReadExactly(file, endAt - kLocatorSize, locator, kLocatorSize, "its ZIP64 locator");
    if (U32(locator) != kEnd64LocatorSignature) throw TFailed{"its ZIP64 locator is missing"};
    uint8_t end64[kEnd64Size];
    ReadExactly(file, U64(locator + 8), end64, kEnd64Size, "its ZIP64 end record");
    if (U32(end64) != kEnd64Signature) throw TFailed{"its ZIP64 end record is missing"};
    // The ZIP64 end record holds the 64-bit count, size and offset at bytes 32, 40 and 48.
    count = U64(end64 + 32);
    directorySize = U64(end64 + 40);
    directoryAt = U64(end64 + 48);
  }
  // Written as a subtraction after checking `directoryAt <= size`, so that adding huge values
  // cannot wrap past the check.
  if (directoryAt > size || directorySize > size - directoryAt) throw TFailed{"its central directory lies outside it"};

  std::vector<uint8_t> directory(static_cast<size_t>(directorySize));
  ReadExactly(file, directoryAt, directory.data(), directory.size(), "its central directory");
  std::vector<TDirectoryEntry> listed;
  size_t p = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // Room and signature are checked before any field of the entry is read.
    if (p + kCentralSize > directory.size() || U32(&directory[p]) != kCentralSignature)
      throw TFailed{"its central directory is cut off"};
    const uint8_t* c = &directory[p];
    TDirectoryEntry e;
    e.Method = U16(c + 10);
    e.Crc = U32(c + 16);
    e.Compressed = U32(c + 20);
    e.Size = U32(c + 24);
    const size_t nameSize = U16(c + 28), extraSize = U16(c + 30), commentSize = U16(c + 32);
    e.Offset = U32(c + 42);
    if (p + kCentralSize + nameSize + extraSize + commentSize > directory.size())
      throw TFailed{"its central directory is cut off"};
    e.Name.assign(reinterpret_cast<const char*>(c + kCentralSize), nameSize);
    // ZIP64: the sizes and the offset that do not fit, in this order.
    const uint8_t* x = c + kCentralSize + nameSize;
    // Extra fields are id and length pairs; one whose length runs past the extra area ends the
    // walk.
    for (size_t q = 0; q + 4 <= extraSize;) {
      const uint16_t id = U16(x + q), length = U16(x + q + 2);
      if (q + 4 + length > extraSize) break;
      // The ZIP64 field holds 8-byte values only for the fields set to 0xFFFFFFFF, in the order
      // size, compressed size, offset. If only Offset is 0xFFFFFFFF, its value is the field's
      // first 8 bytes.
      if (id == 0x0001) {
        const uint8_t* v = x + q + 4;
        size_t used = 0;
        for (uint64_t* field : {&e.Size, &e.Compressed, &e.Offset}) {
          if (*field != 0xFFFFFFFF) continue;
          if (used + 8 > length) throw TFailed{"the entry " + e.Name + " has a short ZIP64 field"};
          *field = U64(v + used);
          used += 8;
        }
      }
      q += 4 + length;
    }
    listed.push_back(std::move(e));
    p += kCentralSize + nameSize + extraSize + commentSize;
  }
  // The listed entries must use up the directory exactly.
  if (p != directory.size()) throw TFailed{"its central directory holds more than its entries"};

  // On a failure, `entries` keeps the entries read before it.
  entries.clear();
  for (const TDirectoryEntry& e : listed) {
    try {
      uint8_t local[kLocalSize];
      ReadExactly(file, e.Offset, local, kLocalSize, "its local header");
      if (U32(local) != kLocalSignature) throw TFailed{"its local header is missing"};
      // The local extra length is taken from the local header, since it may differ from the
      // central one.
      const size_t nameSize = U16(local + 26), extraSize = U16(local + 28);
      std::string name(nameSize, '\0');
      ReadExactly(file, e.Offset + kLocalSize, reinterpret_cast<uint8_t*>(name.data()), nameSize, "its local header");
      if (name != e.Name) throw TFailed{"its local header names " + name};
      const uint64_t dataAt = e.Offset + kLocalSize + nameSize + extraSize;
      // The data must end before the central directory begins.
      if (dataAt > directoryAt || e.Compressed > directoryAt - dataAt) throw TFailed{"its data runs past the directory"};
      TZipEntry entry;
      entry.Name = e.Name;
      TEntrySink sink(entry, marks);
      ReadData(file, e, dataAt, sink);
      sink.Finish();
      if (sink.Size() != e.Size) {
        throw TFailed{"it holds " + std::to_string(sink.Size()) + " bytes, not " + std::to_string(e.Size)};
      }
      if (sink.Crc() != e.Crc) throw TFailed{"its CRC-32 is wrong"};
      entry.Size = sink.Size();
      entries.push_back(std::move(entry));
    } catch (const TFailed& f) {
      // Gives the reason the name of the entry it is about.
      throw TFailed{"the entry " + e.Name + ": " + f.Why};
    }
  }
}

}  // namespace

bool ReadZipArchive(const std::string& path, const std::vector<std::string_view>& marks,
                    std::vector<TZipEntry>& entries, std::string& problem) {
  try {
    ReadArchive(path, marks, entries);
    return true;
  } catch (const TFailed& f) {
    problem = f.Why;
  } catch (const std::exception& e) {
    problem = e.what();
  }
  return false;
}

// Skips the declaration and comments, each up to its next '>'. A name that runs to the end of
// `head` may be cut, so it gives the empty text.
std::string XmlRootName(std::string_view head) {
  size_t at = 0;
  while (true) {
    at = head.find('<', at);
    if (at == std::string_view::npos || at + 1 >= head.size()) return std::string();
    const char next = head[at + 1];
    if (next == '?' || next == '!') {  // the declaration, a comment
      at = head.find('>', at);
      if (at == std::string_view::npos) return std::string();
      continue;
    }
    size_t stop = at + 1;
    while (stop < head.size() && head[stop] != ' ' && head[stop] != '>' && head[stop] != '/' && head[stop] != '\t' &&
           head[stop] != '\r' && head[stop] != '\n')
      ++stop;
    if (stop == head.size()) return std::string();
    return std::string(head.substr(at + 1, stop - at - 1));
  }
}

bool XmlEndsWhole(std::string_view head, std::string_view tail) {
  const std::string root = XmlRootName(head);
  if (root.empty()) return false;
  // Trailing whitespace is dropped before the closing tag is looked for.
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ' || tail.back() == '\t'))
    tail.remove_suffix(1);
  const std::string close = "</" + root + ">";
  if (tail.size() >= close.size() && tail.substr(tail.size() - close.size()) == close) return true;
  // A root that closes itself: "<root .../>" is the whole text after the declaration.
  const size_t start = head.find("<" + root);
  if (start == std::string_view::npos || tail.size() < 2 || tail.substr(tail.size() - 2) != "/>") return false;
  const size_t close1 = head.find('>', start);
  return close1 != std::string_view::npos && close1 > 0 && head[close1 - 1] == '/' &&
         head.size() >= close1 + 1 && head.substr(close1 + 1).find_first_not_of(" \t\r\n") == std::string_view::npos;
}
