// The whole lines of a text output, gathered and handed to its file in pieces.
#pragma once

#include <cstddef>

#include "export/core/textbuffer.h"

namespace plat {
class OutputFile;
}

class TLineChunks {
 public:
  // Starts a form's lines for `out` (none: the lines are only gathered, as for a preview).
  void Begin(plat::OutputFile* out);
  // Where a line is appended; LineDone once it is whole.
  TTextBuffer& Buffer() { return chunk_; }
  void LineDone() {
    complete_ = chunk_.Size();
    if (complete_ >= kChunkBytes) HandOver();
  }
  // Whole lines made elsewhere (one or many), after those gathered.
  void Lines(const char* bytes, size_t count);
  // Everything gathered goes to the file.
  void HandOver();
  // An error passes out: the whole lines not yet handed over go to the file as
  // far as they can. Never throws.
  void Fail() noexcept;

 private:
  // Lines are handed to the output file in pieces of about this size.
  static constexpr size_t kChunkBytes = 256 * 1024;

  plat::OutputFile* out_ = nullptr;
  TTextBuffer chunk_;
  size_t complete_ = 0;  // bytes of whole lines in chunk_
};
