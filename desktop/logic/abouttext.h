// What the about box says, the same in every front end.
#pragma once

#include <string>

// The text of the about box, with the program's version; lines end in '\n'.
std::string AboutText();
