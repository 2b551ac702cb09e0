// The rescue's output folder as a BagIt bag: a checker written here from
// RFC 8493 alone (its own parsing, checksums by coreutils' sha256sum) on the
// bag of a small tree, whole runs, shards and their merge; --verify on a bag
// and on bags spoilt one way each; a bag and a plain output folder never mixed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "console/commandline.h"
#include "dewriter.h"
#include "export/rescue/rescuebag.h"

#ifndef _WIN32

namespace {

namespace fs = std::filesystem;

// A tree of `count` small databases, one a folder.
std::string SmallTree(const std::string& root, int count) {
  // Each database gets its own folder under tree/; the returned path keeps its final '/', which
  // callers strip before comparing it with Source-Tree.
  const std::string tree = root + "tree/";
  for (int i = 0; i < count; ++i) {
    detest::DatabaseSpec d;
    d.Title = "Db" + std::to_string(i);
    detest::FormSpec form;
    form.Name = "Items";
    form.FileName = "ITEMS.DBM";
    form.RecordLength = 9;
    form.Fields = {detest::TextField("Item", 1, 8)};
    // Each database holds one record whose text differs by index ("a0", "a1", ...), so no two
    // payload files are alike.
    form.Records.push_back(detest::Record(9, false).Text(1, "a" + std::to_string(i)));
    d.Forms = {form};
    // The first folder's name holds a '%', written "%25" in the bag's manifest.
    const std::string folder = tree + (i == 0 ? "100%" : "d" + std::to_string(100 + i)) + "/";
    fs::create_directories(folder);
    detest::WriteDatabase(folder, d);
  }
  return tree;
}

int RunCommand(std::vector<std::string> args, std::string* output = nullptr) {
  // RunToolCommand takes the program name first, as argv would hold it; output and error streams
  // are joined so a test can search a message without knowing which stream carries it.
  args.insert(args.begin(), "Veldrune2009CL");
  std::ostringstream o, e;
  const int status = RunToolCommand(args, o, e);
  if (output) *output = o.str() + e.str();
  return status;
}

// ---- The checker, from RFC 8493 ----------------------------------------

// SHA-256 of a file by /usr/bin/sha256sum (not the program's own code).
std::string Sha256Sum(const std::string& path) {
  // The path is put in single quotes for the shell, each quote inside written as '\'' (close,
  // escaped quote, reopen), so names with '%', spaces or quotes reach the shell as one word.
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // The file goes in on standard input, so the line sha256sum prints starts with the 64 hex
  // digits; if popen fails the empty result matches no digest and the file counts as changed.
  FILE* pipe = popen(("/usr/bin/sha256sum < " + quoted).c_str(), "r");
  if (!pipe) return "";
  char buffer[128] = {};
  // One read of at most 127 bytes holds the digest line; the zeroed buffer and the explicit length
  // keep the string to what was read.
  const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  return std::string(buffer, n).substr(0, 64);
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  // CR LF and LF endings give the same lines, and blank lines are dropped, so a final newline adds
  // no empty entry.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Section 2.1.3: LF, CR and % are percent-encoded in a manifest's paths.
std::string Unescaped(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' needs two characters after it to be decoded; one near the end, as in "data/100%", is
    // kept as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      // The two characters are read as hex and give one byte: "%25" becomes '%', "%0A" an LF.
      const int code = std::stoi(s.substr(i + 1, 2), nullptr, 16);
      r += static_cast<char>(code);
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

// "checksum whitespace path" lines: path -> checksum; faults noted.
std::map<std::string, std::string> ReadManifest(const std::string& file, std::vector<std::string>& faults) {
  // Entries are keyed by the decoded path so they can be matched against file names from the
  // directory walk; a path listed twice keeps its last digest.
  std::map<std::string, std::string> entries;
  if (!fs::exists(file)) {
    faults.push_back("no " + file);
    return entries;
  }
  // Exactly 64 hex digits, then spaces or tabs, then the rest of the line as the path, so spaces
  // inside a path stay part of it.
  static const std::regex line(R"(([0-9a-fA-F]{64})[ \t]+(.+))");
  for (const std::string& l : TextLines(detest::ReadFile(file))) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) {
      faults.push_back("bad manifest line: " + l);
      continue;
    }
    std::string digest = m[1];
    // Digests are lowered because sha256sum prints lowercase hex and the comparison is plain
    // string equality.
    for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    entries[Unescaped(m[2])] = digest;
  }
  return entries;
}

// Every fault the bag `bag` (with a final '/') has; empty for a valid bag.
std::vector<std::string> CheckBag(const std::string& bag, const std::string& tree) {
  // Faults pile up and every check runs after a failed one, so one call lists all of them; only a
  // missing data/ folder ends the check early.
  std::vector<std::string> faults;
  // 2.1.1: the declaration, exactly.
  if (!fs::exists(bag + "bagit.txt") ||
      detest::ReadFile(bag + "bagit.txt") != "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n")
    faults.push_back("bagit.txt");
  // 2.1.2: the payload directory.
  if (!fs::is_directory(bag + "data")) return faults.push_back("no data/"), faults;
  // Payload paths take the same "data/..." form with '/' separators as the manifest's, and carry
  // sizes for the Payload-Oxum sum.
  std::map<std::string, uintmax_t> payload;
  for (const auto& e : fs::recursive_directory_iterator(bag + "data"))
    if (e.is_regular_file()) {
      payload["data/" + fs::relative(e.path(), bag + "data").generic_string()] = e.file_size();
    } else if (!e.is_directory()) {
      faults.push_back("payload holds what is not a file: " + e.path().string());
    }
  // The run's own two outputs must be in the payload, whatever else it holds.
  for (const char* own : {"data/manifest.json", "data/report.html"})
    if (!payload.count(own)) faults.push_back(std::string("payload lacks ") + own);
  // 2.1.3: every payload file in the manifest with its checksum, nothing else.
  const auto manifest = ReadManifest(bag + "manifest-sha256.txt", faults);
  // Each manifest entry must name a payload file and its digest must equal what sha256sum computes
  // for that file.
  for (const auto& [path, digest] : manifest) {
    if (!payload.count(path)) {
      faults.push_back("manifest names a file not in the payload: " + path);
    } else if (Sha256Sum(bag + path) != digest) {
      faults.push_back("checksum differs: " + path);
    }
  }
  // The other direction: a payload file that no manifest line names.
  for (const auto& [path, size] : payload)
    if (!manifest.count(path)) faults.push_back("payload file not in the manifest: " + path);
  // 2.2.2: bag-info.txt, "Label: value" lines.
  std::map<std::string, std::string> info;
  if (fs::exists(bag + "bag-info.txt"))
    for (const std::string& l : TextLines(detest::ReadFile(bag + "bag-info.txt"))) {
      // Labels are split at the first ": "; a line without it, or one starting with a space or
      // tab, is reported instead of being joined to the line before.
      const size_t colon = l.find(": ");
      if (colon == std::string::npos || l[0] == ' ' || l[0] == '\t') {
        faults.push_back("bag-info.txt line: " + l);
        continue;
      }
      info[l.substr(0, colon)] = l.substr(colon + 2);
    }
  // Payload-Oxum is "octets.count": two files of 10 and 32 bytes must give "42.2".
  uintmax_t octets = 0;
  for (const auto& [path, size] : payload) octets += size;
  // Indexing info inserts an empty value for a missing label, so a missing Payload-Oxum is
  // reported like a wrong one.
  if (info["Payload-Oxum"] != std::to_string(octets) + "." + std::to_string(payload.size()))
    faults.push_back("Payload-Oxum " + info["Payload-Oxum"]);
  // Only the four-two-two digit shape is checked, not that the date exists.
  if (!std::regex_match(info["Bagging-Date"], std::regex(R"(\d{4}-\d{2}-\d{2})")))
    faults.push_back("Bagging-Date " + info["Bagging-Date"]);
  // Source-Tree must equal the tree as given, without its final '/'.
  if (info["Source-Tree"] != tree) faults.push_back("Source-Tree " + info["Source-Tree"]);
  // 2.2.1: the tag manifest: tag files only, each with its checksum.
  const auto tags = ReadManifest(bag + "tagmanifest-sha256.txt", faults);
  // The three tag files must each be listed in the tag manifest.
  for (const char* tag : {"bagit.txt", "bag-info.txt", "manifest-sha256.txt"})
    if (!tags.count(tag)) faults.push_back(std::string("tag manifest lacks ") + tag);
  for (const auto& [path, digest] : tags) {
    // An entry under data/ belongs to the payload manifest, and one naming a missing file cannot
    // be checked; both are faults.
    if (path.rfind("data/", 0) == 0 || !fs::exists(bag + path)) {
      faults.push_back("tag manifest names " + path);
    } else if (Sha256Sum(bag + path) != digest) {
      faults.push_back("tag checksum differs: " + path);
    }
  }
  return faults;
}

// One fault per line, so comparing with "" prints every fault at once when a bag fails.
std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// ---- The tests ----------------------------------------------------------

TEST(BagTest, PathsArePercentEncodedAsTheRfcSays) {
  // Only '%', LF and CR are encoded; the space stays as it is.
  EXPECT_EQ(BagEncodedPath("data/a%b\nc\rd e"), "data/a%25b%0Ac%0Dd e");
  EXPECT_EQ(BagDecodedPath("data/a%25b%0Ac%0Dd e"), "data/a%b\nc\rd e");
  // A '%' without two characters after it decodes to itself, so a bare "100%" reads back
  // unchanged.
  EXPECT_EQ(BagDecodedPath("data/100%"), "data/100%");
}

TEST(BagTest, WholeRunResumedRunAndMergedShardsAreValidBags) {
  detest::TempFolder root;
  const std::string tree = SmallTree(root.Path(), 3);
  // The tree without its final '/', as Source-Tree holds it.
  const std::string treeText = tree.substr(0, tree.size() - 1);
  const std::string bag = root.Path() + "bag/";
  std::string said;
  ASSERT_EQ(RunCommand({"--rescue", tree, bag, "--bag"}, &said), 0) << said;
  EXPECT_EQ(Joined(CheckBag(bag, treeText)), "");
  EXPECT_FALSE(fs::exists(bag + "manifest.json"));  // the payload only under data/
  // The folder "100%" must appear encoded as "100%25", after the two-space separator.
  EXPECT_NE(detest::ReadFile(bag + "manifest-sha256.txt").find("  data/100%25/"), std::string::npos);
  EXPECT_EQ(RunCommand({"--verify", bag}, &said), 0) << said;
  EXPECT_NE(said.find("everything agrees with the manifest"), std::string::npos) << said;

  // A second run reuses everything and leaves a valid bag.
  ASSERT_EQ(RunCommand({"--rescue", tree, bag, "--bag"}, &said), 0) << said;
  // Reusing the earlier outputs must still rewrite the manifests and bag-info.txt so they agree
  // with the payload.
  EXPECT_EQ(Joined(CheckBag(bag, treeText)), "");

  // Shards: no bag until the merge makes one.
  const std::string sharded = root.Path() + "sharded/";
  // Each shard writes its part under data/ with its own "manifest-1-of-2.json"-style name, and
  // neither writes bag files; only --rescue-merge with --bag makes the folder a bag.
  ASSERT_EQ(RunCommand({"--rescue", tree, sharded, "--bag", "--shard", "1/2"}, &said), 0) << said;
  ASSERT_EQ(RunCommand({"--rescue", tree, sharded, "--bag", "--shard", "2/2"}, &said), 0) << said;
  EXPECT_FALSE(fs::exists(sharded + "bagit.txt"));
  EXPECT_TRUE(fs::exists(sharded + "data/manifest-1-of-2.json"));
  ASSERT_EQ(RunCommand({"--rescue-merge", sharded, "--bag"}, &said), 0) << said;
  EXPECT_EQ(Joined(CheckBag(sharded, treeText)), "");
  EXPECT_EQ(RunCommand({"--verify", sharded}, &said), 0) << said;
}

TEST(BagTest, VerifyFailsOnEverySpoiltBag) {
  detest::TempFolder root;
  const std::string tree = SmallTree(root.Path(), 2);
  const std::string treeText = tree.substr(0, tree.size() - 1);
  const std::string good = root.Path() + "good/";
  std::string said;
  ASSERT_EQ(RunCommand({"--rescue", tree, good, "--bag"}, &said), 0) << said;
  ASSERT_EQ(Joined(CheckBag(good, treeText)), "");
  std::string csv;
  // The last .csv visited is the file the payload cases spoil; its path is relative to the bag,
  // starting "data/".
  for (const auto& e : fs::recursive_directory_iterator(good + "data"))
    if (e.path().extension() == ".csv") csv = fs::relative(e.path(), good).generic_string();
  ASSERT_FALSE(csv.empty());

  struct Case {
    const char* What;
    std::function<void(const std::string& bag)> Spoil;
    std::string Said;  // a line --verify prints
  };
  const Case cases[] = {
      {"one payload byte changed",
       [&](const std::string& bag) {
         std::string bytes = detest::ReadFile(bag + csv);
         // Flipping the lowest bit of the first byte keeps the size, so Payload-Oxum stays right
         // and only the checksum shows the change.
         bytes[0] = static_cast<char>(bytes[0] ^ 1);
         detest::WriteFile(bag + csv, bytes);
       },
       "changed: " + csv + "\n"},
      {"a payload file removed", [&](const std::string& bag) { fs::remove(bag + csv); }, "missing: " + csv + "\n"},
      {"a file added to data/", [](const std::string& bag) { detest::WriteFile(bag + "data/stray.txt", "s"); },
       "extra: data/stray.txt\n"},
      {"Payload-Oxum wrong",
       [](const std::string& bag) {
         std::string info = detest::ReadFile(bag + "bag-info.txt");
         // "1" is put in front of the value, so the line stays well formed but the value is wrong;
         // --verify sees it as a changed bag-info.txt through the tag manifest.
         info.replace(info.find("Payload-Oxum: "), 14, "Payload-Oxum: 1");
         detest::WriteFile(bag + "bag-info.txt", info);
       },
       "changed: bag-info.txt\n"},
      {"a FIFO in data/ (never opened)",
       [](const std::string& bag) { ASSERT_EQ(mkfifo((bag + "data/fifo").c_str(), 0600), 0); },
       "data/fifo: it is not a regular file\n"},
      {"a tag file removed", [](const std::string& bag) { fs::remove(bag + "manifest-sha256.txt"); },
       "bag: manifest-sha256.txt is missing or cannot be read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case starts from a fresh copy of the good bag, so spoilings never add up.
    const std::string bag = root.Path() + "spoilt/";
    fs::remove_all(bag);
    fs::copy(good, bag, fs::copy_options::recursive);
    // The copy passes before it is spoilt, so a failure afterwards comes from this case's change
    // alone.
    ASSERT_EQ(RunCommand({"--verify", bag}, &said), 0) << said;
    c.Spoil(bag);
    EXPECT_NE(Joined(CheckBag(bag, treeText)), "");  // the checker sees it too
    // Status 1 is a bag that disagrees; the next test shows 2 for a refused command.
    EXPECT_EQ(RunCommand({"--verify", bag}, &said), 1);
    EXPECT_NE(said.find(c.Said), std::string::npos) << said;
    EXPECT_EQ(said.find("everything agrees"), std::string::npos) << said;
  }
}

TEST(BagTest, ABagAndAPlainOutputFolderNeverMix) {
  detest::TempFolder root;
  const std::string tree = SmallTree(root.Path(), 1);
  // A plain output folder and a bag, made from the same tree, for the mixing cases.
  const std::string plain = root.Path() + "plain/", bag = root.Path() + "bag/";
  std::string said;
  ASSERT_EQ(RunCommand({"--rescue", tree, plain}, &said), 0) << said;
  ASSERT_EQ(RunCommand({"--rescue", tree, bag, "--bag"}, &said), 0) << said;
  struct Case {
    std::vector<std::string> Args;
    int Status;
    const char* Said;
  };
  // Every refused combination gives status 2 and a message naming the right switch; the last two
  // cases show that the refusals left both folders usable.
  const Case cases[] = {
      {{"--rescue", tree, plain, "--bag"}, 2, "not a BagIt bag: run it without --bag"},
      {{"--rescue-merge", plain, "--bag"}, 2, "not a BagIt bag"},
      {{"--rescue", tree, bag}, 2, "is a BagIt bag (its outputs in data/): run it with --bag"},
      {{"--rescue-merge", bag}, 2, "is a BagIt bag"},
      {{"--verify", bag, "--bag"}, 2, "--bag goes with --rescue or --rescue-merge"},
      {{"--list", tree, "--bag"}, 2, "--bag goes with --rescue or --rescue-merge"},
      {{"--rescue", tree, tree, "--bag"}, 2, "cannot be the tree"},
      {{"--rescue", tree, plain}, 0, ""},  // each still takes its own kind of run
      {{"--rescue", tree, bag, "--bag"}, 0, ""},
  };
  for (const Case& c : cases) {
    // The first and last argument in the message tell which case failed.
    EXPECT_EQ(RunCommand(c.Args, &said), c.Status) << c.Args[0] << " " << c.Args.back() << ": " << said;
    EXPECT_NE(said.find(c.Said), std::string::npos) << said;
  }
  // None of the refused runs wrote bag files into the tree or the plain folder.
  EXPECT_FALSE(fs::exists(tree + "bagit.txt"));
  EXPECT_FALSE(fs::exists(plain + "bagit.txt"));
}

}  // namespace

#endif
