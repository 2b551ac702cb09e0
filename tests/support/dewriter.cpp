// The tests' DataEase database writer: builds dictionaries, definition files,
// data files and the Configuration / Application Objects files byte by byte.
#include "dewriter.h"

#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <random>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace detest {
namespace {

// Data dictionary, header record.
constexpr size_t kHdrVersion = 2;
// The title is cut or zero-padded to 19 bytes at offset 3, after the version byte at 2.
constexpr size_t kHdrTitle = 3;
constexpr size_t kHdrTitleWidth = 19;
// When DfWMarker is set, a ':' is written at this header offset.
constexpr size_t kHdrDfWMarker = 39;

// One layout of the dictionary: where the header keeps the record length and
// count, and where a form record keeps its fields (npos = absent).
struct DictLayout {
  // The 16-bit record length sits here, and the 32-bit record count follows at HeaderLength + 2.
  size_t HeaderLength;  // record length, the count follows it
  size_t Name, NameWidth;
  size_t RecordLength, RecordCount;
  size_t FileName, FileNameWidth;
  size_t SecondFileName;  // 12 bytes
  size_t Flags;
  // Used as the dictionary record length when the spec gives none; each value is one past the last
  // byte named in the comment above it, for example 55 for a layout ending at 54.
  uint16_t MinRecordLength;
};
// Marks a field the layout lacks; only SecondFileName uses it, in kDict3 and kDict7.
constexpr size_t kNone = static_cast<size_t>(-1);
// Version 3 (bytes 1, 2, 3): the layout ends at byte 54.
constexpr DictLayout kDict3{27, 2, 20, 27, 29, 39, 14, kNone, 53, 55};
// Versions 5 and 6: the layout ends at byte 73.
constexpr DictLayout kDict5{28, 3, 21, 28, 30, 40, 12, 56, 70, 74};
// Version 7: the layout ends at byte 176.
constexpr DictLayout kDict7{59, 3, 20, 59, 61, 69, 12, kNone, 173, 177};
// Any other version byte: header fields at 22, records as in 5/6.
constexpr DictLayout kDictOther{22, 3, 21, 28, 30, 40, 12, 56, 70, 74};

// Only 5 selects kDict5. Every byte other than 1, 2, 3, 5 and 7 gets kDictOther, which differs
// from kDict5 only in its header offset of 22.
const DictLayout& DictLayoutFor(uint8_t versionByte) {
  switch (versionByte) {
    case 1: case 2: case 3: return kDict3;
    case 5: return kDict5;
    case 7: return kDict7;
    default: return kDictOther;
  }
}

// Bytes 1 to 3 decide four things: whether file names keep their path part, whether definitions
// default to the old layout, which pivot offset the configuration uses, and whether system forms
// get definitions.
bool Is4x(uint8_t versionByte) { return versionByte >= 1 && versionByte <= 3; }

// New-layout definition files.
constexpr size_t kTaggedHeaderAt = 22;          // 16-bit length of the tagged header block
// The tagged header block's content starts at 22 + 4, after its 2-byte length and 2 filler bytes;
// the 8 bytes of content put the next block at 34.
constexpr uint16_t kTaggedHeaderLength = 8;     // so P0 = 26 + 8 = 34
// Untagged files start their first block at byte 25, where the writer fills the bytes before it
// with zeros.
constexpr size_t kUntaggedP0 = 25;
// Both definition layouts write a block of 4 zero bytes before the descriptor table.
constexpr uint16_t kSkippedBlockLength = 4;
// New-layout field descriptor.
constexpr size_t kNdName = 0, kNdType = 2, kNdLength = 3, kNdSubType = 4, kNdDigits = 5,
                 kNdChoice = 6, kNdStored = 8, kNdAttr = 9, kNdOffset = 13, kNdText = 15;
// The text index byte sits at offset 15, so a descriptor needs at least 16 bytes.
constexpr size_t kNdMinSize = 16;

// Old-layout definition files: first block content (byte 0 = V) and descriptors.
constexpr uint16_t kOldFirstBlockLength = 4;
// Field offsets for the two old descriptor sizes; the 18-byte form moves Offset and Text three
// bytes further on.
struct OldDescriptor {
  size_t Name, Type, Length, SubType, Digits, Choice, Stored, Attr, Offset, Text, Size;
};
// Any size of 16 or more other than 18 uses these offsets, zero-padded to the size asked for.
constexpr OldDescriptor kOld16{0, 2, 3, 4, 5, 6, 7, 8, 9, 11, 16};
constexpr OldDescriptor kOld18{0, 2, 3, 4, 5, 6, 7, 8, 12, 14, 18};

// Configuration data file.
constexpr size_t kCfgPivot4x = 143, kCfgPivot = 324, kCfgDateOrder = 128;

// Application Objects records.
constexpr size_t kAoFlags = 0, kAoKind = 3, kAoName = 5, kAoTable = 83, kAoApplied = 211;
// Object and table names are cut or zero-padded to 64 bytes each.
constexpr size_t kAoTextWidth = 64;

// Each builder error is an invalid_argument prefixed with "dewriter: ".
[[noreturn]] void Fail(const std::string& what) { throw std::invalid_argument("dewriter: " + what); }

// Guards each length or position that must fit a 16-bit field, rather than letting it wrap.
uint16_t Pos16(size_t value, const char* what) {
  if (value > 0xFFFF) Fail(std::string(what) + " past 65535");
  return static_cast<uint16_t>(value);
}

uint8_t Byte(uint64_t v, unsigned shift) { return static_cast<uint8_t>((v >> shift) & 0xFF); }

// Writing past the end grows the string with zeros, so fields can be set in any order and numbers
// come out little-endian whatever the host. For example, Put16 on an empty string at 5 with 0x1234
// gives 7 bytes, with 0x34 at 5 and 0x12 at 6.
void Put8(std::string& s, size_t at, uint8_t v) {
  if (at >= s.size()) s.resize(at + 1, '\0');
  s[at] = static_cast<char>(v);
}
void Put16(std::string& s, size_t at, uint16_t v) {
  Put8(s, at, Byte(v, 0));
  Put8(s, at + 1, Byte(v, 8));
}
void Put32(std::string& s, size_t at, uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) Put8(s, at + i, Byte(v, 8 * i));
}
// Writes `text` into a field of `width` bytes, cut to it, the rest filled with `fill`.
void PutFixed(std::string& s, size_t at, size_t width, const std::string& text, char fill) {
  if (at + width > s.size()) s.resize(at + width, '\0');
  for (size_t i = 0; i < width; ++i) s[at + i] = i < text.size() ? text[i] : fill;
}
void Append16(std::string& s, uint16_t v) { Put16(s, s.size(), v); }

