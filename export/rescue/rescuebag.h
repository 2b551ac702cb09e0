// The rescue's output folder as a BagIt bag (RFC 8493): the rescue's own
// outputs as the payload under data/, bagit.txt, bag-info.txt (the payload's
// octets and files, the date, the tree), manifest-sha256.txt of every payload
// file and tagmanifest-sha256.txt of the tag files; and the check of a bag.
#pragma once

#include <string>

#include "export/rescue/rescueverify.h"

// The folder of a bag's payload: "data".
extern const char kBagPayload[];

// True when `out` is a bag (it holds bagit.txt).
bool IsBag(const std::string& out);

// Makes `out` a bag of the files under out/data/, the rescue of `tree`: every
// tag file written whole, the tag manifest last. False, with `problem`
// naming the file, when a payload file cannot be read or a tag file written.
bool WriteBag(const std::string& out, const std::string& tree, std::string& problem);

// Checks the bag `out` into `result` (paths relative to the bag): every
// manifest line's file with its SHA-256, no payload file outside the
// manifest, Payload-Oxum, the tag manifest. A fault of the bag's own tag
// files goes into result.BagProblems.
void VerifyBag(const std::string& out, TRescueVerification& result);

// A path of a manifest line: LF, CR and % percent-encoded; and back.
std::string BagEncodedPath(const std::string& path);
std::string BagDecodedPath(const std::string& path);
