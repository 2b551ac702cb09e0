// The main window's remembered choices.
#include "desktop/logic/desktopsettings.h"

#include <charconv>
#include <functional>
#include <optional>

#include "common/codepage.h"
#include "common/inifile.h"
#include "desktop/logic/mainstate.h"

namespace {

// One remembered choice: its key and how it is read from and written to text.
struct TChoice {
  const char* Section;
  const char* Key;
  std::function<std::string(const TMainState&)> Get;
  std::function<void(TMainState&, const std::string&)> Set;  // ignores an unusable text
};

std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

TChoice Text(const char* section, const char* key, std::string TMainState::*member) {
  return {section, key, [member](const TMainState& s) { return s.*member; },
          [member](TMainState& s, const std::string& v) { s.*member = v; }};
}

// A number from `low` to `high`.
TChoice Index(const char* key, int TMainState::*member, int low, int high, const char* section = kOptionsSection) {
  return {section, key, [member](const TMainState& s) { return std::to_string(s.*member); },
          [member, low, high](TMainState& s, const std::string& v) {
            if (const auto n = ParseInt(v); n && *n >= low && *n <= high) s.*member = *n;
          }};
}

TChoice Flag(const char* key, bool TMainState::*member, const char* section = kOptionsSection) {
  return {section, key, [member](const TMainState& s) { return std::string(s.*member ? "1" : "0"); },
          [member](TMainState& s, const std::string& v) {
            if (v == "0" || v == "1") s.*member = v == "1";
          }};
}

// The delimiter is kept as its byte's number: a blank or a quote would not
// survive the settings file's trimming.
TChoice Delimiter() {
  return {kOptionsSection, "delimiter",
          [](const TMainState& s) {
            return s.DelimiterText.empty() ? std::string()
                                           : std::to_string(static_cast<unsigned char>(s.DelimiterText[0]));
          },
          [](TMainState& s, const std::string& v) {
            if (v.empty()) s.DelimiterText.clear();
            if (const auto n = ParseInt(v); n && *n > 0 && *n < 256) s.DelimiterText = std::string(1, static_cast<char>(*n));
          }};
}

// The code page: one of the known ones.
TChoice CodePage() {
  return {kOptionsSection, "codepage", [](const TMainState& s) { return std::to_string(s.CodePage); },
          [](TMainState& s, const std::string& v) {
            if (const auto n = ParseInt(v); n && IsKnownCodePage(*n)) s.CodePage = *n;
          }};
}

// Beyond any screen: a place or size outside it is not taken.
constexpr int kFarOut = 100000;

const std::vector<TChoice>& Choices() {
  static const std::vector<TChoice> choices = {
      Text(kPathsSection, "destination", &TMainState::DirectoryText),
      Text(kPathsSection, "source", &TMainState::SourcePath),
      Text(kOptionsSection, "filetype", &TMainState::FileType),
      Delimiter(),
      Flag("qualifier", &TMainState::TextQualifier),
      Index("dates", &TMainState::DateIndex, 0, 2),
      Index("nulls", &TMainState::NullIndex, 0, 1),
      Flag("live", &TMainState::Live),
      Flag("deleted", &TMainState::Deleted),
      CodePage(),
      Index("encoding", &TMainState::EncodingIndex, 0, 2),
      Flag("rfc4180", &TMainState::Rfc4180),
      Flag("isodates", &TMainState::IsoDates),
      Flag("deletedcolumn", &TMainState::DeletedColumn),
      Index("format", &TMainState::FormatIndex, 0, 3),
      // The window's place and size, in a section of their own.
      Index("left", &TMainState::WindowLeft, -kFarOut, kFarOut, kWindowSection),
      Index("top", &TMainState::WindowTop, -kFarOut, kFarOut, kWindowSection),
      Index("width", &TMainState::WindowWidth, 0, kFarOut, kWindowSection),
      Index("height", &TMainState::WindowHeight, 0, kFarOut, kWindowSection),
      Flag("maximized", &TMainState::WindowMaximized, kWindowSection),
  };
  return choices;
}

}  // namespace

void ReadChoices(const TIniFile& ini, TMainState& s) {
  static const std::string kMissing(1, '\0');  // a value no file line can hold
  for (const TChoice& c : Choices()) {
    const std::string value = ini.ReadString(c.Section, c.Key, kMissing);
    if (value != kMissing) c.Set(s, value);
  }
}

void WriteChoices(TIniFile& ini, const TMainState& s) {
  for (const TChoice& c : Choices()) ini.WriteString(c.Section, c.Key, c.Get(s));
}
