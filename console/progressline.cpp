// The progress line and the summary lines of a script run at a terminal.
#include "console/progressline.h"

#include <chrono>

#include "export/core/formoutput.h"

namespace {
// The line is drawn again at most this often: a few times a second.
constexpr int64_t kRedrawMs = 250;
}  // namespace

// With no clock given, the steady clock in milliseconds is used. It only has to be monotonic, not
// tied to the time of day.
TProgressLine::TProgressLine(std::ostream& out, std::ostream& err, bool showProgress, bool showSummary,
                             TClock clock)
    : out_(out), err_(err), showProgress_(showProgress), showSummary_(showSummary), clock_(std::move(clock)) {
  if (!clock_) {
    clock_ = [] {
      return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
    };
  }
}

TProgressLine::~TProgressLine() { Clear(); }

// The returned callback captures `this`, so it must not outlive the object. It draws no more than
// once per kRedrawMs, with the first draw at least 250 ms after the start, and it always returns
// true.
std::function<bool(long long, long long)> TProgressLine::Start(const std::string& formName) {
  if (!showProgress_) return {};
  form_ = formName;
  started_ = clock_();
  drawn_ = started_;
  return [this](long long done, long long total) {
    const int64_t now = clock_();
    if (now - drawn_ >= kRedrawMs) {
      drawn_ = now;
      Draw(done, total);
    }
    return true;
  };
}

std::string TProgressLine::ProgressText(const std::string& formName, long long done, long long total,
                                        long long perSecond) {
  // With a total of 0 or less the percent shows 100. For example, 50 of 200 gives 25.
  const long long percent = total > 0 ? done * 100 / total : 100;
  return formName + ": " + std::to_string(done) + " of " + CountOf(total, "record") + " (" +
         std::to_string(percent) + "%), " + std::to_string(perSecond) + " records/s";
}

void TProgressLine::Draw(long long done, long long total) {
  const int64_t elapsed = drawn_ - started_;
  // The rate is measured over the whole form. For example, 3000 records after 1500 ms gives 2000
  // records/s, and an elapsed time of 0 gives 0.
  const long long perSecond = elapsed > 0 ? static_cast<long long>(done * 1000 / elapsed) : 0;
  const std::string text = ProgressText(form_, done, total, perSecond);
  // "\r" goes back to the start of the line. The padding blanks out the tail of a longer earlier
  // text: a previous width of 40 and new text of 38 characters adds 2 spaces.
  std::string line = "\r" + text;
  if (text.size() < shownWidth_) line.append(shownWidth_ - text.size(), ' ');
  err_ << line;
  err_.flush();
  shownWidth_ = text.size();
}

void TProgressLine::Clear() {
  // When nothing is shown there is nothing to erase. Otherwise spaces overwrite the text and a
  // second "\r" leaves the cursor at the start of the line.
  if (shownWidth_ == 0) return;
  err_ << '\r' << std::string(shownWidth_, ' ') << '\r';
  err_.flush();
  shownWidth_ = 0;
}

std::string TProgressLine::SummaryText(const std::string& formName, const ExportResult& result,
                                      const std::string& table, const std::vector<std::string>& sheets) {
  // When sheets are given they replace the table prefix completely.
  std::string where = table.empty() ? std::string() : "table " + table + " of ";
  if (!sheets.empty()) {
    // "sheet A of", "sheets A and A (2) of", "sheets A, A (2) and A (3) of"
    where = sheets.size() == 1 ? "sheet " : "sheets ";
    for (size_t i = 0; i < sheets.size(); ++i) {
      where += (i == 0 ? "" : i + 1 == sheets.size() ? " and " : ", ") + sheets[i];
    }
    where += " of ";
  }
  std::string text = formName + ": " + CountOf(result.Records, "record") + " written to " + where + result.OutputPath;
  if (result.DataFileShort)
    text += " (warning: the data file ended after " + std::to_string(result.RecordsRead) + " of the " +
            CountOf(result.RecordCount, "record") + " the dictionary gives)";
  return text;
}

void TProgressLine::Finish(const std::string& formName, const ExportResult& result, const std::string& table,
                           const std::vector<std::string>& sheets) {
  // The line is cleared even when no summary follows, so a later message starts on a clean line.
  Clear();
  if (!showSummary_ || result.Status != ExportStatus::Done) return;
  out_ << SummaryText(formName, result, table, sheets) << '\n';
  // Under it each field with values that could not be written as their kind.
  const std::string& name = !sheets.empty() ? sheets.front() : !table.empty() ? table : formName;
  for (const std::string& text : FieldWarnings(name, result, !sheets.empty())) out_ << "  " << text << '\n';
  out_.flush();
}
