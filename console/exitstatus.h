// Exit statuses of the console program, for the run and the inspection commands alike.
#pragma once

inline constexpr int kExitDone = 0;        // everything asked for was done (or the help screen)
inline constexpr int kExitError = 1;       // an error ended the run; its message on `err`
inline constexpr int kExitIncomplete = 2;  // the run ended normally but did not do all it was asked
