// Reader of the DataEase 4.x form definition file ("<stem>DBA" / "<stem>DBF",
// or a system form's definition in the DataEase program folder).
//
// The file is a chain of blocks, each a 16-bit content length and then the
// content. The first content byte of the first block is the layout version V;
// from V = 3 on a further block follows before the field table. Then come the
// field table, the text index, the names and the texts. Block starts are
// 16-bit offsets; one that works out above 65535 means the file is damaged.
#include <memory>
#include <string>

#include "blockfile.h"
#include "catalog.h"
#include "errors.h"
#include "fields.h"

namespace {

constexpr int32_t kBlockHeader = 2;
constexpr int32_t kVersionOffset = 2;
constexpr uint8_t kVersionWithExtraBlock = 3;
constexpr int32_t kIndexEntrySize = 6;
constexpr size_t kNameLimit = 20;
constexpr uint32_t kMaxDescriptorSize = 255;

// Descriptor positions, one table per descriptor size.
struct DescriptorLayout {
  int32_t Size;
  int32_t Name;
  int32_t Type;
  int32_t Length;
  int32_t SubType;
  int32_t IntegerDigits;
  int32_t ChoiceEntry;
  int32_t StoredSize;
  int32_t Attributes;
  int32_t RecordOffset;
  int32_t TextEntry;
};
constexpr DescriptorLayout kLayout16{16, 0, 2, 3, 4, 5, 6, 7, 8, 9, 11};
constexpr DescriptorLayout kLayout18{18, 0, 2, 3, 4, 5, 6, 7, 8, 12, 14};

class OldDefinitionReader {
 public:
  explicit OldDefinitionReader(const std::string& path) : file_(path) {}

  void Read(TFormRec& form);

 private:
  // `value` as a 16-bit position of the layout; above 65535 the file is damaged.
  int32_t Pos(int64_t value, const char* what) const {
    if (value > 0xFFFF) {
      throw ERangeError(file_.Path() + ": " + what + " at " + std::to_string(value) +
                        " lies past 65535");
    }
    return static_cast<int32_t>(value);
  }
  int32_t NextBlock(int32_t block, const char* what) {
    return Pos(static_cast<int64_t>(block) + kBlockHeader + file_.WordAt(block), what);
  }
  // The NUL-terminated text at `at`; it also ends at the end of the file or of
  // the reader's buffer.
  std::string Text(int32_t at);
  void ReadChoices(TFieldRec& field, int32_t entry);
  void ReadTexts(TFieldRec& field, int32_t entry);

  TLargeMemoryFile file_;
  int32_t indexContent_ = 0;
  int32_t namesContent_ = 0;
  int32_t textsContent_ = 0;
};

std::string OldDefinitionReader::Text(int32_t at) {
  const uint8_t* p = file_.PointerAt(at);
  if (p == nullptr) return std::string();
  const size_t avail = file_.Available(at);
  size_t n = 0;
  while (n < avail && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void OldDefinitionReader::ReadChoices(TFieldRec& field, int32_t entry) {
  const int32_t entryPos = Pos(static_cast<int64_t>(indexContent_) + kIndexEntrySize * entry,
                               "text index entry");
  int32_t pos = Pos(static_cast<int64_t>(textsContent_) + file_.WordAt(entryPos + 4),
                    "choice list");
  const uint8_t count = file_.ByteAt(pos);
  ++pos;
  for (uint8_t i = 0; i < count; ++i) {
    std::string choice = Text(pos);
    pos += static_cast<int32_t>(choice.size()) + 1;
    field.Choices.push_back(std::move(choice));
  }
}

void OldDefinitionReader::ReadTexts(TFieldRec& field, int32_t entry) {
  const int32_t entryPos = Pos(static_cast<int64_t>(indexContent_) + kIndexEntrySize * entry,
                               "text index entry");
  for (int32_t k = 0; k < 3; ++k) {
    const uint16_t textPos = file_.WordAt(entryPos + 2 * k);
    if (textPos == 0) continue;  // this text is absent
    field.FieldTexts[k] = SplitFieldText(Text(textsContent_ + textPos));
  }
}

void OldDefinitionReader::Read(TFormRec& form) {
  const uint8_t version = file_.ByteAt(kVersionOffset);
  form.DefinitionVersion = version;

  int32_t table = NextBlock(0, "second block");
  if (version >= kVersionWithExtraBlock) table = NextBlock(table, "field table");
  const int32_t index = NextBlock(table, "text index");
  const int32_t names = NextBlock(index, "names block");
  const int32_t texts = NextBlock(names, "texts block");
  const uint32_t tableLength = file_.WordAt(table);
  const int32_t entries = file_.WordAt(index) / kIndexEntrySize;
  const int32_t tableContent = table + kBlockHeader;
  indexContent_ = index + kBlockHeader;
  namesContent_ = names + kBlockHeader;
  textsContent_ = texts + kBlockHeader;

  const uint32_t n = file_.ByteAt(namesContent_);
  if (tableLength == 0 || n == 0) return;
  const uint32_t s = tableLength / n;
  if (s > kMaxDescriptorSize) {
    throw ERangeError(file_.Path() + ": field descriptor size " + std::to_string(s) +
                      " is above 255");
  }
  const DescriptorLayout* layout = nullptr;
  if (s == 16) layout = &kLayout16;
  if (s == 18) layout = &kLayout18;
  if (layout == nullptr) return;

  for (uint32_t i = 0; i < n; ++i) {
    auto field = std::make_unique<TFieldRec>();
    const int32_t desc = tableContent + static_cast<int32_t>(s * i);
    const uint16_t namePos = file_.WordAt(desc + layout->Name);
    field->FieldName = Text(namesContent_ + namePos).substr(0, kNameLimit);
    field->FieldType = file_.ByteAt(desc + layout->Type);
    field->FieldLength = file_.ByteAt(desc + layout->Length);
    field->SubType = file_.ByteAt(desc + layout->SubType);
    field->IntegerDigits = file_.ByteAt(desc + layout->IntegerDigits);
    if (field->FieldType == kFieldChoice) {
      ReadChoices(*field, file_.ByteAt(desc + layout->ChoiceEntry));
    }
    field->StoredSize = file_.ByteAt(desc + layout->StoredSize);
    const uint8_t attributes = file_.ByteAt(desc + layout->Attributes);
    field->Attr01 = (attributes & 0x01) != 0;
    field->Attr02 = (attributes & 0x02) != 0;
    field->Attr08 = (attributes & 0x08) != 0;
    field->Attr80 = (attributes & 0x80) != 0;
    field->RecordOffset = file_.WordAt(desc + layout->RecordOffset);
    const int32_t textEntry = file_.ByteAt(desc + layout->TextEntry);
    if (textEntry > 0 && textEntry < entries) ReadTexts(*field, textEntry);
    form.AppendField(std::move(field));
  }
}

}  // namespace

// Where the definition of `form` lies in the old layout.
std::string OldDefinitionPath(const TFormRec& form) {
  if (form.SystemForm) return SystemFormDefinitionPath(form);
  return form.FormFolder() + DefinitionStem(form) + (form.DefinitionKind == 0 ? "DBA" : "DBF");
}

void ReadOldDefinition(TFormRec& form) {
  OldDefinitionReader reader(OldDefinitionPath(form));
  reader.Read(form);
}
