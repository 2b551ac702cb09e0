// The modal questions and messages of the desktop windows, behind plain
// functions so that tests can answer them without a human, and the wrapper
// that every window handler runs through.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

struct UiHooks {
  // The folder picker: a folder chosen below `baseFolder`, or nothing when cancelled.
  std::function<std::optional<std::string>(const std::string& baseFolder)> AskFolder;
  // A modal information box with an OK button.
  std::function<void(const std::string& text)> ShowInfo;
  // A modal error box with an OK button.
  std::function<void(const std::string& text)> ShowError;
  // A modal question with Yes and No: true for Yes.
  std::function<bool(const std::string& question)> Ask;
};

// Runs one window handler. An error that escapes it is shown in the error box
// and swallowed, so the window carries on and no exception reaches the event
// loop. Returns false when the handler ended with an error.
template <typename F>
bool Guarded(const UiHooks& hooks, F&& handler) noexcept {
  std::string message;
  try {
    std::forward<F>(handler)();
    return true;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown error";
  }
  try {
    if (hooks.ShowError) hooks.ShowError(message);
  } catch (...) {
    // Nothing more can be done about a message box that fails.
  }
  return false;
}