// A block: 16-bit content length, header filled up to `header` bytes, content.
void AppendBlock(std::string& out, const std::string& content, size_t header) {
  // The header size counts the 2 length bytes, so a header of 4 adds 2 zero bytes. Content of 8
  // bytes then takes 2 + 2 + 8 = 14 bytes.
  Append16(out, Pos16(content.size(), "block length"));
  out.append(header - 2, '\0');
  out += content;
}

// 12 or 14 file name bytes as the readers clean them.
std::string CleanFileName(const std::string& raw, size_t width, bool keepAfterSeparator) {
  // NULs and spaces are dropped anywhere in the first `width` bytes. With keepAfterSeparator, only
  // the text after the last backslash or colon is kept, and the result is cut to 12. For example,
  // "DIR\ORD ERS.DBM" becomes "ORDERS.DBM".
  std::string name;
  for (size_t i = 0; i < raw.size() && i < width; ++i)
    if (raw[i] != '\0' && raw[i] != ' ') name += raw[i];
  if (keepAfterSeparator) {
    size_t cut = name.find_last_of("\\:");
    if (cut != std::string::npos) name.erase(0, cut + 1);
  }
  if (name.size() > 12) name.resize(12);
  return name;
}

std::string Stem(const std::string& fileName) {
  // Keeps the name up to and including its first dot: "ORDERS.DBM" gives "ORDERS.".
  size_t dot = fileName.find('.');
  return dot == std::string::npos ? std::string() : fileName.substr(0, dot + 1);
}

