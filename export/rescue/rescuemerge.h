// The merge of the manifests of a sharded rescue.
#pragma once

#include <string>

#include "export/rescue/rescuemanifest.h"

// The name of shard I of N's manifest: "manifest-I-of-N.json".
std::string ShardManifestName(int index, int count);

// Joins every shard manifest ("manifest-I-of-N.json") of `out` into
// manifest.json and report.html. False, with `problem`, when there is none,
// one cannot be read, they disagree or a shard is missing.
bool MergeRescue(const std::string& out, TRescueManifest& merged, std::string& problem);

