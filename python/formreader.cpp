// A database and the rows of one form read for the Python module.
#include "python/formreader.h"

#include <algorithm>

#include "common/errors.h"
#include "common/genutils.h"
#include "common/platform.h"
#include "delib/datafile.h"
#include "delib/definitionreaders.h"
#include "delib/detypes.h"
#include "delib/settings.h"
#include "export/core/recorddecoder.h"
#include "export/core/rowloop.h"

namespace {

// Records are read this many bytes at a time (at least one record).
constexpr size_t kBlockBytes = 256 * 1024;

// Sets the folder and dictionary file before Reload reads them; the folder test comes first so
// that a folder carrying a dictionary's name gets its own message instead of a read error.
std::unique_ptr<TDEInfoRec> OpenDictionary(const std::string& folder, const std::string& file) {
  auto db = std::make_unique<TDEInfoRec>();
  db->SetDatabasePath(folder);
  db->SetDictionaryFile(file);
  if (plat::IsFolder(folder + file)) throw EDELibError(folder + file + " is a folder, not a data dictionary");
  db->Reload();
  return db;
}

// With `wanted` empty, the folder must hold exactly one database, and the error for several lists
// their dictionary files. Otherwise a dictionary file name is tried first; only when none matches
// is `wanted` taken as a database name through OpenDatabase.
std::unique_ptr<TDEInfoRec> Locate(const std::string& folder, const std::string& wanted, int codePage) {
  if (!plat::IsFolder(folder)) throw EDELibError(folder + ": no such folder");
  const std::vector<TDictionaryInfo> found = ScanFolder(folder);
  if (wanted.empty()) {
    if (found.empty()) throw EDELibError(folder + ": no DataEase database here (no file rdrr?aaa.dbm)");
    if (found.size() > 1) {
      std::string names;
      for (const TDictionaryInfo& d : found) names += (names.empty() ? "" : ", ") + d.DictionaryFile;
      throw EDELibError(folder + ": " + std::to_string(found.size()) +
                        " databases here; name one (by its name or dictionary file): " + names);
    }
    return OpenDictionary(folder, found[0].DictionaryFile);
  }
  for (const TDictionaryInfo& d : found) {
    // Compared through UpperAZ, so case is ignored, but the dictionary is opened under the
    // folder's own spelling of the file name.
    if (UpperAZ(d.DictionaryFile) == UpperAZ(wanted)) return OpenDictionary(folder, d.DictionaryFile);
  }
  std::vector<TDictionaryInfo> damaged;
  std::unique_ptr<TDEInfoRec> db = OpenDatabase(folder, wanted, damaged, codePage);
  if (db) return db;
  std::string message = folder + ": no database named " + wanted;
  // Each entry OpenDatabase left in `damaged` adds its problem to the message, so a failed lookup
  // by name also tells why candidates could not be read.
  for (const TDictionaryInfo& d : damaged) message += "; " + d.Problem;
  throw EDELibError(message);
}

// `e`'s message, naming `file` when it does not already.
std::string Naming(const std::exception& e, const std::string& file) {
  // A message such as "bad header" for file F becomes "F: bad header"; one that already contains F
  // is returned as it is.
  std::string text = ProblemText(e);
  if (text.find(file) == std::string::npos) text = file + ": " + text;
  return text;
}

}  // namespace

// The initializers run in declaration order, and each one needs the one before it. Locate needs
// folder_ with its trailing backslash, codePage_ needs db_->Version() (0 picks the release's
// default), and converter_ needs codePage_.
TPyDatabase::TPyDatabase(const std::string& folder, const std::string& nameOrDictionary, int codePage)
    : folder_(AddBackslash(folder)),
      db_(Locate(folder_, nameOrDictionary, codePage)),
      codePage_(EffectiveCodePage(codePage, db_->Version())),
      converter_(codePage_) {
  try {
    storedDateOrder_ = DateOrder(*db_);
  } catch (const std::exception& e) {
    throw EDELibError(Naming(e, folder_ + db_->DictionaryFile()));
  }
}

// FindNamedForm gives null when no form matches, which becomes the error naming the database.
TFormRec& TPyDatabase::Form(const std::string& name) {
  if (TFormRec* form = FindNamedForm(*db_, name, codePage_)) return *form;
  throw EDELibError(folder_ + db_->DictionaryFile() + ": the database " + Utf8(db_->DatabaseName()) +
                    " has no form named " + name);
}

