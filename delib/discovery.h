// Finding the DataEase databases of a folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct DatabaseEntry {
  std::string DisplayText;     // version label + database name
  std::string DictionaryFile;  // file name as the folder listing gives it
  uint8_t Version = 0;         // the dictionary's version code
  std::string DatabaseName;    // the name as stored, without the version label
};

// The file names of dictionaries, for plat::ListFolder (letter case ignored).
inline constexpr char kDictionaryPattern[] = "rdrr?aaa.dbm";

// "4.x  ", "5.x  ", "DfW  " for versions 3, 5, 6; empty for every other code.
std::string VersionLabel(uint8_t version);

// Receives the scan's results the moment they are made.
struct DiscoverySink {
  std::function<void(const std::string& scannedFolder)> Folder;
  std::function<void(const DatabaseEntry& entry)> Entry;
  // When set, a dictionary that cannot be read is reported here (its file
  // name and the error's message) and the scan goes on; when empty its error
  // ends the scan.
  std::function<void(const std::string& dictionaryFile, const std::string& error)> Damaged;
};

// Scans `folder` for dictionaries ("rdrr?aaa.dbm"): delivers the scanned folder
// (with a final separator) and then every entry in listing order. An empty text
// delivers nothing. A dictionary that cannot be read ends the scan with its error,
// unless the sink takes damaged dictionaries.
void FindDatabases(const std::string& folder, const DiscoverySink& sink);
