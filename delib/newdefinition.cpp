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

#include "blockfile.h"
#include "catalog.h"
#include "errors.h"
#include "fields.h"

namespace {

// Offsets of the new layout.
constexpr uint16_t kTaggedHeaderLength = 22;  // 16-bit length of the tagged header block
constexpr uint32_t kTaggedHeaderContent = 26;
constexpr uint32_t kUntaggedFirstBlock = 25;
constexpr uint32_t kTaggedBlockHeader = 4;
constexpr uint32_t kUntaggedBlockHeader = 2;
constexpr char kSignature[] = "DETagged";
constexpr size_t kSignatureLength = 8;
constexpr size_t kNameLimit = 20;
constexpr uint32_t kIndexEntrySize = 6;

// Field descriptor positions.
constexpr uint32_t kDescName = 0;
constexpr uint32_t kDescType = 2;
constexpr uint32_t kDescLength = 3;
constexpr uint32_t kDescSubType = 4;
constexpr uint32_t kDescIntegerDigits = 5;
constexpr uint32_t kDescChoiceEntry = 6;
constexpr uint32_t kDescStoredSize = 8;
constexpr uint32_t kDescAttributes = 9;
constexpr uint32_t kDescRecordOffset = 13;
constexpr uint32_t kDescTextEntry = 15;

class NewDefinitionReader {
 public:
  explicit NewDefinitionReader(const std::string& path) : file_(path) {}

  void Read(TFormRec& form);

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
  const uint16_t pos = Pos(at, what);
  const uint8_t* p = file_.PointerAt(pos);
  if (p == nullptr) return std::string();
  const size_t avail = file_.Available(pos);
  size_t n = 0;
  while (n < avail && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void NewDefinitionReader::ReadChoices(TFieldRec& field, uint32_t desc) {
  const uint8_t entry = Byte(desc + kDescChoiceEntry, "choice entry number");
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

void NewDefinitionReader::Read(TFormRec& form) {
  form.DefinitionVersion = 5;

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

  for (uint32_t i = 0; i < n; ++i) {
    auto field = std::make_unique<TFieldRec>();
    const uint32_t desc = tableContent + s * i;
    Pos(desc, "field descriptor");
    const uint16_t namePos = Word(desc + kDescName, "field descriptor");
    field->FieldName = Text(namesContent_ + namePos, "field name").substr(0, kNameLimit);
    field->FieldType = Byte(desc + kDescType, "field descriptor");
    field->FieldLength = Byte(desc + kDescLength, "field descriptor");
    field->SubType = Byte(desc + kDescSubType, "field descriptor");
    field->IntegerDigits = Byte(desc + kDescIntegerDigits, "field descriptor");
    if (field->FieldType == kFieldChoice) ReadChoices(*field, desc);
    field->StoredSize = Byte(desc + kDescStoredSize, "field descriptor");
    const uint8_t attributes = Byte(desc + kDescAttributes, "field descriptor");
    field->Attr01 = (attributes & 0x01) != 0;
    field->Attr02 = (attributes & 0x02) != 0;
    field->Attr08 = (attributes & 0x08) != 0;
    field->Attr80 = (attributes & 0x80) != 0;
    field->RecordOffset = Word(desc + kDescRecordOffset, "field descriptor");
    const uint8_t textEntry = Byte(desc + kDescTextEntry, "field descriptor");
    if (textEntry > 0) ReadTexts(*field, textEntry);
    form.AppendField(std::move(field));
  }
}

}  // namespace

// Where the definition of `form` lies in the new layout.
std::string NewDefinitionPath(const TFormRec& form) {
  const std::string& name = form.Name;
  const bool ownForm = (!name.empty() && name[0] == '$') || name == "Dictionary";
  if (form.SystemForm && !ownForm && name != "Application Objects") {
    return SystemFormDefinitionPath(form);
  }
  return form.FormFolder() + DefinitionStem(form) + "tdf";
}

void ReadNewDefinition(TFormRec& form) {
  NewDefinitionReader reader(NewDefinitionPath(form));
  reader.Read(form);
}