const TFormColumns& TPyDatabase::Columns(TFormRec& form) {
  // The plans are cached per form, matched by address. Each plan sits behind a unique_ptr, so its
  // address holds while planned_ grows, and a reference returned earlier (such as
  // TPyFormReader::planned_) stays valid for the database's life.
  for (const auto& [f, columns] : planned_) {
    if (f == &form) return *columns;
  }
  const TFieldRec* first = nullptr;
  try {
    first = form.GetFields();
  } catch (const std::exception& e) {
    std::string file;
    try {
      // If the definition's path cannot itself be worked out, the error names the folder plus the
      // form's data file instead.
      file = DefinitionPath(form);
    } catch (const std::exception&) {
      file = folder_ + form.FileName;
    }
    throw EDELibError(Naming(e, file));
  }
  planned_.emplace_back(&form, std::make_unique<TFormColumns>(PlanForm(first, form.RecordLength, db_->Version())));
  return *planned_.back().second;
}

// Columns without a decoding are None, except text columns, which stay Text. Integers of 8 stored
// bytes become Int64 and all smaller ones Int32. Fixed-point numbers become Decimal only when
// `decimals` asks for it, otherwise Float, and floating numbers are always Float.
TPyColumnKind PyColumnKind(const TColumnInfo& column, bool decimals) {
  if (!column.Decoded) return column.Type == TColumnType::Text ? TPyColumnKind::Text : TPyColumnKind::Undecoded;
  switch (column.Type) {
    case TColumnType::Text: return TPyColumnKind::Text;
    case TColumnType::Number:
      switch (column.NumberForm) {
        case TNumberForm::Integer: return column.StoredSize == 8 ? TPyColumnKind::Int64 : TPyColumnKind::Int32;
        case TNumberForm::Decimal: return decimals ? TPyColumnKind::Decimal : TPyColumnKind::Float;
        default: return TPyColumnKind::Float;
      }
    case TColumnType::Date: return TPyColumnKind::Date;
    case TColumnType::Time: return TPyColumnKind::Time;
    case TColumnType::Choice: return TPyColumnKind::Choice;
    case TColumnType::Other: return TPyColumnKind::Undecoded;
  }
  return TPyColumnKind::Undecoded;
}

// A negative offset counts as 0. A negative limit is kept as it is and means no limit.
TPyFormReader::TPyFormReader(TPyDatabase& db, TFormRec& form, std::vector<size_t> columns, char selection,
                             long long rowOffset, long long rowLimit, bool decimals)
    : db_(db),
      form_(form),
      planned_(db.Columns(form)),
      columns_(std::move(columns)),
      selection_(selection),
      skip_(std::max(0LL, rowOffset)),
      left_(rowLimit) {
  std::vector<TColumnPlan> plans;
  std::vector<TPyColumnKind> kinds;
  for (size_t c : columns_) {
    // at() checks each requested index, so a bad index raises std::out_of_range before the data
    // file is opened.
    plans.push_back(planned_.Plans.at(c));
    infos_.push_back(planned_.Columns.at(c));
    kinds.push_back(PyColumnKind(infos_.back(), decimals));
  }
  fill_ = std::make_unique<TColumnFill>(std::move(kinds), db.Converter());
  decoder_ = std::make_unique<TRecordDecoder>(plans, db.StoredDateOrder(), db.Db());
  counts_.RecordCount = form.RecordCount > 0 ? form.RecordCount : 0;
  recordLength_ = form.RecordLength;
  const std::string path = db.Db().DatabasePath() + form.FileName;
  // With nothing to read, the reader opens no data file and is at its end at once; Next then
  // returns 0 without touching data_.
  if (recordLength_ == 0 || counts_.RecordCount == 0 || !TakesAnyRecord(selection_) || left_ == 0) {
    atEnd_ = true;
    return;
  }
  data_ = std::make_unique<TDataFileReader>(path, recordLength_);
  recordsInFile_ = counts_.RecordCount;
  try {
    // Example: a dictionary count of 1000 with 100-byte records and a 50,000-byte file gives 500.
    // If the size cannot be read, the count stays as it is.
    const int64_t size = plat::ReadOnlyFile(path).Size();
    recordsInFile_ = std::min<long long>(recordsInFile_, size / static_cast<int64_t>(recordLength_));
  } catch (const EInOutError&) {
    // The size is only a bound for the room of a chunk; the reads tell the rest.
  }
  // The block always holds whole records: 262,144 / 100 = 2621 records, or 262,100 bytes. A record
  // longer than 256 KiB still gets a block of one record.
  block_.resize(std::max<size_t>(1, kBlockBytes / recordLength_) * recordLength_);
  // The text dates' century pivot is read now, before any reading without Python's lock needs it.
  decoder_->PrepareCopies();
}

