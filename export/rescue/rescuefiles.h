// The files of a rescue: paths under the tree and the output folder, the
// size and checksum of a file, and texts written whole or read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/rescue/rescuemanifest.h"

namespace plat {
struct DateTime;
}

// UTC, ISO 8601 ("2026-01-31T12:00:00Z").
std::string IsoTime(const plat::DateTime& time);

// `name` in `folder` ('/' between folders; `folder` may be empty).
std::string Joined(const std::string& folder, const std::string& name);

// `rel` ('/' between folders) under the absolute folder `base` (with a final separator).
std::string Under(const std::string& base, const std::string& rel);

// Every file under `base` + `rel` (links not followed), relative to `base`, added to `files`.
void ListFiles(const std::string& base, const std::string& rel, std::vector<std::string>& files, int depth = 0);

// FNV-1a over `folder`, a NUL and `name`: stable across runs and systems.
uint64_t FolderHash(const std::string& folder, const std::string& name);

// `folder` made absolute and normal, with a final separator.
std::string AbsoluteFolder(const std::string& folder);

// True when both name one existing folder.
bool SameFolder(const std::string& a, const std::string& b);

// The size and SHA-256 of `path` into `file` (named `rel`); false with
// `problem` when it cannot be read.
bool Measure(const std::string& path, const std::string& rel, TRescueFile& file, std::string& problem,
             bool utf8Path);

// True when every file of `files` under `base` still has its size and SHA-256.
bool Unchanged(const std::string& base, const std::vector<TRescueFile>& files, bool utf8Path);

// `text` written to `path` whole under a temporary name, then put in place.
void WriteWhole(const std::string& path, const std::string& text);

// The whole text of `path`; false when it cannot be read.
bool ReadText(const std::string& path, std::string& text);

// Sorted by folder, then dictionary.
void SortDatabases(std::vector<TRescueDatabase>& databases);