// Uppercases ASCII letters only; other bytes stay as they are.
std::string UpperAZ(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool AnyText(const FieldSpec& f) {
  return !f.Texts[0].empty() || !f.Texts[1].empty() || !f.Texts[2].empty();
}

// The text index and texts block shared by both definition layouts.
class TextsBuilder {
 public:
  // Offset 0 of the texts is a filler byte, so an AddText result of 0 can mean an absent text.
  // Entry 0 is a blank slot, so a descriptor byte of 0 means no entry.
  TextsBuilder() : texts_(1, '\0'), entries_(1) {}  // filler at 0, entry 0 unused
  uint8_t AddEntry(uint16_t p1, uint16_t p2, uint16_t p3) {
    // Entry indexes run from 1 to 255 so they fit the descriptor's single byte.
    if (entries_.size() > 255) Fail("more than 255 text index entries");
    entries_.push_back({p1, p2, p3});
    return static_cast<uint8_t>(entries_.size() - 1);
  }
  // Each text is NUL-terminated, and its start offset is returned.
  uint16_t AddText(const std::string& text) {  // 0 for an absent text
    if (text.empty()) return 0;
    uint16_t at = Pos16(texts_.size(), "text position");
    texts_ += text;
    texts_ += '\0';
    return at;
  }
  // The offset where the next bytes will go. The choice writers use it to point an entry at a list
  // they append to Texts() directly.
  uint16_t Here() const { return Pos16(texts_.size(), "text position"); }
  std::string& Texts() { return texts_; }
  // Six bytes per entry, the unused entry 0 included, each as three little-endian positions.
  std::string Index() const {
    std::string s;
    for (const auto& e : entries_)
      for (uint16_t p : e) Append16(s, p);
    return s;
  }

 private:
  std::string texts_;
  std::vector<std::array<uint16_t, 3>> entries_;
};

// The count must fit the one byte the names block starts with.
uint8_t FieldCount(const FormSpec& form) {
  if (form.Fields.size() > 255) Fail("more than 255 fields in form " + form.Name);
  return static_cast<uint8_t>(form.Fields.size());
}

}  // namespace

// ---------------------------------------------------------------- Fields

FieldSpec TextField(const std::string& name, uint16_t offset, uint8_t length) {
  FieldSpec f;
  f.Name = name;
  f.Type = 1;
  f.Length = f.StoredSize = length;
  f.Offset = offset;
  return f;
}

// Type 3; the layout of the number is set by storedSize and subType.
FieldSpec NumberField(const std::string& name, uint16_t offset, uint8_t storedSize,
                      uint8_t subType, uint8_t length, uint8_t integerDigits) {
  FieldSpec f;
  f.Name = name;
  f.Type = 3;
  f.StoredSize = storedSize;
  f.SubType = subType;
  f.Length = length;
  f.IntegerDigits = integerDigits;
  f.Offset = offset;
  return f;
}

// Type 8, stored in one byte; only Type 8 fields get a choice list in either definition writer.
FieldSpec ChoiceField(const std::string& name, uint16_t offset, std::vector<std::string> choices) {
  FieldSpec f;
  f.Name = name;
  f.Type = 8;
  f.StoredSize = 1;
  f.Offset = offset;
  f.Choices = std::move(choices);
  return f;
}

// ---------------------------------------------------------------- Record

Record::Record(uint16_t length, bool deleted) : data_(length, '\0') { Deleted(deleted); }

