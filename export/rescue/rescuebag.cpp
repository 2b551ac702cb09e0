// The rescue's output folder as a BagIt bag, and the check of one.
#include "export/rescue/rescuebag.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <vector>

#include "common/platform.h"
#include "export/rescue/rescuefiles.h"

// The payload folder's name; with a slash appended it is also the prefix that tells a payload
// manifest line from a tag manifest line.
const char kBagPayload[] = "data";

namespace {

// The four tag files, named relative to the bag's folder.
const char kDeclaration[] = "bagit.txt";
const char kInfo[] = "bag-info.txt";
const char kManifest[] = "manifest-sha256.txt";
const char kTagManifest[] = "tagmanifest-sha256.txt";

// One file's digest and size; the sizes of all payload files sum into Payload-Oxum.
struct TMeasured {
  std::string Digest;
  int64_t Bytes = 0;
};

// Every payload file of `out` ("data/...") with its SHA-256 and size; false,
// with each file that cannot be read (not a regular file, say) in `problems`.
bool MeasurePayload(const std::string& out, std::map<std::string, TMeasured>& payload,
                    std::vector<std::string>& problems) {
  std::vector<std::string> files;
  ListFiles(out, std::string(kBagPayload) + "/", files, 0);
  for (const std::string& f : files) {
    TMeasured m;
    std::string error;
    // Keys are the relative "data/..." paths, so they match the paths read back from a manifest
    // line and can be looked up with find.
    if (plat::Sha256File(Under(out, f), m.Digest, m.Bytes, error, true)) {
      payload[f] = m;
    } else {
      problems.push_back(Under(out, f) + ": " + error);
    }
  }
  // Files that could be read stay in `payload` even on false, so VerifyBag goes on with them and
  // only records the rest as problems.
  return problems.empty();
}

// Total bytes, a dot, then the file count: files of 100 and 23 bytes give "123.2".
std::string Oxum(const std::map<std::string, TMeasured>& payload) {
  int64_t bytes = 0;
  for (const auto& [file, m] : payload) bytes += m.Bytes;
  return std::to_string(bytes) + "." + std::to_string(payload.size());
}

// A label's value on one line.
std::string OneLine(const std::string& value) {
  std::string s;
  // Only CR and LF are escaped, so a value such as the source tree cannot break into a second
  // "Label:" line; unlike BagEncodedPath, % is left as it is.
  for (const char c : value) s += c == '\n' ? std::string("%0A") : c == '\r' ? std::string("%0D") : std::string(1, c);
  return s;
}

std::string ManifestLine(const std::string& digest, const std::string& path) {
  return digest + "  " + BagEncodedPath(path) + "\n";
}

// The lines of `text` (LF, CR LF or CR), empty ones left out.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  // Running to i == size flushes a last line that has no line end.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      // A CR LF pair ends one line, so "a\r\nb" gives "a" and "b" and no empty line between them.
      if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
    }
  }
  return lines;
}

// The value of `label` in a tag file of "Label: value" lines; empty when absent.
std::string LabelValue(const std::string& text, const std::string& label) {
  // The colon is part of the match, so the label "Payload" does not match a "Payload-Oxum:" line;
  // the first matching line wins, and only its leading blanks are cut.
  for (const std::string& line : Lines(text))
    if (line.rfind(label + ":", 0) == 0) {
      const size_t start = line.find_first_not_of(" \t", label.size() + 1);
      return start == std::string::npos ? std::string() : line.substr(start);
    }
  return std::string();
}

// True when `path` stays inside the bag: relative, no "." or ".." part.
bool InsideBag(const std::string& path) {
  // A leading slash, any backslash and any colon (a drive letter) are refused before the parts are
  // looked at.
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos ||
      path.find(':') != std::string::npos)
    return false;
  size_t start = 0;
  // The `<=` visits an empty last part, so "data/" and "data//x" are refused as well as "." and
  // "..".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// ASCII only and free of locale, so a digest written in capitals is read the same as one in lower
// case.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The lines of the manifest `name` of `out`, each file checked; `listed`
// takes the paths read. False when the manifest cannot be read.
bool CheckManifest(const std::string& out, const std::string& name, bool payloadManifest,
                   const std::map<std::string, TMeasured>& payload, std::set<std::string>& listed,
                   TRescueVerification& r) {
  std::string text;
  if (!plat::FileExists(out + name) || !ReadText(out + name, text)) {
    r.BagProblems.push_back(name + " is missing or cannot be read");
    return false;
  }
  for (const std::string& line : Lines(text)) {
    const size_t gap = line.find_first_of(" \t");
    // npos when the line has no blank, or nothing after its blanks; such a line gets an empty path
    // and is refused as not inside the bag.
    const size_t start = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
    const std::string digest = Lower(line.substr(0, gap));
    const std::string path = start == std::string::npos ? std::string() : BagDecodedPath(line.substr(start));
    const bool inPayload = path.rfind(std::string(kBagPayload) + "/", 0) == 0;
    // The payload manifest takes only data/ paths and the tag manifest only others, so neither can
    // vouch for the other's files.
    if (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos ||
        !InsideBag(path) || inPayload != payloadManifest) {
      r.BagProblems.push_back(name + ": not a line of this manifest: " + OneLine(line));
      continue;
    }
    // A repeated path is reported and not checked twice; `listed` is later used to find payload
    // files that no line names.
    if (!listed.insert(path).second) {
      r.BagProblems.push_back(name + ": listed twice: " + path);
      continue;
    }
    // Counts every well-formed, first-seen line, including one whose file then turns out to be
    // missing.
    ++r.Checked;
    TMeasured m;
    // Payload files are compared with the digests already measured; tag files are not in
    // `payload`, so they are hashed here.
    if (payloadManifest) {
      const auto it = payload.find(path);
      if (it == payload.end()) {
        r.Missing.push_back(path);
        continue;
      }
      m = it->second;
    } else {
      std::string error;
      if (!plat::FileExists(out + path)) {
        r.Missing.push_back(path);
        continue;
      }
      if (!plat::Sha256File(Under(out, path), m.Digest, m.Bytes, error, true)) {
        r.BagProblems.push_back(path + ": " + error);
        continue;
      }
    }
    if (m.Digest != digest) r.Changed.push_back(path);
  }
  // True even when lines were refused; false only for a manifest that cannot be read, which makes
  // the caller skip the search for extra files.
  return true;
}

}  // namespace

