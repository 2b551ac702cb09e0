// The two definition readers, which take a file and return its fields, and
// the helpers they share. They know nothing of the catalog; the catalog picks
// a reader for a form and keeps what it returns (catalog.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "delib/detypes.h"

// Reads a definition file of the DataEase 5.x / DfW layout (newdefinition.cpp)
// into `definition`. Raises EInOutError naming the file when it cannot be
// read, ERangeError when a position in it lies past 65535; the fields read
// before the error are in `definition`.
void ReadNewDefinitionFile(const std::string& path, TDefinition& definition);
// Reads a definition file of the DataEase 4.x layout (olddefinition.cpp), the same way.
void ReadOldDefinitionFile(const std::string& path, TDefinition& definition);
// Stem of the definition file of a DataEase system form; empty for other names.
std::string SystemFormStem(std::string_view name);
// Splits a field text into lines at each carriage return (the last line kept even when empty).
std::vector<std::string> SplitFieldText(std::string_view text);