// Sets or clears bit 0 of status byte 0 and keeps the other bits. A record of length 0 is left as
// it is.
Record& Record::Deleted(bool deleted) {
  if (data_.empty()) return *this;
  uint8_t s = static_cast<uint8_t>(data_[0]);
  return Status(deleted ? static_cast<uint8_t>(s | 1u) : static_cast<uint8_t>(s & ~1u));
}

Record& Record::Status(uint8_t status) { return U8(0, status); }

Record& Record::Bytes(uint16_t offset, const std::string& bytes) {
  // The sum is taken in size_t, so a write that runs past a 16-bit end is refused rather than
  // wrapped; this error is out_of_range, not the invalid_argument of Fail.
  if (size_t{offset} + bytes.size() > data_.size())
    throw std::out_of_range("dewriter: record write past its length");
  std::memcpy(data_.data() + offset, bytes.data(), bytes.size());
  return *this;
}

Record& Record::Text(uint16_t offset, const std::string& text) { return Bytes(offset, text); }

Record& Record::U8(uint16_t offset, uint8_t v) { return Bytes(offset, std::string(1, static_cast<char>(v))); }

Record& Record::U16(uint16_t offset, uint16_t v) {
  std::string b;
  Put16(b, 0, v);
  return Bytes(offset, b);
}

Record& Record::I32(uint16_t offset, int32_t v) {
  std::string b;
  Put32(b, 0, static_cast<uint32_t>(v));
  return Bytes(offset, b);
}

// The float's bits are written little-endian through Put32.
Record& Record::F32(uint16_t offset, float v) {
  std::string b;
  Put32(b, 0, std::bit_cast<uint32_t>(v));
  return Bytes(offset, b);
}

Record& Record::F64(uint16_t offset, double v) {
  uint64_t bits = std::bit_cast<uint64_t>(v);
  std::string b(8, '\0');
  for (unsigned i = 0; i < 8; ++i) b[i] = static_cast<char>(Byte(bits, 8 * i));
  return Bytes(offset, b);
}

// Writes `size` zero bytes with the last set to 0x80; size 4 gives 00 00 00 80. A size of 0 writes
// nothing.
Record& Record::NullNumber(uint16_t offset, uint8_t size) {
  if (size == 0) return *this;
  std::string b(size, '\0');
  b.back() = static_cast<char>(0x80);
  return Bytes(offset, b);
}

// ---------------------------------------------------------------- Names

std::string ReaderFileName(const FormSpec& form, uint8_t versionByte) {
  const DictLayout& l = DictLayoutFor(versionByte);
  // The 4.x versions keep any path part of the name; the others keep only what follows the last
  // separator.
  return CleanFileName(form.FileName, l.FileNameWidth, !Is4x(versionByte));
}

DefinitionLayout EffectiveLayout(const FormSpec& form, uint8_t versionByte) {
  // An explicit layout wins. Otherwise a 4.x database, or a form named USERS in any ASCII case,
  // gets the old layout, and all others get the tagged new layout.
  if (form.Layout != DefinitionLayout::None) return form.Layout;
  if (Is4x(versionByte) || UpperAZ(form.Name) == "USERS") return DefinitionLayout::Old;
  return DefinitionLayout::NewTagged;
}

std::string DefinitionFileName(const FormSpec& form, const DatabaseSpec& db) {
  // An explicit name wins, and new layouts use the stem plus "tdf". Old layouts use "DBA", except
  // in version 5 without the marker when the first 8 characters of the two cleaned file names
  // differ, which gives "DBF". For example, "ORDERS.DBM" with no second name gives "ORDERS.DBA".
  if (!form.DefinitionFile.empty()) return form.DefinitionFile;
  std::string stem = Stem(ReaderFileName(form, db.VersionByte));
  if (EffectiveLayout(form, db.VersionByte) != DefinitionLayout::Old) return stem + "tdf";
  bool kind1 = false;
  if (db.VersionByte == 5 && !db.DfWMarker) {
    std::string first = ReaderFileName(form, 5);
    FormSpec second;
    second.FileName = form.SecondFileName.empty() ? form.FileName : form.SecondFileName;
    kind1 = first.substr(0, 8) != ReaderFileName(second, 5).substr(0, 8);
  }
  return stem + (kind1 ? "DBF" : "DBA");
}

