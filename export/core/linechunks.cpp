#include "export/core/linechunks.h"

#include "common/platform.h"

void TLineChunks::Begin(plat::OutputFile* out) {
  out_ = out;
  chunk_.Clear();
  complete_ = 0;
  if (out_) chunk_.Reserve(kChunkBytes + 64 * 1024);
}

void TLineChunks::Lines(const char* bytes, size_t count) {
  if (out_ && count >= kChunkBytes / 4) {
    // A block's lines go to the file as they are, after the lines before them.
    HandOver();
    out_->Write(bytes, count);
    return;
  }
  chunk_.Append(bytes, count);
  LineDone();
}

void TLineChunks::HandOver() {
  complete_ = 0;
  if (out_ && chunk_.Size() != 0) out_->Write(chunk_.Data(), chunk_.Size());
  chunk_.Clear();
}

void TLineChunks::Fail() noexcept {
  try {
    if (out_ && complete_ != 0) out_->Write(chunk_.Data(), complete_);
  } catch (...) {
    // The first error is the one to report.
  }
  complete_ = 0;
  chunk_.Clear();
}
