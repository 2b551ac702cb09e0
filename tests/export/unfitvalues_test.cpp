// Values no output can hold as their kind (an 8-byte integer beyond the 64-bit
// range, a day count outside the years 1 to 9999): every output counts the
// same ones; the lossless text and the workbook keep the stored number, the
// SQL outputs set NULL, the original text writes nothing, as it always did.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "delib/catalog.h"
#include "dewriter.h"
#include "export/core/formoutput.h"
#include "export/formats/makewriter.h"
#include "export/formats/originalwriter.h"
#include "export/formats/sqlitewriter.h"
#include "export/formats/sqlwriter.h"
#include "export/formats/xlsxwriter.h"

namespace {

using detest::FieldSpec;
using detest::FormSpec;
using detest::Record;

constexpr uint16_t kLength = 16;

struct Row {
  double Integer8;  // stored in the 8-byte integer field
  int32_t Days;     // stored in the day-count date field
  const char* Line;  // the lossless line (Dates=ISO) of the record
  int Unfit;         // values of the record no output holds as their kind
};

// One row per edge: the last integers and days that fit, and the first that do not.
const Row kRows[] = {
    {9223372036854774784.0, 1, "9223372036854774784,1776-01-01", 0},
    {-9223372036854775808.0, 365, "-9223372036854775808,1776-12-30", 0},
    {9223372036854775808.0, 366, "9223372036854775808,1777-01-01", 1},
    {1e300, 3003754, "1e+300,3003754", 2},
    {-2.7, -648304, "-2,0001-01-01", 0},
    {std::numeric_limits<double>::infinity(), -648305, "+Inf,-648305", 2},
    {std::numeric_limits<double>::quiet_NaN(), 3003753, "Nan,9999-12-31", 1},
    {-std::numeric_limits<double>::infinity(), 2147483647, "-Inf,2147483647", 2},
};

FormSpec Unfit() {
  FormSpec f;
  f.Name = "Unfit";
  f.FileName = "UNFIT.DBM";
  f.RecordLength = kLength;
  FieldSpec days = detest::NumberField("Days", 9, 4);
  days.Type = 4;
  days.SubType = 1;
  f.Fields = {detest::NumberField("I8", 1, 8), days};
  for (const Row& row : kRows) f.Records.push_back(Record(kLength).F64(1, row.Integer8).I32(9, row.Days));
  return f;
}

class UnfitValuesTest : public testing::Test {
 protected:
  void SetUp() override {
    detest::DatabaseSpec desc;
    desc.VersionByte = 5;
    desc.Forms = {Unfit()};
    db_.SetDatabasePath(detest::WriteDatabase(dbFolder_.Path(), desc));
    db_.SetDictionaryFile(desc.DictionaryFile);
    db_.Reload();
    options_.OutputFolder = outFolder_.Path();
    for (const Row& row : kRows) unfit_ += row.Unfit;
  }
  ExportResult Export(TWriter& writer) {
    std::ostringstream log;
    ExportResult result = ExportForm("Unfit", db_, options_, log, writer);
    writer.FinishRun();
    EXPECT_EQ(result.Status, ExportStatus::Done);
    EXPECT_EQ(result.Records, static_cast<long long>(std::size(kRows)));
    return result;
  }

  detest::TempFolder dbFolder_;
  detest::TempFolder outFolder_;
  TDEInfoRec db_;
  ExportOptions options_;
  long long unfit_ = 0;
};

TEST_F(UnfitValuesTest, TheLosslessTextKeepsTheStoredNumberAndCountsIt) {
  options_.IsoDates = true;
  const auto writer = MakeTextWriter(options_);
  const ExportResult result = Export(*writer);
  std::string expected = "\"I8\",\"Days\"\r\n";
  for (const Row& row : kRows) expected += std::string(row.Line) + "\r\n";
  EXPECT_EQ(detest::ReadFile(outFolder_.File("Unfit.csv")), expected);
  // Not-a-number and the infinities are counted as the other outputs count them.
  EXPECT_EQ(result.ValuesKeptAsStored, unfit_);
}

TEST_F(UnfitValuesTest, TheOriginalTextWritesNothingForThem) {
  TOriginalTextWriter writer(options_);
  Export(writer);
  const std::string text = detest::ReadFile(outFolder_.File("Unfit.csv"));
  EXPECT_NE(text.find("\r\n,\r\n"), std::string::npos) << text;  // 1e+300 and day 3003754
  EXPECT_EQ(text.find("e+300"), std::string::npos);
  EXPECT_EQ(text.find("3003754"), std::string::npos);
}

TEST_F(UnfitValuesTest, EveryOutputCountsTheSameValues) {
  options_.Encoding = TEncoding::Utf8;
  const auto text = MakeTextWriter(options_);
  EXPECT_EQ(Export(*text).ValuesKeptAsStored, unfit_);
  int outputs = 1;
  for (const TOutputFormat format : {TOutputFormat::SQLite, TOutputFormat::PostgreSQL, TOutputFormat::Xlsx}) {
    if (format == TOutputFormat::SQLite && !SqliteAvailable()) continue;
    if (format == TOutputFormat::Xlsx && !XlsxAvailable()) continue;
    SCOPED_TRACE(FormatName(format));
    options_.Format = format;
    const auto writer = MakeRunWriter(options_, outFolder_.File("unfit." + FormatName(format)));
    const ExportResult result = Export(*writer);
    if (format == TOutputFormat::Xlsx) {
      // As text cells of the stored number; the workbook keeps as text besides
      // the two integers of 19 digits and the four dates before 1900.
      EXPECT_EQ(result.ValuesKeptAsStored, unfit_ + 2 + 4);
      EXPECT_EQ(result.ValuesSetToNull, 0);
    } else {
      EXPECT_EQ(result.ValuesSetToNull, unfit_);
    }
    ++outputs;
  }
  EXPECT_GE(outputs, 2);
}

}  // namespace
