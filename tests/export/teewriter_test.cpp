// One pass for two writers: every row reaches both, in order, whether rows
// come one at a time or as the bytes of formatters; the failure of one writer
// takes nothing from the other, and only the failure of both ends the form.
#include "export/core/teewriter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "export/core/textbuffer.h"

namespace {

// Writes "<tag><record>;" for each row and throws once the record `failAt` comes.
class TRecordingWriter : public TWriter {
 public:
  // failAt is the first record this writer refuses; 100 lies past the ten records, so such a
  // writer never fails.
  TRecordingWriter(char tag, long long failAt) : tag_(tag), failAt_(failAt) {}

  // Only 'a' asks for a file per form, and the test expects the tee to report true.
  bool FilePerForm() const override { return tag_ == 'a'; }
  bool NeedsValues() const override { return false; }
  void BeginForm(const TFormStart& form) override {
    begun_ = true;
    gotFile_ = form.Output != nullptr;
  }
  // Take throws before appending, so Written holds exactly the rows before failAt.
  void Row(const TRow& row) override {
    TTextBuffer line;
    Line(row.Number, line);
    Take(row.Number, line.Data(), line.Size());
  }
  void EndForm(TFormEnd) override { ended_ = true; }
  void FailForm() noexcept override { failed_ = true; }
  std::unique_ptr<TRowFormatter> MakeFormatter() override { return std::make_unique<TFormatter>(*this); }
  void FormattedRows(const char* bytes, size_t count, size_t rows) override {
    // The last record of these rows tells whether this writer fails now.
    const std::string text(bytes, count);
    // Blocks end with ';', so searching for the tag from the second-to-last byte finds the last
    // line. In "a4;a5;a6;" it lands on the 'a' of "a6", and stoll reads 6 up to the ';'. If that
    // record fails, the whole block is refused.
    const size_t last = text.rfind(tag_, text.size() - 2);
    Take(std::stoll(text.substr(last + 1)), bytes, count);
    // Only accepted blocks reach this line, because Take throws first for a refused one.
    rows_ += rows;
  }
  TValueCounts ValueCounts() const override {
    TValueCounts counts;
    // The two writers' counts do not overlap: 'a' has 2 kept in one column, and 'b' has 3 nulled
    // in the second of two columns. This lets the merged counts of the tee be checked exactly.
    counts.KeptAsStored = tag_ == 'a' ? 2 : 0;
    counts.SetToNull = tag_ == 'b' ? 3 : 0;
    counts.Columns.resize(tag_ == 'a' ? 1 : 2);
    counts.Columns[0].KeptAsStored = counts.KeptAsStored;
    counts.Columns.back().SetToNull = counts.SetToNull;
    return counts;
  }

  std::string Written;
  bool begun_ = false, ended_ = false, failed_ = false, gotFile_ = false;
  size_t rows_ = 0;

 private:
  // The formatter uses the owner's Line, so the bytes of a block are the same as those of Row, and
  // only 'a' reports a kept value.
  class TFormatter : public TRowFormatter {
   public:
    explicit TFormatter(const TRecordingWriter& w) : w_(w) {}
    void Row(const TRow& row, TTextBuffer& out) override { w_.Line(row.Number, out); }
    long long ValuesKeptAsStored() const override { return w_.tag_ == 'a' ? 1 : 0; }

   private:
    const TRecordingWriter& w_;
  };
  void Line(long long record, TTextBuffer& out) const {
    const std::string line = tag_ + std::to_string(record) + ";";
    out.Append(line.data(), line.size());
  }
  void Take(long long record, const char* bytes, size_t count) {
    if (record >= failAt_) throw std::runtime_error(std::string(1, tag_) + " failed at " + std::to_string(record));
    Written.append(bytes, count);
  }