TPyFormReader::~TPyFormReader() = default;

long long TPyFormReader::MaxRowsLeft() const {
  if (atEnd_) return 0;
  // Rows still to be skipped give nothing, so they are subtracted. Records the selection rejects
  // are still counted, so this is only an upper bound.
  long long rows = std::max(0LL, recordsInFile_ - next_ - skip_);
  if (left_ >= 0) rows = std::min(rows, left_);
  return rows;
}

bool TPyFormReader::NextBlock() {
  // Reads at most what the dictionary's count leaves and what the block holds. After a short read,
  // endOfFile_ stops any further read.
  const long long want =
      std::min<long long>(counts_.RecordCount - next_, static_cast<long long>(block_.size() / recordLength_));
  if (want <= 0 || endOfFile_) return false;
  blockFirst_ = next_;
  blockRecords_ = static_cast<long long>(data_->Read(next_, static_cast<size_t>(want), block_.data()));
  counts_.RecordsRead += blockRecords_;
  if (blockRecords_ < want) {
    counts_.Short = true;  // the data file ends here, as the export's loop ends
    // From here on, the file's real end bounds MaxRowsLeft.
    recordsInFile_ = next_ + blockRecords_;
    endOfFile_ = true;
  }
  return blockRecords_ > 0;
}

size_t TPyFormReader::Next(size_t maxRows) {
  const long long room = std::min<long long>(static_cast<long long>(maxRows), MaxRowsLeft());
  // The buffers are sized for the rows this chunk can give at most, so the fill does not grow them
  // row by row.
  fill_->Begin(static_cast<size_t>(std::max(0LL, room)));
  deleted_.clear();
  deleted_.reserve(static_cast<size_t>(std::max(0LL, room)));
  size_t added = 0;
  while (!atEnd_ && added < maxRows && left_ != 0) {
    // The current block is used up, so the next one is read.
    if (next_ >= blockFirst_ + blockRecords_) {
      if (!NextBlock()) {
        atEnd_ = true;
        break;
      }
    }
    const size_t from = static_cast<size_t>(next_ - blockFirst_);
    size_t end;
    // While rows remain to skip, no decoder is passed, so only the status bytes are tested. The
    // callback returns false once the last skipped row has been passed, so decoding starts at the
    // row after it.
    if (skip_ > 0) {
      // Rows before the offset: their status bytes alone.
      end = SelectRows(block_.data(), static_cast<size_t>(blockRecords_), recordLength_, blockFirst_, from, selection_,
                       nullptr, [&](const TRow&) { return --skip_ > 0; });
    } else {
      end = SelectRows(block_.data(), static_cast<size_t>(blockRecords_), recordLength_, blockFirst_, from, selection_,
                       decoder_.get(), [&](const TRow& row) {
                         // Each requested column gets exactly one value per row, which keeps every
                         // column and deleted_ the same length.
                         for (size_t c = 0; c < infos_.size(); ++c) fill_->Value(c, row.Values[c], infos_[c]);
                         deleted_.push_back(row.Deleted ? 1 : 0);
                         ++added;
                         ++counts_.Rows;
                         // A negative left_ is never decremented, so an unlimited read never
                         // reaches 0.
                         if (left_ > 0) --left_;
                         return added < maxRows && left_ != 0;
                       });
    }
    // `end` is the record within the block where the selection stopped. The next call resumes
    // there.
    next_ = blockFirst_ + static_cast<long long>(end);
  }
  // At the end of a chunk, AtEnd becomes true as soon as nothing is left, even when the chunk was
  // filled to maxRows.
  if (left_ == 0 || next_ >= counts_.RecordCount || (endOfFile_ && next_ >= blockFirst_ + blockRecords_)) atEnd_ = true;
  return added;
}
