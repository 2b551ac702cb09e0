// The text of one field of one record.
#pragma once

#include <cstdint>
#include <string>

#include "exportoptions.h"

class TDEInfoRec;
class TFieldRec;

// Appends the column text of `field` in `record` (of `recordLength` bytes) to `out`.
// A field reaching past the record writes an empty value ("" for text fields).
void AppendFieldText(std::string& out, const uint8_t* record, uint16_t recordLength,
                     const TFieldRec& field, const ExportOptions& options, TDEInfoRec& db);