bool IsBag(const std::string& out) { return plat::FileExists(AbsoluteFolder(out) + kDeclaration); }

// % is escaped as well, so decoding is unambiguous: "50%" and LF become "50%25%0A".
std::string BagEncodedPath(const std::string& path) {
  std::string s;
  for (const char c : path) {
    if (c == '%') {
      s += "%25";
    } else if (c == '\n') {
      s += "%0A";
    } else if (c == '\r') {
      s += "%0D";
    } else {
      s += c;
    }
  }
  return s;
}

std::string BagDecodedPath(const std::string& path) {
  std::string s;
  for (size_t i = 0; i < path.size(); ++i) {
    // Near the end of the string substr gives fewer than three characters, which match no code, so
    // the character is copied as it is.
    const std::string code = path.substr(i, 3);
    if (code == "%25") {
      s += '%';
    } else if (code == "%0A" || code == "%0a") {
      s += '\n';
    } else if (code == "%0D" || code == "%0d") {
      s += '\r';
    } else {
      s += path[i];
      // A plain character moves on by one; `continue` skips the jump over a three-character code.
      continue;
    }
    i += 2;
  }
  return s;
}

bool WriteBag(const std::string& outFolder, const std::string& tree, std::string& problem) {
  const std::string out = AbsoluteFolder(outFolder);
  std::map<std::string, TMeasured> payload;
  std::vector<std::string> unread;
  // Nothing is written when any payload file is unreadable; only the first such file is named.
  if (!MeasurePayload(out, payload, unread)) {
    problem = unread.front();
    return false;
  }
  try {
    std::string manifest;
    // The map is ordered, so the manifest lists the files sorted by path.
    for (const auto& [file, m] : payload) manifest += ManifestLine(m.Digest, file);
    WriteWhole(out + kManifest, manifest);
    WriteWhole(out + kDeclaration, "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n");
    // The first ten characters give the calendar date of an ISO 8601 time, the form Bagging-Date
    // takes.
    WriteWhole(out + kInfo, "Bagging-Date: " + IsoTime(plat::UtcNow()).substr(0, 10) + "\n" +
                                "Payload-Oxum: " + Oxum(payload) + "\n" +
                                "External-Description: The rescue of the DataEase databases under a folder tree\n" +
                                "Source-Tree: " + OneLine(tree) + "\n");
    std::string tags;
    // These three are hashed after they are written, and the tag manifest is written last, so its
    // digests match the files on disk; it does not list itself.
    for (const char* name : {kDeclaration, kInfo, kManifest}) {
      std::string digest, error;
      int64_t bytes = 0;
      if (!plat::Sha256File(out + name, digest, bytes, error, true)) {
        problem = out + name + ": " + error;
        return false;
      }
      tags += ManifestLine(digest, name);
    }
    WriteWhole(out + kTagManifest, tags);
  } catch (const std::exception& e) {
    problem = e.what();
    return false;
  }
  return true;
}

void VerifyBag(const std::string& outFolder, TRescueVerification& r) {
  const std::string out = AbsoluteFolder(outFolder);
  std::string text;
  // A bagit.txt that is missing or unreadable yields no lines and is reported as not a
  // declaration; exactly two lines are required.
  const std::vector<std::string> declaration =
      ReadText(out + kDeclaration, text) ? Lines(text) : std::vector<std::string>();
  if (declaration.size() != 2 || declaration[0].rfind("BagIt-Version: ", 0) != 0 ||
      declaration[1] != "Tag-File-Character-Encoding: UTF-8")
    r.BagProblems.push_back(std::string(kDeclaration) + " is not a BagIt declaration");

  std::map<std::string, TMeasured> payload;
  // Unreadable payload files become bag problems and are left out of `payload`, so their manifest
  // lines are then reported as Missing.
  MeasurePayload(out, payload, r.BagProblems);
  std::set<std::string> listed;
  if (CheckManifest(out, kManifest, true, payload, listed, r)) {
    for (const auto& [file, m] : payload)
      if (!listed.count(file)) r.Extra.push_back(file);
  }
  // A missing bag-info.txt or label gives an empty value, which never equals a measured Oxum (that
  // always holds a dot) and is reported as missing.
  const std::string oxum = ReadText(out + kInfo, text) ? LabelValue(text, "Payload-Oxum") : std::string();
  if (oxum != Oxum(payload))
    r.BagProblems.push_back(std::string(kInfo) + ": Payload-Oxum " + (oxum.empty() ? "missing" : "is " + oxum) +
                            ", the payload holds " + Oxum(payload));
  std::set<std::string> tags;
  CheckManifest(out, kTagManifest, false, payload, tags, r);
  // Changed and Missing take both payload and tag paths from the two manifest checks, so they are
  // sorted only after both have run.
  std::sort(r.Changed.begin(), r.Changed.end());
  std::sort(r.Missing.begin(), r.Missing.end());
  std::sort(r.Extra.begin(), r.Extra.end());
}
