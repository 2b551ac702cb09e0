// The walk of a rescue: every data dictionary under a tree, the shard each
// falls to, and the names of the output folders and files, made so that any
// file system takes them.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One dictionary the walk found.
struct TFoundDictionary {
  std::string Folder;  // relative to the tree, as TRescueDatabase::Folder
  std::string Dictionary;
};

// Every dictionary ("rdrr?aaa.dbm", any letter case) under `tree` at every
// depth, sorted by folder and file name; links to folders are not followed,
// `skip` (an absolute folder, the output folder) is left out, and a folder
// that cannot be read goes to `problems` while the walk goes on.
// `cancel`, when given, is asked between folders: true ends the walk there.
std::vector<TFoundDictionary> WalkTree(const std::string& tree, const std::string& skip,
                                       std::vector<std::string>& problems,
                                       const std::function<bool()>& cancel = {});

// The shard (1 to `count`) a database falls to: a hash of its folder and
// dictionary that is the same on every machine and every run.
int ShardOf(const std::string& folder, const std::string& dictionary, int count);

// The name of a folder or file made from `name` (UTF-8) by the one rule of
// PortableName (export/core/tableentry.h), never empty.
std::string SafeFileName(const std::string& name);

// A database to rescue: where its dictionary lies and its output folder.
struct TRescueJob {
  TFoundDictionary Found;
  std::string Output;  // folder relative to the output folder
};

// Output folder names of the databases of `jobs` (the tree absolute, with a
// final separator): each named after its database (its dictionary's file
// name when the dictionary cannot be read) made safe, under its folder in the
// tree, a suffix " (2)" only where two of one folder would be the same
// without regard to letter case.
// `cancel`, when given, is asked between databases: true leaves the rest unnamed.
void NameOutputs(std::vector<TRescueJob>& jobs, const std::string& tree, int codePage,
                 const std::function<bool()>& cancel = {});
