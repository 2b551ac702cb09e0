// Text of a database for the inspection commands: the code page a database's
// texts are stored in, and their conversion to UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// DefaultCodePage (437 for DataEase 4.x and 5.x, 1252 for DataEase for Windows
// and later) and IsKnownCodePage (the code pages a script's CodePage key and
// --code-page take) come from the code page converter.
#include "codepage.h"

// `bytes` (texts as the database stores them, in `codePage`) as UTF-8, through
// the code page converter (TCodePageConverter): bytes 0 to 127 stay as they
// are, every byte above them becomes one character.
std::string StoredTextToUtf8(std::string_view bytes, int codePage);
