// What a script run shows a person at a terminal: one progress line on
// standard error while a form is exported, one summary line per table on
// standard output. Nothing of it goes to the log, and nothing at all when the
// streams are not terminals.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct ExportResult;

class TProgressLine {
 public:
  // Milliseconds from any fixed start; a test hands in a clock of its own.
  using TClock = std::function<int64_t()>;

  // `showProgress`: `err` is a terminal; `showSummary`: `out` is one. Without
  // a clock the steady clock of the system is used.
  TProgressLine(std::ostream& out, std::ostream& err, bool showProgress, bool showSummary, TClock clock = {});
  ~TProgressLine();
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // The progress callback for the export of `formName` (see ExportOptions);
  // empty when no progress line is shown. Starts the form's clock.
  std::function<bool(long long, long long)> Start(const std::string& formName);
  // After an export that ended normally: clears the progress line and writes
  // the summary line of `result`. `table`: the table of an SQL format's one
  // output, which `result`'s OutputPath then names; empty for a file per form.
  // `sheets`: the sheets of a workbook that the form went into (then `table` is unused).
  void Finish(const std::string& formName, const ExportResult& result, const std::string& table = std::string(),
              const std::vector<std::string>& sheets = {});
  // Clears the progress line (before an error message, or at the end).
  void Clear();

  // The progress line's text for `done` of `total` records at `perSecond`.
  static std::string ProgressText(const std::string& formName, long long done, long long total, long long perSecond);
  // The summary line's text (without line end).
  static std::string SummaryText(const std::string& formName, const ExportResult& result,
                                 const std::string& table = std::string(), const std::vector<std::string>& sheets = {});

 private:
  void Draw(long long done, long long total);

  std::ostream& out_;
  std::ostream& err_;
  bool showProgress_;
  bool showSummary_;
  TClock clock_;
  std::string form_;
  int64_t started_ = 0;
  int64_t drawn_ = 0;     // when the line was last drawn (or the form started)
  size_t shownWidth_ = 0;  // characters on the line now; 0 when it is clear
};
