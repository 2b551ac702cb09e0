// The main window's choices in its settings file: one table of keys, so that
// a new choice is remembered by adding one line to it.
#pragma once

#include <string>

class TIniFile;
struct TMainState;

// Sections of the settings file: the folders, and the output choices.
inline constexpr const char* kPathsSection = "paths";
inline constexpr const char* kOptionsSection = "options";

// Reads every remembered choice; a missing or unusable value keeps what `s` holds.
void ReadChoices(const TIniFile& ini, TMainState& s);
// Writes every choice.
void WriteChoices(TIniFile& ini, const TMainState& s);
