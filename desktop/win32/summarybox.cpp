// The export summary dialog and the about box.
#include "desktop/win32/summarybox.h"

#include <shellapi.h>

#include "desktop/logic/abouttext.h"
#include "desktop/win32/resource.h"
#include "desktop/win32/wintext.h"

namespace {

// Puts `text` on the clipboard as Unicode text.
void CopyToClipboard(HWND owner, const std::wstring& text) {
  // The byte count includes the terminating null, which CF_UNICODETEXT text must carry; for
  // example, L"ab" copies 3 wide characters, which is 6 bytes.
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* p = GlobalLock(memory)) {
      memcpy(p, text.c_str(), bytes);
      GlobalUnlock(memory);
      // When SetClipboardData succeeds, the clipboard takes the memory and it must not be freed
      // here; only a failed hand-over frees it.
      if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // AboutText is converted to CR LF line ends because a multi-line edit control breaks lines
      // only at CR LF.
      SetDlgItemWide(dialog, IDC_ABOUTTEXT, WithCrLf(ToWide(AboutText())));
      SetFocus(GetDlgItem(dialog, IDOK));
      // FALSE is returned because focus was set by hand; returning TRUE would let the system move
      // focus to its own choice.
      return FALSE;
    case WM_COMMAND:
      // OK, Esc and the close box all end the dialog the same way, and the result is never read.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDOK);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

TExportSummaryDialog::TExportSummaryDialog() {
  OpenFolder = [](const std::string& folder) {
    // ShellExecuteW reports success as a value above 32 and failure as 32 or less.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", PathToWide(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
  };
}

// Lines are joined with a bare LF; for example, heading "Done" with lines {"A","B"} gives
// "Done\nA\nB". Callers showing it in a control or on the clipboard pass it through WithCrLf.
std::string TExportSummaryDialog::Text(const TExportSummary& summary) {
  std::string text = summary.Heading;
  for (const std::string& line : summary.Lines) text += "\n" + line;
  return text;
}

void TExportSummaryDialog::ShowModal(HWND owner, const TExportSummary& summary) {
  summary_ = summary;
  // This call blocks until EndDialog; `this` arrives in WM_INITDIALOG, where Proc stores it.
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SUMMARY), owner, Proc,
                  reinterpret_cast<LPARAM>(this));
  // The bold font is deleted only after the dialog is gone, because the heading control uses it
  // until then.
  if (bold_ != nullptr) DeleteObject(bold_);
  bold_ = nullptr;
}

INT_PTR CALLBACK TExportSummaryDialog::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive before WM_INITDIALOG find DWLP_USER still zero, so self is null and
  // default handling applies.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  auto* self = reinterpret_cast<TExportSummaryDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return self == nullptr ? FALSE : self->Handle(dialog, message, wParam);
}

INT_PTR TExportSummaryDialog::Handle(HWND dialog, UINT message, WPARAM wParam) {
  switch (message) {
    // This message is posted from WM_INITDIALOG, so it runs only once the controls hold their
    // texts.
    case WM_APP + 1:  // the test seam: what the dialog shows, then close
      if (Shown) {
        std::wstring lines = DlgItemText(dialog, IDC_LINES);
        std::wstring text = DlgItemText(dialog, IDC_HEADING) + L"\r\n" + lines;
        std::string utf8 = PathFromWide(text);
        std::string plain;
        // Dropping every CR turns the CR LF line ends of the controls into bare LF, so the text
        // matches the layout of Text.
        for (const char c : utf8)
          if (c != '\r') plain += c;
        Shown(plain);
      }
      EndDialog(dialog, IDOK);
      return TRUE;
    case WM_INITDIALOG: {
      // The heading in the dialog's font, bold.
      LOGFONTW font{};
      if (GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof font, &font)) {
        font.lfWeight = FW_BOLD;
        bold_ = CreateFontIndirectW(&font);
        SendDlgItemMessageW(dialog, IDC_HEADING, WM_SETFONT, reinterpret_cast<WPARAM>(bold_), FALSE);
      }
      SetDlgItemWide(dialog, IDC_HEADING, ToWide(summary_.Heading));
      std::string lines;
      for (const std::string& line : summary_.Lines) lines += (lines.empty() ? "" : "\n") + line;
      SetDlgItemWide(dialog, IDC_LINES, WithCrLf(ToWide(lines)));
      // Open Folder stays disabled when the summary names no output folder.
      EnableWindow(GetDlgItem(dialog, IDC_OPENFOLDER), !summary_.OutputFolder.empty());
      if (Shown) PostMessageW(dialog, WM_APP + 1, 0, 0);
      SetFocus(GetDlgItem(dialog, IDOK));
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDC_COPY:
          CopyToClipboard(dialog, WithCrLf(ToWide(Text(summary_))));
          return TRUE;
        case IDC_OPENFOLDER:
          // An unset OpenFolder counts as handled and shows nothing; only a failed open writes the
          // note with the path.
          if (!OpenFolder || OpenFolder(summary_.OutputFolder)) return TRUE;
          SetDlgItemWide(dialog, IDC_SUMMARYNOTE,
                         L"No file manager could be opened here. The files are in " +
                             PathToWide(summary_.OutputFolder));
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  // Returning FALSE for anything unhandled leaves it to the default dialog processing.
  return FALSE;
}

void ShowAboutBox(HWND owner) {
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutProc, 0);
}
