// Reader of the DataEase 5.x / DfW form definition file ("<stem>tdf", or a
// system form's definition in the DataEase program folder).
//
// The file is a chain of blocks: a 16-bit content length, a header of H bytes
// in all (4 in a tagged file, 2 otherwise), then the content. After the
// signature come a skipped block, the field table, the text index, the names
// and the texts. Every position is a 16-bit file offset; a position that
// works out above 65535 means the file is damaged.
#include <memory>
#include <string>

#include "delib/definitionfile.h"
#include "delib/definitionwalk.h"
#include "common/errors.h"
#include "delib/definitionreaders.h"

namespace {

// Offsets of the new layout.
constexpr uint16_t kTaggedHeaderLength = 22;  // 16-bit length of the tagged header block
constexpr uint32_t kTaggedHeaderContent = 26;
constexpr uint32_t kUntaggedFirstBlock = 25;
constexpr uint32_t kTaggedBlockHeader = 4;
constexpr uint32_t kUntaggedBlockHeader = 2;
constexpr char kSignature[] = "DETagged";
constexpr size_t kSignatureLength = 8;
constexpr uint32_t kIndexEntrySize = 6;

// Field descriptor positions.
constexpr defwalk::TDescriptorLayout kLayout{0, 2, 3, 4, 5, 6, 8, 9, 13, 15};

class NewDefinitionReader {
 public:
  explicit NewDefinitionReader(const std::string& path) : file_(path) {}

  void Read(TDefinition& definition);

  // The descriptor walk's access (definitionwalk.h).
  void Start(uint32_t desc) const { Pos(desc, "field descriptor"); }
  uint8_t Byte(uint32_t at) const { return Byte(at, "field descriptor"); }
  uint16_t Word(uint32_t at) const { return Word(at, "field descriptor"); }
  std::string Name(uint16_t namePos) const { return Text(namesContent_ + namePos, "field name"); }
  void Choices(TFieldRec& field, uint32_t desc) { ReadChoices(field, desc); }
  void Texts(TFieldRec& field, uint8_t entry) { ReadTexts(field, entry); }

 private:
  // `value` as a file offset; above 65535 the file is damaged.
  uint16_t Pos(uint32_t value, const char* what) const {
    if (value > 0xFFFF) {
      throw ERangeError(file_.Path() + ": " + what + " at " + std::to_string(value) +
                        " lies past 65535");
    }
    return static_cast<uint16_t>(value);
  }
  uint8_t Byte(uint32_t at, const char* what) const { return file_.ByteAt(Pos(at, what)); }
  uint16_t Word(uint32_t at, const char* what) const { return file_.WordAt(Pos(at, what)); }
  // The NUL-terminated text at `at`; it also ends at the end of the file.
  std::string Text(uint32_t at, const char* what) const;
  // Start of the block after the one at `block`.
  uint32_t NextBlock(uint32_t block, const char* what) const {
    return block + h_ + Word(block, what);
  }
  void ReadChoices(TFieldRec& field, uint32_t desc);
  void ReadTexts(TFieldRec& field, uint8_t entry);

  TMemoryFile file_;
  uint32_t h_ = kUntaggedBlockHeader;
  uint32_t indexContent_ = 0;  // text index content
  uint32_t namesContent_ = 0;
  uint32_t textsContent_ = 0;
};

std::string NewDefinitionReader::Text(uint32_t at, const char* what) const {
  return defwalk::TextAt(file_, Pos(at, what));
}

void NewDefinitionReader::ReadChoices(TFieldRec& field, uint32_t desc) {
  const uint8_t entry = Byte(desc + kLayout.ChoiceEntry, "choice entry number");
  const uint32_t entryPos = indexContent_ + kIndexEntrySize * entry;
  uint32_t pos = textsContent_ + Word(entryPos + 4, "text index entry");
  uint32_t count = Byte(pos, "choice list");
  if (count == 255) {
    // Escaped count: the real count stands two bytes further on, and the
    // list goes on from there.
    pos += 2;
    count = Byte(pos, "choice list");
  }
  if (count == 0) {
    field.Choices.emplace_back("no");
    field.Choices.emplace_back("yes");
    return;
  }
  ++pos;
  if (Byte(pos, "choice list") == 0) ++pos;
  for (uint32_t i = 0; i < count; ++i) {
    std::string choice = Text(pos, "choice text");
    pos += static_cast<uint32_t>(choice.size()) + 1;
    field.Choices.push_back(std::move(choice));
  }
}

void NewDefinitionReader::ReadTexts(TFieldRec& field, uint8_t entry) {
  const uint32_t entryPos = indexContent_ + kIndexEntrySize * entry;
  for (uint32_t k = 0; k < 3; ++k) {
    const uint16_t textPos = Word(entryPos + 2 * k, "text index entry");
    if (textPos == 0) continue;  // this text is absent
    field.FieldTexts[k] = SplitFieldText(Text(textsContent_ + textPos, "field text"));
  }
}

void NewDefinitionReader::Read(TDefinition& definition) {
  definition.DefinitionVersion = 5;

  const uint8_t* start = file_.PointerAt(0);
  const bool tagged = start != nullptr && file_.Available(0) >= kSignatureLength &&
                      std::string_view(reinterpret_cast<const char*>(start), kSignatureLength) ==
                          std::string_view(kSignature, kSignatureLength);
  uint32_t p0;
  if (tagged) {
    h_ = kTaggedBlockHeader;
    p0 = kTaggedHeaderContent + file_.WordAt(kTaggedHeaderLength);
  } else {
    h_ = kUntaggedBlockHeader;
    p0 = kUntaggedFirstBlock;
  }
  const uint32_t a = NextBlock(p0, "first block");
  const uint32_t b = NextBlock(a, "field table");
  const uint32_t c = NextBlock(b, "text index");
  const uint32_t d = NextBlock(c, "names block");
  const uint32_t tableLength = Word(a, "field table");
  const uint32_t tableContent = a + h_;
  indexContent_ = b + h_;
  namesContent_ = c + h_;
  textsContent_ = d + h_;
  Pos(d, "texts block");

  uint32_t n = Byte(namesContent_, "names block");
  if (n == 255 && Byte(namesContent_ + 1, "names block") == 0) {
    n = Byte(namesContent_ + 2, "names block");
  }
  if (n == 0) return;
  const uint32_t s = tableLength / n;
  defwalk::ReadDescriptors(*this, tableContent, s, n, kLayout, definition.Fields);
}

}  // namespace

void ReadNewDefinitionFile(const std::string& path, TDefinition& definition) {
  NewDefinitionReader reader(path);
  reader.Read(definition);
}
