// Export of one form: the heading line, then one line per selected record of
// the form's data file, read in blocks of whole records.
#include "export/core/formoutput.h"
#include "export/core/columnplan.h"
#include "export/core/tableentry.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "export/core/blockpipeline.h"
#include "delib/catalog.h"
#include "common/codepage.h"
#include "delib/datafile.h"
#include "common/errors.h"
#include "delib/definitionreaders.h"
#include "common/genutils.h"
#include "export/formats/makewriter.h"
#include "export/core/outputguard.h"
#include "common/platform.h"
#include "export/core/recorddecoder.h"
#include "export/core/rowloop.h"
#include "export/core/writer.h"

namespace {

// Records are read this many bytes at a time (at least one record).
constexpr size_t kBlockBytes = 256 * 1024;

TExportRecordHook recordHook = nullptr;

}  // namespace

void SetExportRecordHook(TExportRecordHook hook) { recordHook = hook; }

// The form named `name`: the stored names as they are, or, when the output is
// converted, the stored names converted from the code page (the names the
// front end gives are then UTF-8).
TFormRec* FindFormFor(TDEInfoRec& db, const std::string& name, const ExportOptions& options) {
  if (options.Encoding == TEncoding::Stored) return db.FindForm(name);
  const TCodePageConverter converter(EffectiveCodePage(options.CodePage, db.Version()));
  const std::string wanted = UpperAZ(name);
  for (TFormRec* form = db.FirstForm(); form; form = form->Next) {
    if (UpperAZ(converter.ToUtf8(form->Name)) == wanted) return form;
  }
  return nullptr;
}

