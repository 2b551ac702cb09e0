// The modal questions and messages of the Windows program: message boxes and
// the system's folder picker over a window.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "desktop/logic/uihooks.h"

// Hooks that show the system's message boxes and folder picker over `*owner`
// (read at each call, so the window may be created after the hooks).
UiHooks WinHooks(const HWND* owner);
// The folder picker (IFileDialog picking folders), started in `baseFolder`;
// nothing when cancelled.
std::optional<std::string> PickFolder(HWND owner, const std::string& baseFolder);
