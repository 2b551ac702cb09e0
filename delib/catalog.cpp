// The database catalog: reads a DataEase data dictionary (header and form
// records of every version) and keeps the database's forms sorted by name.
#include "delib/catalog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/errors.h"
#include "delib/definitionreaders.h"
#include "common/genutils.h"
#include "common/platform.h"

namespace {

// Header record: the version byte, the title and, for version byte 5, the DfW marker.
constexpr int64_t kHeaderVersionAt = 2;
constexpr int64_t kHeaderTitleAt = 3;
constexpr size_t kHeaderTitleWidth = 19;
constexpr size_t kHeaderDfWMarkerAt = 39;
constexpr char kDfWMarker = ':';
// Where record length (2 bytes) and record count (4 bytes) stand, by version.
constexpr size_t kSizesAt4x = 27;
constexpr size_t kSizesAt5x = 28;
constexpr size_t kSizesAt7 = 59;
constexpr size_t kSizesAtOther = 22;
// Enough header bytes for every version (version 7 ends at 65).
constexpr size_t kHeaderMax = 65;

// Form record layouts (offsets from the start of the record, status word at 0).
struct Layout4x {
  static constexpr size_t Name = 2, NameWidth = 20;
  static constexpr size_t RecordLength = 27, RecordCount = 29;
  static constexpr size_t FileName = 39, FileNameWidth = 14;
  static constexpr size_t Flags = 53;
  static constexpr size_t Size = 55;
};
struct Layout5x {  // versions 5 and 6
  static constexpr size_t Name = 3, NameWidth = 21;
  static constexpr size_t RecordLength = 28, RecordCount = 30;
  static constexpr size_t FileName = 40, FileNameWidth = 12;
  static constexpr size_t SecondFileName = 56;
  static constexpr size_t Flags = 70;
  static constexpr size_t Size = 74;
};
struct Layout7 {
  static constexpr size_t Name = 3, NameWidth = 20;
  static constexpr size_t RecordLength = 59, RecordCount = 61;
  static constexpr size_t FileName = 69, FileNameWidth = 12;
  static constexpr size_t Flags = 173;
  static constexpr size_t Size = 177;
};
constexpr size_t kLargestLayout = Layout7::Size;
constexpr size_t kStatusWidth = 2;
// Dictionary records are read in chunks of about this many bytes.
constexpr size_t kChunkBytes = 64 * 1024;

// Bytes of the form record that the reader uses for `version` (status word included).
size_t LayoutSize(uint8_t version) {
  switch (version) {
    case kVersion4x: return Layout4x::Size;
    case kVersion5x:
    case kVersionDfW: return Layout5x::Size;
    case kVersion7: return Layout7::Size;
    default: return kStatusWidth;  // records of unknown versions are not decoded
  }
}

std::string Chars(const uint8_t* p, size_t width) {
  return std::string(reinterpret_cast<const char*>(p), width);
}

// A file name field: NULs and blanks dropped.
std::string PackedFileName(const uint8_t* p, size_t width) {
  return RemoveChar(RemoveChar(Chars(p, width), '\0'), ' ');
}

// The part of a file name after its last '\' or ':'.
std::string AfterFolder(const std::string& name) {
  const size_t cut = name.find_last_of("\\:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Fills `form` from one form record; `rec` holds the version's whole layout
// (bytes beyond the record's end are zero).
void DecodeForm(uint8_t version, const uint8_t* rec, TFormRec& form) {
  switch (version) {
    case kVersion4x: {
      using L = Layout4x;
      form.Name = TrimTrailing(Chars(rec + L::Name, L::NameWidth));
      form.RecordLength = LE16(rec + L::RecordLength);
      form.RecordCount = static_cast<int32_t>(LE32(rec + L::RecordCount));
      form.FileName = PackedFileName(rec + L::FileName, L::FileNameWidth).substr(0, 12);
      form.SystemForm = (LE16(rec + L::Flags) & 1) != 0;
      form.DefinitionKind = 0;
      break;
    }
    case kVersion5x:
    case kVersionDfW: {
      using L = Layout5x;
      form.Name = TrimTrailing(RemoveChar(Chars(rec + L::Name, L::NameWidth), '\0'));
      form.RecordLength = LE16(rec + L::RecordLength);
      form.RecordCount = static_cast<int32_t>(LE32(rec + L::RecordCount));
      form.FileName = AfterFolder(PackedFileName(rec + L::FileName, L::FileNameWidth));
      if (version == kVersion5x) {
        const std::string second =
            AfterFolder(PackedFileName(rec + L::SecondFileName, L::FileNameWidth));
        form.SystemForm = (LE16(rec + L::Flags) & 1) != 0;
        // The second name points at the definition: the data file's own stem
        // means the form's definition, any other the definition of a view.
        form.DefinitionKind = second.substr(0, 8) == form.FileName.substr(0, 8) ? 0 : 1;
      } else {
        form.SystemForm = true;
        form.DefinitionKind = 0;
      }
      break;
    }
    case kVersion7: {
      using L = Layout7;
      form.Name = TrimTrailing(Chars(rec + L::Name, L::NameWidth));
      form.RecordLength = LE16(rec + L::RecordLength);
      form.RecordCount = static_cast<int32_t>(LE32(rec + L::RecordCount));
      form.FileName = AfterFolder(PackedFileName(rec + L::FileName, L::FileNameWidth));
      form.SystemForm = (LE16(rec + L::Flags) & 1) != 0;
      form.DefinitionKind = 0;
      break;
    }
    default:
      break;  // not recognised: the form keeps its empty name and file name
  }
}

bool NameLess(const std::unique_ptr<TFormRec>& a, const std::unique_ptr<TFormRec>& b) {
  return CompareFormNames(a->Name, b->Name) < 0;
}

}  // namespace

int CompareFormNames(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 'a' + 'A');
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 'a' + 'A');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// ---- TFormRec ----

TFormRec::TFormRec(TDEInfoRec* owner) : Owner(owner) {}

TFormRec::~TFormRec() = default;

const std::string& TFormRec::FormFolder() const {
  static const std::string kNone;
  return Owner ? Owner->DatabasePath() : kNone;
}

uint8_t TFormRec::FormVersion() const { return Owner ? Owner->Version() : 0; }

TFieldRec* TFormRec::GetFields() {
  if (fields_.empty()) LoadFields(*this);
  return Fields();
}

TFieldRec* TFormRec::Fields() const { return fields_.empty() ? nullptr : fields_.front().get(); }

void TFormRec::AppendField(std::unique_ptr<TFieldRec> field) {
  if (!field) return;
  field->Next = nullptr;
  if (!fields_.empty()) fields_.back()->Next = field.get();
  fields_.push_back(std::move(field));
}

// ---- TDEInfoRec ----

TDEInfoRec::TDEInfoRec() = default;

TDEInfoRec::~TDEInfoRec() = default;

void TDEInfoRec::SetDictionaryFile(const std::string& fileName) {
  dictionaryFile_ = fileName.substr(0, 12);
}

std::string TDEInfoRec::DatabaseName() const {
  const size_t nul = title_.find('\0');
  if (nul == std::string::npos || nul == 0) return title_;
  return title_.substr(0, nul);
}

void TDEInfoRec::SetDEPath(const std::string& folder) {
  if (folder.empty()) {
    dePath_.clear();
  } else if (folder.back() == PathDelim) {
    dePath_ = folder;
  } else {
    dePath_ = folder + PathDelim;
  }
}

void TDEInfoRec::Reload() {
  forms_.clear();
  StoredCenturyPivot = 0;
  version_ = 0;
  title_.clear();
  dictRecordLength_ = 0;
  dictRecordCount_ = 0;
  ReadDictionary();
  if (version_ == kVersionDfW || version_ == kVersion7) ApplyApplicationObjects();
}

// A dictionary too short for its own layout is damaged, not a failed read:
// its errors carry no system error code (0).
void TDEInfoRec::ReadDictionary() {
  const plat::ReadOnlyFile file(databasePath_ + dictionaryFile_);

  std::array<uint8_t, kHeaderMax> header{};
  const size_t got = file.ReadAt(0, header.data(), header.size());
  // A short or damaged dictionary is no system error: its messages carry no system code.
  auto requireHeader = [&](size_t end) {
    if (got < end)
      RaiseIOError(0, file.Path(),
                   "file is shorter than its header requires (" + std::to_string(got) +
                       " of " + std::to_string(end) + " bytes)");
  };

  requireHeader(kHeaderTitleAt + kHeaderTitleWidth);
  uint8_t version = header[kHeaderVersionAt];
  if (version == 1 || version == 2) version = kVersion4x;
  size_t sizesAt = kSizesAtOther;
  if (version == kVersion4x) {
    sizesAt = kSizesAt4x;
  } else if (version == kVersion5x) {
    requireHeader(kHeaderDfWMarkerAt + 1);
    if (header[kHeaderDfWMarkerAt] == kDfWMarker) version = kVersionDfW;
    sizesAt = kSizesAt5x;
  } else if (version == kVersion7) {
    sizesAt = kSizesAt7;
  }
  version_ = version;
  title_ = TrimTrailing(Chars(header.data() + kHeaderTitleAt, kHeaderTitleWidth));
  requireHeader(sizesAt + 6);
  dictRecordLength_ = LE16(header.data() + sizesAt);
  dictRecordCount_ = static_cast<int32_t>(LE32(header.data() + sizesAt + 2));

  if (dictRecordCount_ <= 1) return;
  const size_t length = dictRecordLength_;
  if (length < kStatusWidth)
    RaiseIOError(0, file.Path(),
                 "damaged dictionary: record length " + std::to_string(length) +
                     " cannot hold a record");

  // Each record is read up to the end of its version's layout; a record
  // shorter than the layout leaves the remaining layout bytes zero.
  const size_t layout = LayoutSize(version_);
  const size_t used = std::min(length, layout);
  const size_t perChunk = std::max<size_t>(1, kChunkBytes / length);
  std::vector<uint8_t> chunk;
  std::array<uint8_t, kLargestLayout> rec{};
  std::vector<std::unique_ptr<TFormRec>> fresh;

  try {
    const int64_t count = dictRecordCount_;
    for (int64_t first = 1; first < count;) {
      const int64_t inChunk = std::min<int64_t>(static_cast<int64_t>(perChunk), count - first);
      // The last record of a chunk only needs its used bytes, so a file that
      // ends right after the last layout is complete.
      const size_t want = static_cast<size_t>(inChunk - 1) * length + used;
      chunk.resize(want);
      const size_t read = file.ReadAt(first * static_cast<int64_t>(length), chunk.data(), want);
      for (int64_t j = 0; j < inChunk; ++j) {
        const size_t at = static_cast<size_t>(j) * length;
        const size_t avail = read > at ? read - at : 0;
        const int64_t index = first + j;
        // A deleted record is known by its status word alone.
        const bool deleted = avail >= kStatusWidth && (LE16(chunk.data() + at) & 1) != 0;
        if (avail < (deleted ? kStatusWidth : used))
          RaiseIOError(0, file.Path(),
                       "file is shorter than its records require (record " +
                           std::to_string(index) + " of " + std::to_string(count - 1) + ")");
        if (deleted) continue;
        rec.fill(0);
        std::memcpy(rec.data(), chunk.data() + at, used);
        auto form = std::make_unique<TFormRec>(this);
        DecodeForm(version_, rec.data(), *form);
        fresh.push_back(std::move(form));
      }
      first += inChunk;
    }
  } catch (...) {
    InsertSorted(std::move(fresh));
    throw;
  }
  InsertSorted(std::move(fresh));
}

void TDEInfoRec::Relink() {
  for (size_t i = 0; i < forms_.size(); ++i)
    forms_[i]->Next = i + 1 < forms_.size() ? forms_[i + 1].get() : nullptr;
}

// Adds forms in the order of insertion as InsertForm would, one by one: equal
// names keep their order and follow the equal names already in the list.
void TDEInfoRec::InsertSorted(std::vector<std::unique_ptr<TFormRec>> fresh) {
  if (fresh.empty()) return;
  std::stable_sort(fresh.begin(), fresh.end(), NameLess);
  std::vector<std::unique_ptr<TFormRec>> merged;
  merged.reserve(forms_.size() + fresh.size());
  // std::merge takes from the first range on ties: existing forms stay in front.
  std::merge(std::make_move_iterator(forms_.begin()), std::make_move_iterator(forms_.end()),
             std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()),
             std::back_inserter(merged), NameLess);
  forms_ = std::move(merged);
  Relink();
}

TFormRec* TDEInfoRec::FindForm(std::string_view name) const {
  auto it = std::lower_bound(
      forms_.begin(), forms_.end(), name,
      [](const std::unique_ptr<TFormRec>& f, std::string_view n) { return CompareFormNames(f->Name, n) < 0; });
  if (it == forms_.end() || CompareFormNames((*it)->Name, name) != 0) return nullptr;
  return it->get();
}

void TDEInfoRec::InsertForm(std::unique_ptr<TFormRec> form) {
  if (!form) return;
  auto it = std::upper_bound(forms_.begin(), forms_.end(), form, NameLess);
  forms_.insert(it, std::move(form));
  Relink();
}