// ---------------------------------------------------------------- Dictionary

namespace {

// Appends Configuration when asked, then Application Objects when there are any. WriteDatabase
// relies on that order and on both following db.Forms.
std::vector<FormSpec> AllForms(const DatabaseSpec& db) {
  std::vector<FormSpec> forms = db.Forms;
  if (db.WithConfiguration) {
    FormSpec c;
    c.Name = kConfigurationName;
    c.FileName = db.ConfigurationFile;
    c.RecordLength = kConfigurationLength;
    c.RecordCount = 1;
    c.SystemForm = true;
    forms.push_back(c);
  }
  if (!db.AppObjects.empty()) {
    FormSpec a;
    a.Name = kAppObjectsName;
    a.FileName = db.AppObjectsFile;
    a.RecordLength = kAppObjectLength;
    a.RecordCount = static_cast<int32_t>(db.AppObjects.size());
    // The Application Objects form has two 64-byte text fields, at 5 and 83, and always uses the
    // tagged layout.
    a.SystemForm = true;
    a.Layout = DefinitionLayout::NewTagged;
    FieldSpec name;
    name.Name = "Object Name";
    name.Type = 1;
    name.Length = name.StoredSize = static_cast<uint8_t>(kAoTextWidth);
    name.Offset = kAoName;
    FieldSpec table = name;
    table.Name = "Table Name";
    table.Offset = kAoTable;
    a.Fields = {name, table};
    forms.push_back(a);
  }
  return forms;
}

int32_t RecordCountOf(const FormSpec& f) {
  // A negative RecordCount means the count of Records; any other value is written as given, even
  // when it disagrees with them.
  return f.RecordCount >= 0 ? f.RecordCount : static_cast<int32_t>(f.Records.size());
}

}  // namespace

std::string DictionaryBytes(const DatabaseSpec& db) {
  const DictLayout& l = DictLayoutFor(db.VersionByte);
  const std::vector<FormSpec> forms = AllForms(db);
  // An explicit record length can be shorter than the layout; addRecord then cuts each record to
  // it.
  const size_t length = db.DictRecordLength ? db.DictRecordLength : l.MinRecordLength;
  // The count defaults to one record per form plus the header record; DictRecordCount can set any
  // other value.
  const uint32_t count = db.DictRecordCount ? static_cast<uint32_t>(*db.DictRecordCount)
                                            : static_cast<uint32_t>(forms.size() + 1);

  std::string header;
  Put8(header, kHdrVersion, db.VersionByte);
  PutFixed(header, kHdrTitle, kHdrTitleWidth, db.Title, '\0');
  if (db.DfWMarker) Put8(header, kHdrDfWMarker, ':');
  // The length is cast to 16 bits without the Pos16 check.
  Put16(header, l.HeaderLength, static_cast<uint16_t>(length));
  Put32(header, l.HeaderLength + 2, count);

  // Each record is laid out whole, then cut or padded to the record length.
  std::string out;
  auto addRecord = [&](std::string rec) {
    rec.resize(length, '\0');
    out += rec;
  };
  addRecord(header);
  for (const FormSpec& f : forms) {
    std::string rec;
    // The deleted flag is a 16-bit word at offset 0 of each form record.
    Put16(rec, 0, f.DeletedEntry ? 1 : 0);
    // Form names are padded with spaces, while file names are padded with zeros.
    PutFixed(rec, l.Name, l.NameWidth, f.Name, ' ');
    Put16(rec, l.RecordLength, f.RecordLength);
    Put32(rec, l.RecordCount, static_cast<uint32_t>(RecordCountOf(f)));
    PutFixed(rec, l.FileName, l.FileNameWidth, f.FileName, '\0');
    // Without a second file name the first is repeated; layouts without the field skip it.
    if (l.SecondFileName != kNone)
      PutFixed(rec, l.SecondFileName, 12, f.SecondFileName.empty() ? f.FileName : f.SecondFileName,
               '\0');
    Put16(rec, l.Flags, f.SystemForm ? 1 : 0);
    addRecord(rec);
  }
  return out;
}

