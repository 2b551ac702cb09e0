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

#include "delib/definitionfile.h"
#include "delib/definitionwalk.h"
#include "common/errors.h"
#include "delib/definitionreaders.h"

namespace {

constexpr int32_t kBlockHeader = 2;
constexpr int32_t kVersionOffset = 2;
constexpr uint8_t kVersionWithExtraBlock = 3;
constexpr int32_t kIndexEntrySize = 6;
constexpr uint32_t kMaxDescriptorSize = 255;

// Descriptor positions, one table per descriptor size (16 or 18 bytes).
constexpr defwalk::TDescriptorLayout kLayout16{0, 2, 3, 4, 5, 6, 7, 8, 9, 11};
constexpr defwalk::TDescriptorLayout kLayout18{0, 2, 3, 4, 5, 6, 7, 8, 12, 14};

class OldDefinitionReader {
 public:
  explicit OldDefinitionReader(const std::string& path) : file_(path) {}

  void Read(TDefinition& definition);

  // The descriptor walk's access (definitionwalk.h). Positions of the old
  // layout are not checked: outside the file they read as 0.
  void Start(uint32_t) const {}
  uint8_t Byte(uint32_t at) { return file_.ByteAt(static_cast<int32_t>(at)); }
  uint16_t Word(uint32_t at) { return file_.WordAt(static_cast<int32_t>(at)); }
  std::string Name(uint16_t namePos) { return Text(namesContent_ + namePos); }
  void Choices(TFieldRec& field, uint32_t desc) { ReadChoices(field, Byte(desc + layout_->ChoiceEntry)); }
  void Texts(TFieldRec& field, uint8_t entry) {
    if (entry < entries_) ReadTexts(field, entry);
  }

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
  int32_t entries_ = 0;  // entries of the text index
  const defwalk::TDescriptorLayout* layout_ = nullptr;
};

std::string OldDefinitionReader::Text(int32_t at) { return defwalk::TextAt(file_, at); }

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

void OldDefinitionReader::Read(TDefinition& definition) {
  const uint8_t version = file_.ByteAt(kVersionOffset);
  definition.DefinitionVersion = version;

  int32_t table = NextBlock(0, "second block");
  if (version >= kVersionWithExtraBlock) table = NextBlock(table, "field table");
  const int32_t index = NextBlock(table, "text index");
  const int32_t names = NextBlock(index, "names block");
  const int32_t texts = NextBlock(names, "texts block");
  const uint32_t tableLength = file_.WordAt(table);
  entries_ = file_.WordAt(index) / kIndexEntrySize;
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
  if (s == 16) layout_ = &kLayout16;
  if (s == 18) layout_ = &kLayout18;
  if (layout_ == nullptr) return;
  defwalk::ReadDescriptors(*this, static_cast<uint32_t>(tableContent), s, n, *layout_, definition.Fields);
}

}  // namespace

void ReadOldDefinitionFile(const std::string& path, TDefinition& definition) {
  OldDefinitionReader reader(path);
  reader.Read(definition);
}
