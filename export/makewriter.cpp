// The writer that a run's options ask for.
#include "export/makewriter.h"

#include "export/losslesswriter.h"
#include "export/originalwriter.h"

// Returns the lossless text writer when the encoding is not Stored, the quoting is not Original,
// or ISO dates or the deleted column are set; otherwise it returns the original writer.
std::unique_ptr<TWriter> MakeTextWriter(const ExportOptions& options) {
  // Any one key is enough: with stored encoding and original quoting, setting only DeletedColumn
  // still picks the lossless writer.
  const bool lossless = options.Encoding != TEncoding::Stored || options.Quoting != TQuoting::Original ||
                        options.IsoDates || options.DeletedColumn;
  if (lossless) return std::make_unique<TLosslessTextWriter>(options);
  return std::make_unique<TOriginalTextWriter>(options);
}
