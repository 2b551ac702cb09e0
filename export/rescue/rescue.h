// The rescue of a whole archive: every database found under a folder tree
// exported as lossless text and SQLite with its schema, each into a folder of
// its own under the output folder, and a manifest (files, sizes, SHA-256,
// what became of every form) and a report a person signs off. A run may take
// one shard of the databases; the shards' manifests are joined afterwards.
// Nothing is printed here: the front end is told of each database as it ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "export/rescue/rescuebag.h"
#include "export/rescue/rescuemanifest.h"
#include "export/rescue/rescuemerge.h"
#include "export/rescue/rescuereport.h"
#include "export/rescue/rescueverify.h"
#include "export/rescue/rescuewalk.h"

struct TRescueOptions {
  std::string Tree;
  std::string Out;
  int Jobs = 0;  // databases at a time; 0: the processors this process may use
  int ShardIndex = 0, ShardCount = 0;  // this run takes shard I of N; 0: every database
  int CodePage = 0;  // 0: each database's own
  // Polled between forms and databases: true stops the run (what was done is kept).
  std::function<bool()> CancelRequested;
  // A database has ended (or was reused); `done` of `total`. Called one at a time.
  std::function<void(const TRescueDatabase& database, size_t done, size_t total)> DatabaseDone;
  // A folder that could not be read, or a name left out. Called one at a time.
  std::function<void(const std::string& problem)> WalkProblem;
};

// The outcome of a rescue run.
struct TRescueResult {
  enum class TState {
    Done,
    BadInput,      // nothing was done: Problem says why
    NothingFound,  // the tree holds no data dictionary at all (a share that failed to mount): Problem
    NotWritten,    // the manifest, the report or a database's record could not be written: Problem
  };
  TState State = TState::Done;
  std::string Problem;  // why, when State is not Done
  TRescueManifest Manifest;
  std::string ManifestFile;  // the manifest written (absolute)
  int Reused = 0;            // databases taken from an earlier run's manifest
  // Outputs of databases that could not be written (a full disk, a refused
  // file): "<database>: <the error naming the file>", one per failure.
  std::vector<std::string> WriteFailures;
};

// Runs the rescue of `options`: exports, then writes manifest.json and
// report.html (a shard: manifest-I-of-N.json alone), each replaced at once.
TRescueResult RunRescue(const TRescueOptions& options);