// ---------------------------------------------------------------- Definitions

std::string NewDefinitionBytes(const FormSpec& form, bool tagged) {
  const uint8_t n = FieldCount(form);
  const size_t s = form.NewDescriptorSize;
  if (s < kNdMinSize) Fail("new-layout descriptor below 16 bytes");
  // Blocks after the tagged header use 4-byte headers in the tagged layout and 2-byte headers in
  // the untagged one.
  const size_t h = tagged ? 4 : 2;

  std::string names;
  // The names block starts with the field count, preceded by 255 and 0 when asked or when there
  // are exactly 255 fields.
  if (form.FieldCountEscape || n == 255) {
    names += static_cast<char>(255);
    names += '\0';
  }
  names += static_cast<char>(n);

  TextsBuilder texts;
  std::string table;
  for (const FieldSpec& f : form.Fields) {
    std::string d(s, '\0');
    // The name's position is its offset within the names block, count bytes included.
    Put16(d, kNdName, Pos16(names.size(), "name position"));
    names += f.Name;
    names += '\0';
    Put8(d, kNdType, f.Type);
    Put8(d, kNdLength, f.Length);
    Put8(d, kNdSubType, f.SubType);
    Put8(d, kNdDigits, f.IntegerDigits);
    // A choice list is optionally 255 and 0, then the count, then an optional zero byte when there
    // are choices, then each choice NUL-terminated. An index entry points at it with its third
    // position.
    if (f.Type == 8) {
      uint16_t at = texts.Here();
      std::string& t = texts.Texts();
      const size_t c = f.Choices.size();
      // A list of 255 choices is allowed only with the escape.
      if (c > 255 || (c == 255 && !f.ChoiceEscape255)) Fail("choice count of " + f.Name);
      if (f.ChoiceEscape255) {
        t += static_cast<char>(255);
        t += '\0';
      }
      t += static_cast<char>(c);
      if (c > 0 && f.ChoiceZeroByte) t += '\0';
      for (const std::string& choice : f.Choices) t += choice + '\0';
      Put8(d, kNdChoice, texts.AddEntry(0, 0, at));
    }
    Put8(d, kNdStored, f.StoredSize);
    Put8(d, kNdAttr, f.Attributes);
    Put16(d, kNdOffset, f.Offset);
    // Up to three texts share one index entry; an absent text gets position 0.
    if (AnyText(f)) {
      uint16_t p1 = texts.AddText(f.Texts[0]), p2 = texts.AddText(f.Texts[1]),
               p3 = texts.AddText(f.Texts[2]);
      Put8(d, kNdText, texts.AddEntry(p1, p2, p3));
    }
    table += d;
  }

  std::string out;
  // The tagged file starts with "DETagged" and a NUL, zero-filled to 22, then the tagged header
  // block; the untagged file starts with 25 zero bytes.
  if (tagged) {
    out = std::string("DETagged") + '\0';
    out.resize(kTaggedHeaderAt, '\0');
    AppendBlock(out, std::string(kTaggedHeaderLength, '\0'), 4);
  } else {
    out.assign(kUntaggedP0, '\0');
  }
  // The order after the start is the skipped block, descriptors, text index, names, then texts.
  AppendBlock(out, std::string(kSkippedBlockLength, '\0'), h);
  AppendBlock(out, table, h);
  AppendBlock(out, texts.Index(), h);
  AppendBlock(out, names, h);
  AppendBlock(out, texts.Texts(), h);
  return out;
}

