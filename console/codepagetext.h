// Text of a database for the inspection commands: the code page a database's
// texts are stored in, and their conversion to UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The code page a database of `version` stores its texts in when none is
// chosen: 437 for DataEase 4.x and 5.x, 1252 for DataEase for Windows and later.
int DefaultCodePage(uint8_t version);

// True for the code pages a script's CodePage key and --code-page take.
bool IsKnownCodePage(int codePage);

// `bytes` (texts as the database stores them, in `codePage`) as UTF-8.
// Bytes 0 to 127 stay as they are. For now every byte above 127 becomes the
// character of the same number (U+0080 to U+00FF), whatever the code page:
// this is the one place where the code page converter comes in.
std::string StoredTextToUtf8(std::string_view bytes, int codePage);
