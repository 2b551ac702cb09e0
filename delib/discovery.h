// Finding the DataEase databases of a folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct DatabaseEntry {
  std::string DisplayText;     // version label + database name
  std::string DictionaryFile;  // file name as the folder listing gives it
};

// "4.x  ", "5.x  ", "DfW  " for versions 3, 5, 6; empty for every other code.
std::string VersionLabel(uint8_t version);

// Receives the scan's results the moment they are made.
struct DiscoverySink {
  std::function<void(const std::string& scannedFolder)> Folder;
  std::function<void(const DatabaseEntry& entry)> Entry;
};

// Scans `folder` for dictionaries ("rdrr?aaa.dbm"): delivers the scanned folder
// (with a final separator) and then every entry in listing order. An empty text
// delivers nothing. A dictionary that cannot be read ends the scan with its error.
void FindDatabases(const std::string& folder, const DiscoverySink& sink);
