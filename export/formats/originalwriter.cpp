// The original delimited text writer: heading names in the text qualifier, the
// values as the field decoder's fast path writes them, CR LF after every line.
#include "export/formats/originalwriter.h"


namespace {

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
  lines_.Begin(form.Output);
  std::string heading;
  for (size_t i = 0; i < form.Columns->size(); ++i) {
    if (i != 0) heading += options_.Delimiter;
    heading += options_.TextQualifier;
    heading += (*form.Columns)[i].Heading;
    heading += options_.TextQualifier;
  }
  heading += kLineEnd;
  lines_.Lines(heading.data(), heading.size());
  decoder_ = std::make_unique<TFieldDecoder>(options_, *form.Database);
  line_ = TFieldDecoder::PlanLine(*form.Plans, options_.Delimiter);
}

void TOriginalTextWriter::Row(const TRow& row) {
  TTextBuffer& out = lines_.Buffer();
  decoder_->AppendLine(out, row.Record, line_);
  out.Append(kLineEnd, 2);
  lines_.LineDone();
}

std::unique_ptr<TRowFormatter> TOriginalTextWriter::MakeFormatter() {
  decoder_->PrepareCopies(line_);
  return std::make_unique<TOriginalRowFormatter>(*decoder_, line_);
}

void TOriginalTextWriter::FormattedRows(const char* bytes, size_t count, size_t /*rows*/) {
  lines_.Lines(bytes, count);
}

void TOriginalTextWriter::EndForm(TFormEnd) {
  lines_.HandOver();
  decoder_.reset();
}

void TOriginalTextWriter::FailForm() noexcept {
  lines_.Fail();
  decoder_.reset();
}
