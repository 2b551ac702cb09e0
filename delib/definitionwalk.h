// The skeleton both definition readers share: the text at a position and the
// walk over the field table, one descriptor per field. Each reader supplies
// its own file access and block layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "delib/detypes.h"

namespace defwalk {

inline constexpr size_t kNameLimit = 20;

// Positions of the items of one field descriptor.
struct TDescriptorLayout {
  uint32_t Name;
  uint32_t Type;
  uint32_t Length;
  uint32_t SubType;
  uint32_t IntegerDigits;
  uint32_t ChoiceEntry;
  uint32_t StoredSize;
  uint32_t Attributes;
  uint32_t RecordOffset;
  uint32_t TextEntry;
};

// The NUL-terminated text at `at` of `file` (a TMemoryFile or TLargeMemoryFile);
// it also ends where the file's readable bytes end.
template <class File, class Pos>
std::string TextAt(File& file, Pos at) {
  const uint8_t* p = file.PointerAt(at);
  if (p == nullptr) return std::string();
  const size_t avail = file.Available(at);
  size_t n = 0;
  while (n < avail && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Reads `count` descriptors of `size` bytes from `tableContent` on, in file
// order, appending each field to `fields` as soon as it is read (so that the
// fields before an error stay). `reader` gives:
//   void Start(uint32_t desc)                      checks a descriptor's start
//   uint8_t Byte(uint32_t at), uint16_t Word(uint32_t at)
//   std::string Name(uint16_t namePos)             the field's name
//   void Choices(TFieldRec&, uint32_t desc)        a choice field's texts
//   void Texts(TFieldRec&, uint8_t entry)          the three field texts (entry > 0)
template <class Reader>
void ReadDescriptors(Reader& reader, uint32_t tableContent, uint32_t size, uint32_t count,
                     const TDescriptorLayout& layout, std::vector<std::unique_ptr<TFieldRec>>& fields) {
  for (uint32_t i = 0; i < count; ++i) {
    auto field = std::make_unique<TFieldRec>();
    const uint32_t desc = tableContent + size * i;
    reader.Start(desc);
    field->FieldName = reader.Name(reader.Word(desc + layout.Name)).substr(0, kNameLimit);
    field->FieldType = reader.Byte(desc + layout.Type);
    field->FieldLength = reader.Byte(desc + layout.Length);
    field->SubType = reader.Byte(desc + layout.SubType);
    field->IntegerDigits = reader.Byte(desc + layout.IntegerDigits);
    if (field->FieldType == kFieldChoice) reader.Choices(*field, desc);
    field->StoredSize = reader.Byte(desc + layout.StoredSize);
    const uint8_t attributes = reader.Byte(desc + layout.Attributes);
    field->Attr01 = (attributes & 0x01) != 0;
    field->Attr02 = (attributes & 0x02) != 0;
    field->Attr08 = (attributes & 0x08) != 0;
    field->Attr80 = (attributes & 0x80) != 0;
    field->RecordOffset = reader.Word(desc + layout.RecordOffset);
    const uint8_t textEntry = reader.Byte(desc + layout.TextEntry);
    if (textEntry > 0) reader.Texts(*field, textEntry);
    fields.push_back(std::move(field));
  }
}

}  // namespace defwalk
