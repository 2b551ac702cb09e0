// The database selection dialog's controls.
#include "desktop/win32/dbseldialog.h"

#include "desktop/win32/resource.h"
#include "desktop/win32/winhooks.h"
#include "desktop/win32/wintext.h"

namespace {
// A private message in the WM_APP range that the dialog posts to itself, so the folder scan starts
// after WM_INITDIALOG has returned and the dialog is up.
constexpr UINT kScanMessage = WM_APP + 1;
}

// hooks_ is given the address of window_, so it sees whichever dialog window is current; logic_
// works through hooks_.
TDatabaseSelectionDialogue::TDatabaseSelectionDialogue() : hooks_(WinHooks(&window_)), logic_(hooks_) {}

template <typename F>
void TDatabaseSelectionDialogue::Run(F&& op) {
  // Copies the controls into the state before the handler and back after it. When no dialog is
  // shown, as for SetStartFolder before ShowModal, only the state changes.
  Guarded(hooks_, [&] {
    if (window_ != nullptr) ControlsToState();
    // Cleared before each handler, so the callers' CloseRequested check sees only this handler's
    // request.
    state_.CloseRequested = false;
    // The controls show what the handler did, also when it ends with an error.
    struct Sync {
      TDatabaseSelectionDialogue* d;
      ~Sync() {
        if (d->window_ != nullptr) d->StateToControls();
      }
    } sync{this};
    op();
  });
}

void TDatabaseSelectionDialogue::SetStartFolder(const std::string& folder) {
  Run([&] { logic_.SetStartFolder(state_, folder); });
}

// Blocks until EndDialog. window_ is then cleared, so later Run calls leave the destroyed controls
// alone.
void TDatabaseSelectionDialogue::ShowModal(HWND owner) {
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_DBSEL), owner, Proc,
                  reinterpret_cast<LPARAM>(this));
  window_ = nullptr;
}

INT_PTR CALLBACK TDatabaseSelectionDialogue::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Messages that arrive before WM_INITDIALOG find no pointer stored and get FALSE, the dialog
    // manager's default handling.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    reinterpret_cast<TDatabaseSelectionDialogue*>(lParam)->window_ = dialog;
  }
  auto* self = reinterpret_cast<TDatabaseSelectionDialogue*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return self == nullptr ? FALSE : self->Handle(message, wParam, lParam);
}

INT_PTR TDatabaseSelectionDialogue::Handle(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // Lets the list scroll sideways up to 2000 pixels for long entries.
      SendDlgItemMessageW(window_, IDC_DATABASES, LB_SETHORIZONTALEXTENT, 2000, 0);
      StateToControls();
      // Every showing starts with a scan of the folder box, once the dialog is up.
      PostMessageW(window_, kScanMessage, 0, 0);
      return TRUE;
    case kScanMessage:
      // Each showing starts afresh: no note, no choice, the focus on the list.
      Run([&] { logic_.Opened(state_); });
      // With AutoChoose set, the scan's result is chosen at once, and the dialog closes with IDOK
      // if the logic asked to close.
      if (AutoChoose) {
        Run([&] { logic_.Choose(state_); });
        if (state_.CloseRequested) EndDialog(window_, IDOK);
      }
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // Enter in the folder box looks in that folder instead of pressing "O.K.".
          if (GetFocus() == GetDlgItem(window_, IDC_FOLDER)) {
            Run([&] { logic_.EnterFolder(state_); });
            return TRUE;
          }
          Run([&] { logic_.Choose(state_); });
          if (state_.CloseRequested) EndDialog(window_, IDOK);
          return TRUE;
        case IDCANCEL:  // "Cancel", Esc and the close box
          Run([&] { logic_.Cancel(state_); });
          if (state_.CloseRequested) EndDialog(window_, IDCANCEL);
          return TRUE;
        case IDC_PICKFOLDER:
          Run([&] { logic_.PickFolder(state_); });
          return TRUE;
        case IDC_UPFOLDER:
          Run([&] { logic_.UpFolder(state_); });
          return TRUE;
        case IDC_DATABASES:
          // Only a double click chooses. Other list notifications, such as a selection change, are
          // picked up by ControlsToState at the next handler.
          if (HIWORD(wParam) == LBN_DBLCLK) {
            Run([&] { logic_.Choose(state_); });
            if (state_.CloseRequested) EndDialog(window_, IDOK);
          }
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

void TDatabaseSelectionDialogue::ControlsToState() {
  state_.FolderText = PathFromWide(DlgItemText(window_, IDC_FOLDER));
  const LRESULT row = SendDlgItemMessageW(window_, IDC_DATABASES, LB_GETCURSEL, 0, 0);
  // No selection (LB_ERR) becomes -1.
  state_.SelectedIndex = row == LB_ERR ? -1 : static_cast<int>(row);
}

void TDatabaseSelectionDialogue::StateToControls() {
  try {
    SetDlgItemWide(window_, IDC_FOLDER, PathToWide(state_.FolderText));
    SetDlgItemWide(window_, IDC_NOTE, ToWide(state_.Note));
    HWND list = GetDlgItem(window_, IDC_DATABASES);
    // The list is refilled only when its items differ from the state's, checked by count first and
    // then text by text, so an unchanged list is left as it is.
    bool same = SendMessageW(list, LB_GETCOUNT, 0, 0) == static_cast<LRESULT>(state_.ListItems.size());
    for (size_t i = 0; same && i < state_.ListItems.size(); ++i) {
      const LRESULT n = SendMessageW(list, LB_GETTEXTLEN, i, 0);
      // LB_GETTEXTLEN gives the length without the terminating null, so the buffer gets one more
      // character, and one character in all when the length is zero or LB_ERR. Comparing through
      // c_str drops that null.
      std::wstring text(n > 0 ? static_cast<size_t>(n) + 1 : 1, L'\0');
      SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
      same = std::wstring(text.c_str()) == ToWide(state_.ListItems[i]);
    }
    if (!same) {
      SendMessageW(list, LB_RESETCONTENT, 0, 0);
      for (const std::string& item : state_.ListItems)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(item).c_str()));
    }
    // A negative SelectedIndex sends -1, which clears the selection.
    SendMessageW(list, LB_SETCURSEL, state_.SelectedIndex >= 0 ? static_cast<WPARAM>(state_.SelectedIndex)
                                                                : static_cast<WPARAM>(-1), 0);
    // FocusList is a one-time request: it is reset here, so the focus moves to the list only once
    // per request.
    if (state_.FocusList) {
      state_.FocusList = false;
      // WM_NEXTDLGCTL with TRUE as lParam moves the focus to the control given in wParam.
      SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
    }
  } catch (...) {
    // Filling the controls only fails when memory runs out; the state stays right.
  }
}
