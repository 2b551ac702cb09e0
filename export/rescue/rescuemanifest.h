// The manifest of a rescue: what became of every database found under a tree
// (its files read and written with sizes and SHA-256, every form), as JSON and
// back, and the record of one database that a run writes as soon as that
// database is done, so that a run killed in any way goes on where it stopped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/core/writer.h"

struct ExportResult;

// A file of a database that the rescue read, or an output it wrote.
struct TRescueFile {
  std::string File;    // relative to the tree (inputs) or to the output folder (outputs), '/' between folders
  long long Bytes = 0;
  std::string Sha256;  // 64 lower-case hexadecimal digits
};

// A value of a form that an output could not write as its kind, named.
struct TRescueValue {
  long long Record = 0;  // the record's number in the data file, from 1
  std::string Field;     // UTF-8
  std::string What;      // "setToNull" (SQLite) or "keptAsStored" (lossless text)
  std::string Stored;    // the bytes the field stores, as ShownStored shows them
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
  // Of the values counted above the first kNamedPerFate of each by record, in
  // record order (within a record, kept as stored before set to NULL).
  std::vector<TRescueValue> NamedValues;
  long long Given = -1;  // records the dictionary gives for the form; -1: not known (a system form)
  long long Read = -1;   // whole records its data file holds of those; -1: not known
  long long Written() const { return Live + Deleted; }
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
  // Outputs (relative to the output folder) that had changed, or were gone,
  // since the earlier run that wrote them, and that this run wrote again.
  std::vector<std::string> ReplacedOutputs;
  // This run: outputs that could not be written (the error, naming the file);
  // each is also among Problems or its form's Reason. Not in the manifest.
  std::vector<std::string> WriteFailures;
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
  long long Planned = 0;                // interrupted: the databases the run was to do (done or not)
  std::vector<std::string> WalkProblems;  // folders that could not be read
  // Databases of an earlier run that the tree no longer holds: their outputs
  // stay in the output folder, outside this manifest's databases.
  struct TGone {
    std::string Folder, Dictionary, Output;
  };
  std::vector<TGone> Gone;
  std::vector<TRescueDatabase> Databases;
  TRescueTotals Totals() const;
};

// The manifest as JSON, and back; false with `problem` when the text is no manifest.
std::string ManifestJson(const TRescueManifest& manifest);
bool ParseManifest(const std::string& text, TRescueManifest& manifest, std::string& problem);

// The record of one finished database of the rescue of `tree` (absolute):
// its entry of the manifest's "databases" with the tree, and back.
std::string DatabaseRecordJson(const std::string& tree, const TRescueDatabase& database);
bool ParseDatabaseRecord(const std::string& text, std::string& tree, TRescueDatabase& database,
                         std::string& problem);

// The bytes `stored` of a database of `codePage` shown safely in one line of
// UTF-8: each byte as its character of the code page, but a control
// character (bytes 0 to 31 and 127, or a byte the code page leaves undefined)
// as \xNN (two upper-case hexadecimal digits) and a backslash as \\.
std::string ShownStored(std::string_view stored, int codePage);
// Adds to `form` the values of `result` (an export of its form) that became
// `fate`, their stored bytes shown in `codePage`.
void AddNamedValues(TRescueForm& form, const ExportResult& result, TValueFate fate, int codePage);

// Exit status of a finished rescue: 0 when every database is complete and
// the run was not interrupted; 1 otherwise.
int RescueExitStatus(const TRescueManifest& manifest);
