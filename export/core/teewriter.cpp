// One pass over a form's records for two writers.
#include "export/core/teewriter.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Formats each row for both writers into one piece of bytes: the first
// writer's bytes, the second's, then their two lengths (4 bytes each, in the
// machine's order). The lengths come last so that neither part is copied
// while rows are formatted; TTeeWriter::FormattedRows takes the parts apart.
class TTeeFormatter final : public TRowFormatter {
 public:
  // The tee formatter owns both formatters and calls them in the same order for every row.
  TTeeFormatter(std::unique_ptr<TRowFormatter> first, std::unique_ptr<TRowFormatter> second)
      : first_(std::move(first)), second_(std::move(second)) {}

  // Example: if the first formatter adds 10 bytes and the second adds 6, `out` grows by 24: the 10
  // bytes, the 6 bytes, then the lengths 10 and 6.
  void Row(const TRow& row, TTextBuffer& out) override {
    const size_t start = out.Size();
    first_->Row(row, out);
    const uint32_t firstBytes = static_cast<uint32_t>(out.Size() - start);
    second_->Row(row, out);
    const uint32_t secondBytes = static_cast<uint32_t>(out.Size() - start - firstBytes);
    char* lengths = out.Reserve(2 * sizeof(uint32_t));
    std::memcpy(lengths, &firstBytes, sizeof firstBytes);
    std::memcpy(lengths + sizeof firstBytes, &secondBytes, sizeof secondBytes);
    out.Commit(2 * sizeof(uint32_t));
  }

  long long ValuesKeptAsStored() const override {
    return first_->ValuesKeptAsStored() + second_->ValuesKeptAsStored();
  }

  // If one side gives no per-column counts, the other side's counts (or null) are returned as they
  // are. Otherwise sum_ is rebuilt at the longer size, so the pointer it returns holds only until
  // the next call.
  const std::vector<long long>* KeptByColumn() const override {
    const std::vector<long long>* a = first_->KeptByColumn();
    const std::vector<long long>* b = second_->KeptByColumn();
    if (!a || !b) return a ? a : b;
    sum_.assign(std::max(a->size(), b->size()), 0);
    for (size_t c = 0; c < a->size(); ++c) sum_[c] += (*a)[c];
    for (size_t c = 0; c < b->size(); ++c) sum_[c] += (*b)[c];
    return &sum_;
  }

  // Both formatters append to the same vector, the first's names before the second's.
  void TakeNamed(std::vector<TNamedValue>& named) override {
    first_->TakeNamed(named);
    second_->TakeNamed(named);
  }

 private:
  std::unique_ptr<TRowFormatter> first_, second_;
  mutable std::vector<long long> sum_;
};

}  // namespace

TTeeWriter::TTeeWriter(TWriter& first, TWriter& second) : writers_{&first, &second} {}

bool TTeeWriter::NeedsValues() const {
  return (Going(First) && writers_[First]->NeedsValues()) || (Going(Second) && writers_[Second]->NeedsValues());
}

// A writer that throws is told FailForm, and its error is kept for ThrowWhenBothFailed; the other
// writer goes on alone.
template <class Call>
void TTeeWriter::Guarded(size_t side, Call&& call) {
  if (!Going(side)) return;
  try {
    call(*writers_[side]);
  } catch (...) {
    errors_[side] = std::current_exception();
    writers_[side]->FailForm();
  }
}

// An error passes out only when neither side is going, and the first writer's error wins when both
// have one.
void TTeeWriter::ThrowWhenBothFailed() const {
  const bool firstOut = !Going(First), secondOut = !Going(Second);
  if (!firstOut || !secondOut) return;
  if (errors_[First]) std::rethrow_exception(errors_[First]);
  if (errors_[Second]) std::rethrow_exception(errors_[Second]);
}

void TTeeWriter::BeginForm(const TFormStart& form) {
  taking_[First] = true;
  taking_[Second] = true;
  errors_[First] = errors_[Second] = nullptr;
  formatted_ = TFormatted::Both;
  Guarded(First, [&](TWriter& w) { w.BeginForm(form); });
  // The second writer gets a copy of the form start without the output.
  TFormStart own = form;
  own.Output = nullptr;  // the file belongs to the first writer
  Guarded(Second, [&](TWriter& w) { w.BeginForm(own); });
  ThrowWhenBothFailed();
}

