// What the fuzz targets share: a scratch folder per process and the forms they read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TFormRec;

namespace fuzz {

// A folder of this process under the temporary folder, ending in '/'.
const std::string& ScratchFolder();
// Writes `size` bytes to ScratchFolder() + name; returns the path.
std::string Put(const std::string& name, const uint8_t* data, size_t size);
void Put(const std::string& name, const std::string& bytes);

// Splits an input into parts at the 4-byte marker "\xFF\x00\xFF\x00"; the
// last part takes the rest. Missing parts are empty.
void Split(const uint8_t* data, size_t size, std::string* parts, int count);
// Reads `data` as the definition of the one form of a dictionary of
// `versionByte` through `read` (the new or the old layout's reader), with the
// definition file named `definitionFile`.
void FuzzDefinition(uint8_t versionByte, const char* definitionFile, void (*read)(TFormRec&),
                    const uint8_t* data, size_t size);

// The marker that Split looks for.
inline constexpr char kMarker[] = "\xFF\x00\xFF\x00";

}  // namespace fuzz
