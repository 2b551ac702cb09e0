// The files of a rescue: paths, checksums, whole writes.
#include "export/rescue/rescuefiles.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "common/genutils.h"
#include "common/platform.h"

// Each field is zero-padded to its width: year to four digits, the rest to two. The trailing Z is
// added whatever the input, so the caller must pass a time that is already UTC.
std::string IsoTime(const plat::DateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                t.Second);
  return text;
}

std::string Joined(const std::string& folder, const std::string& name) {
  // An empty folder stands for the tree itself, so the name gets no leading '/'. For example,
  // Joined("", "A.DBM") is "A.DBM" and Joined("x/y", "A.DBM") is "x/y/A.DBM".
  return folder.empty() ? name : folder + "/" + name;
}

// `rel` ('/' between folders) under the absolute folder `base` (with a final separator).
std::string Under(const std::string& base, const std::string& rel) {
  // No separator is inserted, because `base` must already end with one. AbsoluteFolder gives it
  // that final separator.
  std::string path = base + rel;
#ifdef _WIN32
  // Only Windows needs the relative part's '/' turned into '\'. POSIX takes the joined text
  // unchanged.
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

std::string AbsoluteFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(plat::FsPath(folder), ec);
  // If the path cannot be made absolute, the folder is kept as given and only gains its final
  // separator.
  if (ec) return AddBackslash(folder);
  // UTF-8, as the names of the walk (bytes as they are on POSIX).
  const std::u8string u8 = p.lexically_normal().u8string();
  // The UTF-8 bytes are copied one by one into a plain std::string. This keeps the folder
  // comparable byte for byte with the walk's names.
  std::string text(u8.begin(), u8.end());
  return AddBackslash(text);
}

bool SameFolder(const std::string& a, const std::string& b) {
  plat::FileIdentity x, y;
  // Both identities must be read. A folder that is missing or unreadable therefore gives false,
  // never a match.
  return plat::GetFileIdentity(a, x) && plat::GetFileIdentity(b, y) && x == y;
}

// The size and SHA-256 of `path` into `file`; false with `problem` when it cannot be read.
bool Measure(const std::string& path, const std::string& rel, TRescueFile& file, std::string& problem,
             bool utf8Path) {
  // The name is set before hashing, so `file` carries `rel` even when the read fails.
  file.File = rel;
  int64_t bytes = 0;
  std::string error;
  if (!plat::Sha256File(path, file.Sha256, bytes, error, utf8Path)) {
    problem = "the file " + path + " cannot be read for its checksum: " + error;
    return false;
  }
  // Bytes is written only on success. On failure it keeps whatever `file` held before.
  file.Bytes = bytes;
  return true;
}

// True when every file of `files` under `base` still has its size and SHA-256.
bool Unchanged(const std::string& base, const std::vector<TRescueFile>& files, bool utf8Path) {
  for (const TRescueFile& f : files) {
    TRescueFile now;
    std::string problem;
    // A file that can no longer be read counts as changed. The loop stops at the first difference,
    // so later files are not hashed. An empty list gives true.
    if (!Measure(Under(base, f.File), f.File, now, problem, utf8Path)) return false;
    if (now.Bytes != f.Bytes || now.Sha256 != f.Sha256) return false;
  }
  return true;
}

void WriteWhole(const std::string& path, const std::string& text) {
  // The replace check runs before anything is opened. An exception from the check, the write or
  // the commit reaches the caller; MergeRescue turns such an exception into its `problem`.
  plat::CheckReplaceable(path, true);
  plat::OutputFile file(path, true, plat::OutputFile::Mode::WholeOrNothing);
  file.Write(text);
  file.Commit();
}

bool ReadText(const std::string& path, std::string& text) {
  try {
    plat::ReadOnlyFile file(path);
    const int64_t size = file.Size();
    // Negative sizes and files over 2^31 bytes are refused before any memory is allocated.
    if (size < 0 || size > (int64_t{1} << 31)) return false;
    text.resize(static_cast<size_t>(size));
    // The text is shrunk to the count ReadAt returns, so a file that shrank after Size() leaves no
    // trailing zero bytes.
    text.resize(file.ReadAt(0, text.data(), text.size()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void SortDatabases(std::vector<TRescueDatabase>& databases) {
  // The sort is stable, so entries with equal folder and dictionary keep their order. Folder
  // decides first, so ("a", "Z.DBM") comes before ("b", "A.DBM").
  std::stable_sort(databases.begin(), databases.end(), [](const TRescueDatabase& a, const TRescueDatabase& b) {
    return a.Folder != b.Folder ? a.Folder < b.Folder : a.Dictionary < b.Dictionary;
  });
}

void ListFiles(const std::string& base, const std::string& rel, std::vector<std::string>& files, int depth) {
  std::vector<plat::FolderEntry> entries;
  std::string error;
  // Past depth 200, or on a folder that cannot be read, the branch is dropped silently. `error` is
  // never reported, and `files` keeps what it already had.
  if (depth > 200 || !plat::ReadFolder(Under(base, rel), entries, error)) return;
  for (const plat::FolderEntry& e : entries) {
    const std::string path = rel + e.Name;
    // A link to a folder is listed as a file rather than entered. Loops through links therefore
    // cannot recurse.
    if (e.Folder && !e.Link) {
      // The trailing '/' lets the next level form child paths by plain concatenation, as in "a/" +
      // "B.DAT".
      ListFiles(base, path + "/", files, depth + 1);
    } else {
      files.push_back(path);
    }
  }
}

uint64_t FolderHash(const std::string& folder, const std::string& name) {
  uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](const std::string& s) {
    for (unsigned char c : s) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
  };
  add(folder);
  // The NUL separator keeps ("ab", "c") and ("a", "bc") apart; without it both would hash the same
  // three bytes.
  add(std::string(1, '\0'));
  add(name);
  return hash;
}