  char tag_;
  long long failAt_;
};

// Lines(tag, 1, 0) is empty, which is the expected text of a writer that fails in its first block.
std::string Lines(char tag, long long from, long long to) {
  std::string s;
  for (long long r = from; r <= to; ++r) s += tag + std::to_string(r) + ";";
  return s;
}

struct TCase {
  const char* Name;
  bool Formatters;  // rows through formatters, in blocks of three
  long long FirstFailsAt, SecondFailsAt;  // the record at which each writer fails (100: never)
};

class TeeWriterTest : public ::testing::TestWithParam<TCase> {};

TEST_P(TeeWriterTest, EachWriterGetsEveryRowUntilItFails) {
  const TCase& c = GetParam();
  constexpr long long kRecords = 10;
  TRecordingWriter a('a', c.FirstFailsAt), b('b', c.SecondFailsAt);
  TTeeWriter tee(a, b);
  EXPECT_TRUE(tee.FilePerForm());
  // The address of a only makes the pointer non-null; the test then checks that only 'a' received
  // it.
  plat::OutputFile* file = reinterpret_cast<plat::OutputFile*>(&a);  // only passed on, never used
  TFormStart start;
  start.Output = file;
  bool passedOut = false;
  try {
    tee.BeginForm(start);
    if (c.Formatters) {
      std::unique_ptr<TRowFormatter> f = tee.MakeFormatter();
      ASSERT_NE(f, nullptr);
      // With ten records, the blocks hold records 1–3, 4–6, 7–9 and 10.
      for (long long first = 1; first <= kRecords; first += 3) {
        TTextBuffer block;
        size_t rows = 0;
        for (long long r = first; r < first + 3 && r <= kRecords; ++r, ++rows) {
          TRow row;
          row.Number = r;
          f->Row(row, block);
        }
        tee.FormattedRows(block.Data(), block.Size(), rows);
      }
      // The tee's formatter reports 1, which is the share of 'a'.
      EXPECT_EQ(f->ValuesKeptAsStored(), 1);
    } else {
      for (long long r = 1; r <= kRecords; ++r) {
        TRow row;
        row.Number = r;
        tee.Row(row);
      }
    }
    tee.EndForm(TFormEnd::Complete);
  } catch (const std::runtime_error& e) {
    // This is reached only when both writers fail. The error of 'a' passes out even when 'b' fails
    // first, as in RowsBothFail, where 'b' fails at 3 and 'a' at 5.
    passedOut = true;
    EXPECT_EQ(std::string(e.what()).substr(0, 1), "a") << "the first writer's error passes out";
    tee.FailForm();
  }
  EXPECT_TRUE(a.gotFile_);
  EXPECT_FALSE(b.gotFile_) << "the file belongs to the first writer alone";
  const bool aFails = c.FirstFailsAt <= kRecords, bFails = c.SecondFailsAt <= kRecords;
  EXPECT_EQ(passedOut, aFails && bFails);
  EXPECT_EQ(static_cast<bool>(tee.Error(TTeeWriter::First)), aFails);
  EXPECT_EQ(static_cast<bool>(tee.Error(TTeeWriter::Second)), bFails);
  for (auto [w, fails, at, tag] : {std::tuple{&a, aFails, c.FirstFailsAt, 'a'}, {&b, bFails, c.SecondFailsAt, 'b'}}) {
    EXPECT_EQ(w->failed_, fails) << tag;
    EXPECT_EQ(w->ended_, !fails) << tag;
    // Whole blocks before the failing one, or every row before it.
    const long long upTo = !fails ? kRecords : c.Formatters ? (at - 1) / 3 * 3 : at - 1;
    EXPECT_EQ(w->Written, Lines(tag, 1, upTo)) << tag;
  }
  // The counts are asked for only when no error passed out of the form.
  if (!passedOut) {
    const TValueCounts counts = tee.ValueCounts();
    EXPECT_EQ(counts.KeptAsStored, 2);
    EXPECT_EQ(counts.SetToNull, 3);
    ASSERT_EQ(counts.Columns.size(), 2u);
    EXPECT_EQ(counts.Columns[0].KeptAsStored, 2);
    EXPECT_EQ(counts.Columns[1].SetToNull, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TeeWriterTest,
                         ::testing::Values(TCase{"RowsBothWhole", false, 100, 100},
                                           TCase{"RowsFirstFails", false, 4, 100},
                                           TCase{"RowsSecondFails", false, 100, 7},
                                           TCase{"RowsBothFail", false, 5, 3},
                                           TCase{"BlocksBothWhole", true, 100, 100},
                                           TCase{"BlocksFirstFails", true, 4, 100},
                                           TCase{"BlocksSecondFails", true, 100, 10},
                                           TCase{"BlocksBothFail", true, 9, 2}),
                         [](const ::testing::TestParamInfo<TCase>& info) { return info.param.Name; });

}  // namespace