std::string OldDefinitionBytes(const FormSpec& form) {
  const uint8_t n = FieldCount(form);
  const size_t s = form.OldDescriptorSize;
  if (s < 16) Fail("old-layout descriptor below 16 bytes");
  const OldDescriptor& l = s == 18 ? kOld18 : kOld16;

  // The old layout's names block is the count byte alone, with no escape.
  std::string names(1, static_cast<char>(n));
  TextsBuilder texts;
  std::string table;
  for (const FieldSpec& f : form.Fields) {
    std::string d(s, '\0');
    Put16(d, l.Name, Pos16(names.size(), "name position"));
    names += f.Name;
    names += '\0';
    Put8(d, l.Type, f.Type);
    Put8(d, l.Length, f.Length);
    Put8(d, l.SubType, f.SubType);
    Put8(d, l.Digits, f.IntegerDigits);
    if (f.Type == 8) {
      // Old-layout choice lists have no escape and no zero byte, so their count is at most 255.
      if (f.Choices.size() > 255) Fail("choice count of " + f.Name);
      uint16_t at = texts.Here();
      std::string& t = texts.Texts();
      t += static_cast<char>(f.Choices.size());
      for (const std::string& choice : f.Choices) t += choice + '\0';
      Put8(d, l.Choice, texts.AddEntry(0, 0, at));
    }
    Put8(d, l.Stored, f.StoredSize);
    Put8(d, l.Attr, f.Attributes);
    Put16(d, l.Offset, f.Offset);
    if (AnyText(f)) {
      uint16_t p1 = texts.AddText(f.Texts[0]), p2 = texts.AddText(f.Texts[1]),
               p3 = texts.AddText(f.Texts[2]);
      Put8(d, l.Text, texts.AddEntry(p1, p2, p3));
    }
    table += d;
  }

  std::string first(kOldFirstBlockLength, '\0');
  // Byte 0 of the 4-byte first block holds the layout version; from version 3 on, a skipped block
  // follows it.
  first[0] = static_cast<char>(form.OldLayoutVersion);
  std::string out;
  AppendBlock(out, first, 2);
  if (form.OldLayoutVersion >= 3) AppendBlock(out, std::string(kSkippedBlockLength, '\0'), 2);
  AppendBlock(out, table, 2);
  AppendBlock(out, texts.Index(), 2);
  AppendBlock(out, names, 2);
  AppendBlock(out, texts.Texts(), 2);
  return out;
}

// ---------------------------------------------------------------- Data files

std::string DataFileBytes(const FormSpec& form) {
  std::string out;
  for (const Record& r : form.Records) {
    // Each record is padded with zeros to RecordLength; a longer record fails rather than being
    // cut.
    if (r.Data().size() > form.RecordLength) Fail("record longer than RecordLength in " + form.Name);
    std::string rec = r.Data();
    rec.resize(form.RecordLength, '\0');
    out += rec;
  }
  return out;
}

std::string ConfigurationBytes(const DatabaseSpec& db, uint8_t version) {
  // A single record of kConfigurationLength bytes: the century pivot byte sits at 143 for 4.x and
  // at 324 otherwise, and the date order byte at 128.
  std::string out(kConfigurationLength, '\0');
  Put8(out, Is4x(version) ? kCfgPivot4x : kCfgPivot, db.CenturyPivot);
  Put8(out, kCfgDateOrder, db.DateOrderByte);
  return out;
}

std::string AppObjectsBytes(const std::vector<AppObjectSpec>& objects) {
  std::string out;
  for (const AppObjectSpec& o : objects) {
    std::string rec(kAppObjectLength, '\0');
    // The deleted flag is one byte here, while Kind and Applied are 16-bit.
    Put8(rec, kAoFlags, o.Deleted ? 1 : 0);
    Put16(rec, kAoKind, o.Kind);
    PutFixed(rec, kAoName, kAoTextWidth, o.Name, '\0');
    PutFixed(rec, kAoTable, kAoTextWidth, o.Table, '\0');
    Put16(rec, kAoApplied, o.Applied);
    out += rec;
  }
  return out;
}

