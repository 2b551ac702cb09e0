// Whether the console's standard output or standard error is a terminal:
// the progress line and the summary lines are shown only then.
#pragma once

enum class TStandardStream { Output, Error };

// True when `stream` is an interactive terminal (the hook's answer when one is set).
bool IsTerminal(TStandardStream stream);

// Test hook: answers IsTerminal instead of the system; none restores the system's answer.
using TTerminalHook = bool (*)(TStandardStream stream);
void SetTerminalHook(TTerminalHook hook);