std::string CountOf(long long n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string ShortDataFileLine(const ExportResult& result) {
  if (!result.DataFileShort) return std::string();
  return "Data file " + result.DataFileName + " ends after " + std::to_string(result.RecordsRead) + " of " +
         CountOf(result.RecordCount, "record") + ".";
}

std::vector<std::string> FieldWarnings(const std::string& table, const ExportResult& result, bool workbook,
                                       const std::function<std::string(long long)>& count) {
  auto counted = [&](long long n, const std::string& words) {
    return (count ? count(n) : std::to_string(n)) + " " + words;
  };
  std::vector<std::string> texts;
  for (const ExportResult::TFieldCounts& f : result.FieldCounts) {
    const std::string name = table + "." + f.Field + ": ";
    if (f.SetToNull > 0) texts.push_back(name + counted(f.SetToNull, CountedWords(f.Kind, f.SetToNull)) + " set to NULL");
    const long long impossible = f.KeptAsStored - f.EarlyDates;
    if (impossible > 0)
      texts.push_back(name + counted(impossible, CountedWords(f.Kind, impossible)) +
                      (workbook ? " kept as text" : " kept as stored"));
    if (f.EarlyDates > 0) texts.push_back(name + counted(f.EarlyDates, EarlyDateWords(f.EarlyDates)) + " kept as text");
    if (f.Rounded > 0)
      texts.push_back(name + counted(f.Rounded, f.Rounded == 1 ? "number" : "numbers") + " stored as the nearest double");
  }
  return texts;
}

bool HasWarnings(const ExportResult& result) {
  return result.DataFileShort || result.ValuesSetToNull > 0 || result.ValuesKeptAsStored > 0 ||
         result.NumbersRounded > 0;
}

TFormStart FormStart(const std::string& tableEntry, TDEInfoRec& db, TFormRec& form, const ExportOptions& options,
                     const TFormColumns& columns) {
  TFormStart start;
  start.TableEntry = tableEntry;
  start.TableName = TableName(tableEntry);
  start.FormName = form.Name;
  start.OutputName = OutputName(start.TableName, options.PortableNames);
  start.Selection = SelectionLetter(tableEntry);
  start.Version = db.Version();
  start.CodePage = EffectiveCodePage(options.CodePage, db.Version());
  start.RecordCount = form.RecordCount > 0 ? form.RecordCount : 0;
  start.NoFields = form.Fields() == nullptr;
  start.Columns = &columns.Columns;
  start.Fields = &columns.Fields;
  start.Plans = &columns.Plans;
  start.RecordLength = form.RecordLength;
  start.Database = &db;
  start.StoredDateOrder = options.StoredDateOrder;
  return start;
}

ExportResult ExportForm(const std::string& tableEntry, TDEInfoRec& db, const ExportOptions& options,
                        std::ostream& log, TOutputGuard* guard) {
  const std::unique_ptr<TWriter> writer = MakeTextWriter(options);
  ExportResult result = ExportForm(tableEntry, db, options, log, *writer, guard);
  writer->FinishRun();
  return result;
}

ExportResult ExportForm(const std::string& tableEntry, TDEInfoRec& db, const ExportOptions& options,
                        std::ostream& log, TWriter& writer, TOutputGuard* guard) {
  ExportResult result;
  const std::string tableName = TableName(tableEntry);
  const char selection = SelectionLetter(tableEntry);
  result.OutputPath = AddBackslash(options.OutputFolder) + OutputName(tableName, options.PortableNames) + "." + options.FileType;
  TFormRec* form = FindFormFor(db, tableName, options);

  // The form's output file, for a writer that writes one per form: written
  // under a temporary name and put in place when the form has ended.
  std::unique_ptr<plat::OutputFile> out;
  std::unique_ptr<TOutputGuard> ownGuard;
  if (writer.FilePerForm()) {
    if (guard == nullptr) guard = (ownGuard = std::make_unique<TOutputGuard>(db)).get();
    const TOutputGuard::TDecision decision = guard->Check(result.OutputPath, tableEntry, form, selection);
    if (decision.Verdict == TOutputGuard::TVerdict::Repeat) {
      result.Status = ExportStatus::Repeated;
      return result;
    }
    if (decision.Verdict == TOutputGuard::TVerdict::Refuse) {
      result.Status = ExportStatus::Refused;
      result.Refusal = decision.Message;
      return result;
    }
    try {
      const bool utf8Path = options.Encoding != TEncoding::Stored;
      plat::CheckReplaceable(result.OutputPath, utf8Path);
      out = std::make_unique<plat::OutputFile>(result.OutputPath, utf8Path, plat::OutputFile::Mode::WholeOrNothing);
    } catch (const EOutputRefused& e) {
      result.Status = ExportStatus::Refused;
      result.Refusal = std::string("the output file ") + e.what() + ": entry " + tableEntry + " not exported";
      return result;
    } catch (const EInOutError& e) {
      result.Status = ExportStatus::OutputNotCreated;
      result.IOErrorCode = e.Code();
      return result;
    }
  }
  // The output replaces an older file of its name when the form has ended,
  // also when an error reading the database ended it (the lines before it are
  // delivered); after a cancel or a failed write the older file stays as it was.
  // The guard learns of the output once it is in place.
  auto closeOutput = [&](bool keep) {
    if (!out) return;
    try {
      if (keep && !out->Failed()) {
        out->Commit();
      } else {
        out->Discard();
      }
    } catch (...) {
      guard->Written(result.OutputPath, tableEntry, form, selection);
      throw;
    }
    guard->Written(result.OutputPath, tableEntry, form, selection);
  };

  if (!form) {
    log << "Table " << tableEntry << " doesn't exist.\n";
    closeOutput(true);
    result.Status = ExportStatus::TableMissing;
    return result;
  }

  bool begun = false;
  try {
    // A failing definition reader passes its error out; the output file is put in place empty.
    const TFieldRec* firstField = form->GetFields();
    // The columns are planned once here; the decoder and the writer take this plan.
    const TFormColumns columns = PlanForm(firstField, form->RecordLength, db.Version());
    if (!firstField) {
      log << "Table " << tableEntry << " doesn't exist.\n";
      result.Status = ExportStatus::NoFields;
    }

    TFormStart start = FormStart(tableEntry, db, *form, options, columns);
    start.Output = out.get();
    writer.BeginForm(start);
    begun = true;

    std::unique_ptr<TDataFileReader> data;
    result.DataFileName = form->FileName;
    try {
      data = std::make_unique<TDataFileReader>(db.DatabasePath() + form->FileName, form->RecordLength);
    } catch (const EInOutError& e) {
      if (result.Status == ExportStatus::Done) result.Status = ExportStatus::NoDataFile;
      result.DataFileError = e.what();
    }

    const size_t recordLength = form->RecordLength;
    TValueCounts threadsCounts;  // what the formatting threads' formatters counted and named
    result.RecordCount = start.RecordCount;
    TFormEnd end = TFormEnd::Complete;
    // A selection letter other than L, D and A takes no record: nothing to read.
    if (data && recordLength > 0 && form->RecordCount > 0 && TakesAnyRecord(selection)) {
      std::unique_ptr<TRecordDecoder> decoder;
      if (writer.NeedsValues()) {
        decoder = std::make_unique<TRecordDecoder>(columns.Plans, options.StoredDateOrder, db);
      }
      TRowLoop loop;
      loop.Data = data.get();
      loop.PerBlock = std::max<size_t>(1, kBlockBytes / recordLength);
      loop.RecordCount = form->RecordCount;
      loop.Selection = selection;
      loop.Progress = &options.Progress;
      loop.RecordHook = recordHook;
      TRowCounts counts;
      counts.RecordCount = result.RecordCount;
      // A large form is formatted on several threads when the writer can; the same output.
      const int64_t perBlock = static_cast<int64_t>(loop.PerBlock);
      const unsigned threads = FormattingThreads((form->RecordCount + perBlock - 1) / perBlock);
      if (threads == 0 || !RunBlocksInParallel(loop, threads, writer, decoder.get(), counts)) {
        RunRows(loop, writer, decoder.get(), counts);
      }
      result.Records = counts.Records;
      result.Deleted = counts.Deleted;
      result.RecordsRead = counts.RecordsRead;
      result.DataFileShort = counts.Short;
      threadsCounts = std::move(counts.Values);
      if (counts.Cancelled) {
        result.Status = ExportStatus::Cancelled;
        end = TFormEnd::Cancelled;
      }
    }
    writer.EndForm(end);
    begun = false;
    // The writer's counts and those of the formatting threads.
    TValueCounts counts = writer.ValueCounts();
    MergeValueCounts(counts, std::move(threadsCounts));
    result.ValuesSetToNull = counts.SetToNull;
    result.ValuesKeptAsStored = counts.KeptAsStored;
    result.NumbersRounded = counts.Rounded;
    // By field.
    const std::vector<TColumnInfo>& infos = columns.Columns;
    auto fieldName = [&](size_t c) {
      try {
        return StoredTextToUtf8(infos[c].FieldName, start.CodePage);
      } catch (...) {
        return infos[c].FieldName;  // the writer had the code page: not met
      }
    };
    for (size_t c = 0; c < infos.size() && HasWarnings(result); ++c) {
      ExportResult::TFieldCounts field;
      if (c < counts.Columns.size()) {
        field.SetToNull = counts.Columns[c].SetToNull;
        field.KeptAsStored = counts.Columns[c].KeptAsStored;
        field.EarlyDates = counts.Columns[c].EarlyDates;
        field.Rounded = counts.Columns[c].Rounded;
      }
      if (field.SetToNull == 0 && field.KeptAsStored == 0 && field.Rounded == 0) continue;
      field.Kind = CountedKindOf(infos[c]);
      field.Field = fieldName(c);
      result.FieldCounts.push_back(std::move(field));
    }
    for (TNamedValue& v : counts.Named) {
      if (v.Column >= infos.size()) continue;
      result.NamedValues.push_back(ExportResult::TNamedField{v.Record, fieldName(v.Column), v.Fate, std::move(v.Stored)});
    }
    closeOutput(end != TFormEnd::Cancelled);
  } catch (...) {
    if (begun) writer.FailForm();
    try {
      closeOutput(true);
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  return result;
}
