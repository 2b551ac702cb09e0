// The writer that a run's options ask for.
#pragma once

#include <memory>

#include "export/exportoptions.h"
#include "export/writer.h"

// The delimited text writer of `options`: the original's (byte for byte as it
// always was) when no new output key is set, else the lossless text writer
// (UTF-8, RFC 4180 quoting, ISO dates, the deleted column, as set).
std::unique_ptr<TWriter> MakeTextWriter(const ExportOptions& options);
