// The rescue of a whole archive: every database found under a folder tree
// exported as lossless text and SQLite with its schema, each into a folder of
// its own under the output folder, and a manifest (files, sizes, SHA-256,
// what became of every form) and a report a person signs off. A run may take
// one shard of the databases; the shards' manifests are joined afterwards.
// Nothing is printed here: the front end is told of each database as it ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A file of a database that the rescue read, or an output it wrote.
struct TRescueFile {
  std::string File;    // relative to the tree (inputs) or to the output folder (outputs), '/' between folders
  long long Bytes = 0;
  std::string Sha256;  // 64 lower-case hexadecimal digits
};

struct TRescueForm {
  std::string Name;    // UTF-8
  std::string Status;  // "exported", "skipped" or "failed"
  std::string Reason;  // when not exported
  long long Live = 0;     // live records written
  long long Deleted = 0;  // deleted records written
  long long Columns = 0;  // columns of its text file, _deleted included
  long long ValuesSetToNull = 0;     // SQLite
  long long ValuesKeptAsStored = 0;  // lossless text
  bool ShortDataFile = false;        // the data file ends before the records its form lists
  // Skipped as a system form whose definition lies in the DataEase program
  // folder: no fault of the database, and no bar to its being complete.
  bool SystemForm = false;
  std::vector<TRescueFile> Outputs;  // its text file
  bool HasWarnings() const { return ValuesSetToNull > 0 || ValuesKeptAsStored > 0 || ShortDataFile; }
};

struct TRescueDatabase {
  std::string Folder;      // relative to the tree, '/' between folders; "" for the tree itself
  std::string Dictionary;  // the dictionary's file name
  std::string Name;        // UTF-8
  std::string Release;     // "4.x", "5.x", "DfW", "7" (or "unknown (version N)")
  int CodePage = 0;
  std::string Output;  // its folder relative to the output folder
  std::string Status;  // "complete", "incomplete" or "failed"
  std::string Error;   // failed: why the dictionary could not be read
  std::vector<std::string> Problems;  // what else went wrong: the SQLite file, the schema, a file not hashed
  std::vector<TRescueFile> Inputs;
  std::vector<TRescueFile> Outputs;  // its SQLite file and schema.json
  std::vector<TRescueForm> Forms;
  bool Reused = false;  // taken unchanged from the manifest of an earlier run
  long long Records() const;
};

struct TRescueTotals {
  long long Databases = 0, Complete = 0, Incomplete = 0, Failed = 0, Forms = 0, Records = 0;
};

struct TRescueManifest {
  std::string Program = "Veldrune2009CL";
  std::string Version;
  std::string Tree;  // absolute
  std::string Started, Finished;  // UTC, ISO 8601
  int ShardIndex = 0, ShardCount = 0;  // a shard's manifest: I of N; 0 otherwise
  bool Interrupted = false;             // the run was stopped before every database was done
  std::vector<std::string> WalkProblems;  // folders that could not be read
  std::vector<TRescueDatabase> Databases;
  TRescueTotals Totals() const;
};

struct TRescueOptions {
  std::string Tree;
  std::string Out;
  int Jobs = 0;  // databases at a time; 0: the number of cores
  int ShardIndex = 0, ShardCount = 0;  // this run takes shard I of N; 0: every database
  int CodePage = 0;  // 0: each database's own
  // Polled between forms and databases: true stops the run (what was done is kept).
  std::function<bool()> CancelRequested;
  // A database has ended (or was reused); `done` of `total`. Called one at a time.
  std::function<void(const TRescueDatabase& database, size_t done, size_t total)> DatabaseDone;
  // A folder that could not be read, or a name left out. Called one at a time.
  std::function<void(const std::string& problem)> WalkProblem;
};

// One dictionary the walk found.
struct TFoundDictionary {
  std::string Folder;  // relative to the tree, as TRescueDatabase::Folder
  std::string Dictionary;
};

// Every dictionary ("rdrr?aaa.dbm", any letter case) under `tree` at every
// depth, sorted by folder and file name; links to folders are not followed,
// `skip` (an absolute folder, the output folder) is left out, and a folder
// that cannot be read goes to `problems` while the walk goes on.
std::vector<TFoundDictionary> WalkTree(const std::string& tree, const std::string& skip,
                                       std::vector<std::string>& problems);

// The shard (1 to `count`) a database falls to: a hash of its folder and
// dictionary that is the same on every machine and every run.
int ShardOf(const std::string& folder, const std::string& dictionary, int count);

// The name of a folder or file made from `name` (UTF-8): characters a file
// name cannot hold on Windows or Linux replaced by '_', never empty.
std::string SafeFileName(const std::string& name);

// The outcome of a rescue run.
struct TRescueResult {
  enum class TState { Done, BadInput };
  TState State = TState::Done;
  std::string Problem;  // BadInput: why
  TRescueManifest Manifest;
  std::string ManifestFile;  // the manifest written (absolute)
  int Reused = 0;            // databases taken from an earlier run's manifest
};

// Runs the rescue of `options`: exports, then writes manifest.json and
// report.html (a shard: manifest-I-of-N.json alone), each replaced at once.
TRescueResult RunRescue(const TRescueOptions& options);

// Joins every shard manifest ("manifest-I-of-N.json") of `out` into
// manifest.json and report.html. False, with `problem`, when there is none,
// one cannot be read, they disagree or a shard is missing.
bool MergeRescue(const std::string& out, TRescueManifest& merged, std::string& problem);

// The manifest as JSON, and back; false with `problem` when the text is no manifest.
std::string ManifestJson(const TRescueManifest& manifest);
bool ParseManifest(const std::string& text, TRescueManifest& manifest, std::string& problem);

// The report of a manifest: one self-contained HTML page.
std::string RescueReportHtml(const TRescueManifest& manifest);

// `text` with &, <, >, " and ' written as HTML character references.
std::string HtmlEscape(const std::string& text);

// Exit status of a finished rescue: 0 when every database is complete and
// the run was not interrupted; 1 otherwise.
int RescueExitStatus(const TRescueManifest& manifest);
