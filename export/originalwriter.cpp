// The original delimited text writer: heading names in the text qualifier, the
// values as the field decoder's fast path writes them, CR LF after every line.
#include "originalwriter.h"

#include "platform.h"

namespace {

// Lines are handed to the output file in pieces of about this size.
constexpr size_t kChunkBytes = 256 * 1024;
const char kLineEnd[] = "\r\n";

// The lines of one thread: a copy of the writer's decoder and line plan.
class TOriginalRowFormatter : public TRowFormatter {
 public:
  TOriginalRowFormatter(const TFieldDecoder& decoder, const TLinePlan& line) : decoder_(decoder), line_(line) {}
  void Row(const TRow& row, TTextBuffer& out) override {
    decoder_.AppendLine(out, row.Record, line_);
    out.Append(kLineEnd, 2);
  }

 private:
  TFieldDecoder decoder_;
  TLinePlan line_;
};

}  // namespace

TOriginalTextWriter::TOriginalTextWriter(const ExportOptions& options) : options_(options) {}

void TOriginalTextWriter::BeginForm(const TFormStart& form) {
  out_ = form.Output;
  chunk_.Clear();
  complete_ = 0;
  chunk_.Reserve(kChunkBytes + 64 * 1024);
  std::string heading;
  for (size_t i = 0; i < form.Columns->size(); ++i) {
    if (i != 0) heading += options_.Delimiter;
    heading += options_.TextQualifier;
    heading += (*form.Columns)[i].Heading;
    heading += options_.TextQualifier;
  }
  heading += kLineEnd;
  chunk_.Append(heading.data(), heading.size());
  complete_ = chunk_.Size();
  decoder_ = std::make_unique<TFieldDecoder>(options_, *form.Database);
  line_ = decoder_->PlanLine(*form.Fields, form.RecordLength, options_.Delimiter);
}

void TOriginalTextWriter::Row(const TRow& row) {
  decoder_->AppendLine(chunk_, row.Record, line_);
  chunk_.Append(kLineEnd, 2);
  complete_ = chunk_.Size();
  if (complete_ >= kChunkBytes) HandOver();
}

std::unique_ptr<TRowFormatter> TOriginalTextWriter::MakeFormatter() {
  decoder_->PrepareCopies(line_);
  return std::make_unique<TOriginalRowFormatter>(*decoder_, line_);
}

void TOriginalTextWriter::FormattedRows(const char* bytes, size_t count, size_t /*rows*/) {
  if (count >= kChunkBytes / 4) {
    // A block's lines go to the file as they are, after the lines before them.
    HandOver();
    out_->Write(bytes, count);
    return;
  }
  chunk_.Append(bytes, count);
  complete_ = chunk_.Size();
  if (complete_ >= kChunkBytes) HandOver();
}

void TOriginalTextWriter::HandOver() {
  complete_ = 0;
  out_->Write(chunk_.Data(), chunk_.Size());
  chunk_.Clear();
}

void TOriginalTextWriter::EndForm(TFormEnd) {
  HandOver();
  decoder_.reset();
}

void TOriginalTextWriter::FailForm() noexcept {
  try {
    if (out_ && complete_ != 0) out_->Write(chunk_.Data(), complete_);
  } catch (...) {
    // The first error is the one to report.
  }
  complete_ = 0;
  chunk_.Clear();
  decoder_.reset();
}
