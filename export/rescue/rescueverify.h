// The check of a rescued output folder against its manifest: every output
// with its size and SHA-256, every input of the tree the same way, and no
// file in the output folder that the manifest does not know.
#pragma once

#include <string>
#include <vector>

struct TRescueVerification {
  long long Checked = 0;              // files compared
  std::vector<std::string> Changed;   // "<file>" (outputs relative to the output folder, inputs to the tree)
  std::vector<std::string> Missing;
  std::vector<std::string> Extra;     // files of the output folder that the manifest does not know
  std::vector<std::string> BagProblems;  // a bag's tag files that do not agree (a bag only)
  bool Agrees() const { return Changed.empty() && Missing.empty() && Extra.empty() && BagProblems.empty(); }
};

// Checks the output folder `out` (its manifest.json) and the tree it names.
// False, with `problem`, when there is no manifest to check against.
bool VerifyRescue(const std::string& out, TRescueVerification& result, std::string& problem);
