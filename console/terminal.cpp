// The terminal test of the console's standard streams.
#include "console/terminal.h"

#include "common/platform.h"

namespace {
TTerminalHook terminalHook = nullptr;
}  // namespace

void SetTerminalHook(TTerminalHook hook) { terminalHook = hook; }

bool IsTerminal(TStandardStream stream) {
  if (terminalHook) return terminalHook(stream);
  return plat::OutputIsTerminal(stream == TStandardStream::Error);
}