// ---------------------------------------------------------------- Database

std::string WriteDatabase(const std::string& folder, const DatabaseSpec& db) {
  std::string dir = folder;
  // A trailing '/' is added when missing; the returned folder keeps it.
  if (dir.empty() || dir.back() != '/') dir += '/';
  WriteFile(dir + db.DictionaryFile, DictionaryBytes(db));

  const std::vector<FormSpec> forms = AllForms(db);
  for (size_t i = 0; i < forms.size(); ++i) {
    const FormSpec& f = forms[i];
    // Data files are named as the readers clean them, so path parts and spaces in FileName do not
    // reach the disk.
    const std::string dataFile = ReaderFileName(f, db.VersionByte);
    // AllForms puts Configuration, then Application Objects, after the test's forms.
    const bool added = i >= db.Forms.size();
    // The two added forms get generated contents; a test form's data file is written only when
    // WriteDataFile is set.
    if (added && f.Name == kConfigurationName)
      WriteFile(dir + dataFile, ConfigurationBytes(db, db.VersionByte));
    else if (added)
      WriteFile(dir + dataFile, AppObjectsBytes(db.AppObjects));
    else if (f.WriteDataFile)
      WriteFile(dir + dataFile, DataFileBytes(f));

    // Where the readers look for the definition.
    bool inFolder = !f.SystemForm;
    // User forms always get a definition. System forms get none in 4.x; otherwise only Application
    // Objects, "Dictionary" and names starting with '$' get one, so Configuration never does.
    if (f.SystemForm && !Is4x(db.VersionByte))
      inFolder = f.Name == kAppObjectsName || f.Name == "Dictionary" ||
                 (!f.Name.empty() && f.Name[0] == '$');
    if (!inFolder) continue;
    const std::string def = dir + DefinitionFileName(f, db);
    switch (EffectiveLayout(f, db.VersionByte)) {
      case DefinitionLayout::Old: WriteFile(def, OldDefinitionBytes(f)); break;
      case DefinitionLayout::NewUntagged: WriteFile(def, NewDefinitionBytes(f, false)); break;
      default: WriteFile(def, NewDefinitionBytes(f, true)); break;
    }
  }
  return dir;
}

// ---------------------------------------------------------------- Files

TempFolder::TempFolder(const std::string& parent) {
#ifndef _WIN32
  // mkdtemp replaces the XXXXXX with a unique name and creates the folder in one step.
  std::string pattern = (parent.empty() ? std::string("/tmp") : parent) + "/detest-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("dewriter: mkdtemp failed in " + pattern);
  path_ = pattern + "/";
#else
  // No mkdtemp: try random names until create_directory makes a new one.
  const std::filesystem::path base =
      parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
  std::random_device seed;
  // Gives up after 100 names that already exist or fail to be created.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path p = base / ("detest-" + std::to_string(seed()));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) {
      path_ = p.string() + "\\";
      return;
    }
  }
  throw std::runtime_error("dewriter: cannot create a temporary folder");
#endif
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Sorted, because directory_iterator gives no order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string TempFolder::Write(const std::string& name, const std::string& bytes) const {
  WriteFile(File(name), bytes);
  // Returns the full path of the file written.
  return File(name);
}

std::string TempFolder::Read(const std::string& name) const { return ReadFile(File(name)); }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream is checked after close, so a failed open, write or close throws.
  if (!out) throw std::runtime_error("dewriter: cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // An output whose name was converted to UTF-8: on Windows only the wide
    // name of its UTF-8 text opens it.
    try {
      in.open(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    } catch (const std::exception&) {
      // Not UTF-8: the file cannot be read by either name.
    }
  }
  // Reads the whole file as raw bytes.
  if (!in) throw std::runtime_error("dewriter: cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace detest
