// Export of one form: the heading line, then one line per selected record of
// the form's data file, read in blocks of whole records.
#include "formoutput.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "catalog.h"
#include "errors.h"
#include "fields.h"
#include "fieldvalue.h"
#include "genutils.h"
#include "outputguard.h"
#include "platform.h"
#include "textbuffer.h"

namespace {

// Records are read this many bytes at a time (at least one record), and the
// lines are handed to the output file in pieces of about this size.
constexpr size_t kBlockBytes = 256 * 1024;
constexpr size_t kChunkBytes = 256 * 1024;

const char kLineEnd[] = "\r\n";
const char kHeadingSet[] = ",;:+-= .";

TExportRecordHook recordHook = nullptr;

// Columns: fields marked 0x08 first, then the rest, both in list order; never
// a field marked 0x80.
std::vector<const TFieldRec*> Columns(const TFieldRec* first) {
  std::vector<const TFieldRec*> columns;
  for (const TFieldRec* f = first; f; f = f->Next) {
    if (f->Attr08 && !f->Attr80) columns.push_back(f);
  }
  for (const TFieldRec* f = first; f; f = f->Next) {
    if (!f->Attr08 && !f->Attr80) columns.push_back(f);
  }
  return columns;
}

bool Takes(char selection, uint8_t status) {
  const bool deleted = (status & 1) != 0;
  switch (selection) {
    case 'L':
      return !deleted;
    case 'D':
      return deleted;
    case 'A':
      return true;
    default:
      return false;
  }
}

}  // namespace

void SetExportRecordHook(TExportRecordHook hook) { recordHook = hook; }

std::string TableName(const std::string& tableEntry) {
  return tableEntry.substr(0, tableEntry.find('='));
}

char SelectionLetter(const std::string& tableEntry) {
  const size_t eq = tableEntry.find('=');
  if (eq == std::string::npos) return 'L';
  const char c = FirstCharOr(std::string_view(tableEntry).substr(eq + 1), 'L');
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string HeadingName(const std::string& fieldName) {
  std::string name = ReplaceChars(fieldName, kHeadingSet, '_');
  if (UpperAZ(name) == "DATE") return "DATE_";
  return name;
}

std::string OutputName(const std::string& tableName) {
  return RemoveChar(RemoveChar(tableName, '/'), '\\');
}

std::vector<const TFieldRec*> ExportColumns(const TFieldRec* first) { return Columns(first); }

bool TakesRecord(char selection, uint8_t status) { return Takes(selection, status); }

ExportResult ExportForm(const std::string& tableEntry, TDEInfoRec& db, const ExportOptions& options,
                        std::ostream& log, TOutputGuard* guard) {
  ExportResult result;
  const std::string tableName = TableName(tableEntry);
  const char selection = SelectionLetter(tableEntry);
  result.OutputPath = AddBackslash(options.OutputFolder) + OutputName(tableName) + "." + options.FileType;
  TFormRec* form = db.FindForm(tableName);

  std::unique_ptr<TOutputGuard> ownGuard;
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

  std::unique_ptr<plat::OutputFile> out;
  try {
    out = std::make_unique<plat::OutputFile>(result.OutputPath);
  } catch (const EOutputRefused& e) {
    result.Status = ExportStatus::Refused;
    result.Refusal = std::string("the output file ") + e.what() + ": entry " + tableEntry + " not exported";
    return result;
  } catch (const EInOutError& e) {
    result.Status = ExportStatus::OutputNotCreated;
    result.IOErrorCode = e.Code();
    return result;
  }
  guard->Written(result.OutputPath, tableEntry, form, selection);

  if (!form) {
    log << "Table " << tableEntry << " doesn't exist.\n";
    out->Close();
    result.Status = ExportStatus::TableMissing;
    return result;
  }

  // Lines are gathered here and handed to the output file in pieces. `complete`
  // is the length of the whole lines not yet handed over: when an error passes
  // out, they go to the file before it is closed.
  TTextBuffer chunk;
  size_t complete = 0;
  auto handOver = [&] {
    complete = 0;
    out->Write(chunk.Data(), chunk.Size());
    chunk.Clear();
  };

  try {
    // A failing definition reader passes its error out; the output file is closed empty.
    const TFieldRec* firstField = form->GetFields();
    const std::vector<const TFieldRec*> columns = Columns(firstField);
    if (!firstField) {
      log << "Table " << tableEntry << " doesn't exist.\n";
      result.Status = ExportStatus::NoFields;
    }

    chunk.Reserve(kChunkBytes + 64 * 1024);
    std::string heading;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i != 0) heading += options.Delimiter;
      heading += options.TextQualifier;
      heading += HeadingName(columns[i]->FieldName);
      heading += options.TextQualifier;
    }
    heading += kLineEnd;
    chunk.Append(heading.data(), heading.size());
    complete = chunk.Size();

    std::unique_ptr<plat::ReadOnlyFile> data;
    try {
      data = std::make_unique<plat::ReadOnlyFile>(db.DatabasePath() + form->FileName);
    } catch (const EInOutError& e) {
      if (result.Status == ExportStatus::Done) result.Status = ExportStatus::NoDataFile;
      result.DataFileError = e.what();
    }

    const size_t recordLength = form->RecordLength;
    // A selection letter other than L, D and A takes no record: nothing to read.
    const bool takesAny = Takes(selection, 0) || Takes(selection, 1);
    result.RecordCount = form->RecordCount > 0 ? form->RecordCount : 0;
    if (data && recordLength > 0 && form->RecordCount > 0 && takesAny) {
      TFieldDecoder decoder(options, db);
      const TLinePlan line = decoder.PlanLine(columns, form->RecordLength, options.Delimiter);
      const size_t perBlock = std::max<size_t>(1, kBlockBytes / recordLength);
      std::vector<uint8_t> block(perBlock * recordLength);
      int64_t remaining = form->RecordCount;
      int64_t offset = 0;
      while (remaining > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(perBlock)));
        const size_t got = data->ReadAt(offset, block.data(), want * recordLength);
        const size_t whole = got / recordLength;  // a short record ends the export
        for (size_t r = 0; r < whole; ++r) {
          const uint8_t* record = block.data() + r * recordLength;
          if (!Takes(selection, record[0])) continue;
          decoder.AppendLine(chunk, record, line);
          chunk.Append(kLineEnd, 2);
          complete = chunk.Size();
          ++result.Records;
          if (recordHook) recordHook(result.Records);
          if (complete >= kChunkBytes) handOver();
        }
        result.RecordsRead += static_cast<long long>(whole);
        if (whole < want) {
          result.DataFileShort = true;
          break;
        }
        remaining -= static_cast<int64_t>(want);
        offset += static_cast<int64_t>(want * recordLength);
        if (options.Progress && !options.Progress(result.RecordsRead, result.RecordCount)) {
          if (remaining > 0) {
            result.Status = ExportStatus::Cancelled;
            break;
          }
        }
      }
    }
    handOver();
    out->Close();
  } catch (...) {
    try {
      out->Write(chunk.Data(), complete);
      out->Close();
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  return result;
}
