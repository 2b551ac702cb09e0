// The main window's choices in its settings file: one table of keys, so that
// a new choice is remembered by adding one line to it.
#pragma once

#include <string>

class TIniFile;
struct TMainState;

// Sections of the settings file: the folders, the output choices, and the
// main window's place and size.
inline constexpr const char* kPathsSection = "paths";
inline constexpr const char* kOptionsSection = "options";
inline constexpr const char* kWindowSection = "window";

// Reads every remembered choice; a missing or unusable value keeps what `s` holds.
void ReadChoices(const TIniFile& ini, TMainState& s);
// Writes every choice.
void WriteChoices(TIniFile& ini, const TMainState& s);