void TTeeWriter::Row(const TRow& row) {
  Guarded(First, [&](TWriter& w) { w.Row(row); });
  Guarded(Second, [&](TWriter& w) { w.Row(row); });
  ThrowWhenBothFailed();
}

void TTeeWriter::EndForm(TFormEnd end) {
  Guarded(First, [&](TWriter& w) { w.EndForm(end); });
  Guarded(Second, [&](TWriter& w) { w.EndForm(end); });
  ThrowWhenBothFailed();
}

void TTeeWriter::FailForm() noexcept {
  for (size_t side : {First, Second})
    if (Going(side)) writers_[side]->FailForm();
  taking_[First] = taking_[Second] = false;
}

// The second writer is asked for a formatter only when the first gives one. Without both, null is
// returned and the rows come through Row. With one side going, that writer's own formatter is
// used, and FormattedRows passes its bytes on unchanged.
std::unique_ptr<TRowFormatter> TTeeWriter::MakeFormatter() {
  const bool first = Going(First), second = Going(Second);
  if (first && second) {
    std::unique_ptr<TRowFormatter> a = writers_[First]->MakeFormatter();
    std::unique_ptr<TRowFormatter> b = a ? writers_[Second]->MakeFormatter() : nullptr;
    if (!a || !b) return nullptr;  // every row then goes through Row
    formatted_ = TFormatted::Both;
    return std::make_unique<TTeeFormatter>(std::move(a), std::move(b));
  }
  if (!first && !second) return nullptr;
  formatted_ = first ? TFormatted::First : TFormatted::Second;
  return writers_[first ? First : Second]->MakeFormatter();
}

void TTeeWriter::FormattedRows(const char* bytes, size_t count, size_t rows) {
  if (formatted_ != TFormatted::Both) {
    Guarded(formatted_ == TFormatted::First ? First : Second,
            [&](TWriter& w) { w.FormattedRows(bytes, count, rows); });
    ThrowWhenBothFailed();
    return;
  }
  // The rows' parts, found from the end of the bytes back to their start.
  std::vector<size_t>& ends = rowEnds_;
  ends.clear();
  // The rows are found by walking back from the end. Example: a row of 10+6 followed by a row of
  // 3+5 makes count 40: at end 40 the lengths are 3 and 5, giving end 24; there 10 and 6 give end
  // 0. So ends is {40, 24}.
  for (size_t end = count; end > 0 && ends.size() < rows;) {
    uint32_t lengths[2];
    std::memcpy(lengths, bytes + end - sizeof lengths, sizeof lengths);
    ends.push_back(end);
    end -= sizeof lengths + lengths[0] + lengths[1];
  }
  for (size_t side : {First, Second}) {
    if (!Going(side)) continue;
    if (!buffers_[side]) buffers_[side] = std::make_unique<TTextBuffer>();
    TTextBuffer& part = *buffers_[side];
    part.Clear();
    // Going through ends backwards puts the rows back in their first order; `side` indexes
    // `lengths`, the first length for the first writer and the second for the second.
    for (size_t i = ends.size(); i-- > 0;) {
      const size_t end = ends[i];
      uint32_t lengths[2];
      std::memcpy(lengths, bytes + end - sizeof lengths, sizeof lengths);
      const size_t start = end - sizeof lengths - lengths[0] - lengths[1];
      const size_t from = side == First ? start : start + lengths[0];
      part.Append(bytes + from, lengths[side]);
    }
    Guarded(side, [&](TWriter& w) { w.FormattedRows(part.Data(), part.Size(), ends.size()); });
  }
  ThrowWhenBothFailed();
}

// Only sides still marked as taking add their counts.
TValueCounts TTeeWriter::ValueCounts() const {
  TValueCounts sum;
  for (size_t side : {First, Second})
    if (taking_[side]) MergeValueCounts(sum, writers_[side]->ValueCounts());
  return sum;
}

// Both writers finish the run, whether or not either failed its form.
void TTeeWriter::FinishRun() {
  writers_[First]->FinishRun();
  writers_[Second]->FinishRun();
}

void TTeeWriter::AbandonRun() noexcept {
  writers_[First]->AbandonRun();
  writers_[Second]->AbandonRun();
}
