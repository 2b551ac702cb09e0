// The main window's controls.
#include "desktop/win32/mainframe.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/codepage.h"
#include "common/environment.h"
#include "common/genutils.h"
#include "common/platform.h"
#include "desktop/win32/resource.h"
#include "desktop/win32/winhooks.h"
#include "desktop/win32/wintext.h"
#include "export/inspect/formpreview.h"
#include "desktop/logic/viewmodel.h"

namespace {

// These messages are posted rather than sent, so each handler runs later from the window's message
// loop and not inside the code that posted it. The worker's two callbacks post progress and end,
// Notify posts a request for more preview rows, and the first start posts the about box.
constexpr UINT kProgressMessage = WM_APP + 10;
constexpr UINT kEndedMessage = WM_APP + 11;
constexpr UINT kFetchMessage = WM_APP + 12;
constexpr UINT kAboutMessage = WM_APP + 13;

// A button's position is its index in the state: ControlsToState and StateToControls map button i
// to DateIndex or NullIndex i. For example, IDC_DATEAMERICAN is DateIndex 1 and IDC_NULLBLANK is
// NullIndex 1.
constexpr int kDateButtons[] = {IDC_DATEBRITISH, IDC_DATEAMERICAN, IDC_DATEMETRIC};
constexpr int kNullButtons[] = {IDC_NULLZERO, IDC_NULLBLANK};

// The dialog item of each control of the view model, and of its label.
struct TItem {
  TControl Control;
  int Id;
  int Label;  // 0: none
};
// Every loop walks this table row by row and never indexes it by TControl. The row order therefore
// only sets the order in which captions, combo items and tooltips are applied.
constexpr TItem kItems[] = {
    {TControl::Format, IDC_FORMAT, IDC_FORMATLABEL},
    {TControl::CodePage, IDC_CODEPAGE, IDC_CODEPAGELABEL},
    {TControl::Encoding, IDC_ENCODING, IDC_ENCODINGLABEL},
    {TControl::Rfc4180, IDC_RFC4180, 0},
    {TControl::IsoDates, IDC_ISODATES, 0},
    {TControl::DeletedColumn, IDC_DELETEDCOLUMN, 0},
    {TControl::DateGroup, IDC_DATEGROUP, 0},
    {TControl::DateBritish, IDC_DATEBRITISH, 0},
    {TControl::DateAmerican, IDC_DATEAMERICAN, 0},
    {TControl::DateMetric, IDC_DATEMETRIC, 0},
    {TControl::NullGroup, IDC_NULLGROUP, 0},
    {TControl::NullZero, IDC_NULLZERO, 0},
    {TControl::NullBlank, IDC_NULLBLANK, 0},
    {TControl::TextQualifier, IDC_QUALIFIER, 0},
    {TControl::Delimiter, IDC_DELIMITER, IDC_DELIMITERLABEL},
    {TControl::DelimiterCombo, IDC_DELIMITERCOMBO, 0},
    {TControl::FindDatabase, IDC_FINDDATABASE, 0},
    {TControl::About, IDC_ABOUT, 0},
    {TControl::Quit, IDC_QUIT, 0},
    {TControl::Destination, IDC_DESTINATION, IDC_DESTLABEL},
    {TControl::PickDestination, IDC_PICKDEST, 0},
    {TControl::FileType, IDC_FILETYPE, IDC_FILETYPELABEL},
    {TControl::SelectAll, IDC_SELECTALL, 0},
    {TControl::Live, IDC_LIVE, 0},
    {TControl::Deleted, IDC_DELETED, 0},
    {TControl::Export, IDC_EXPORT, 0},
    {TControl::CancelExport, IDC_CANCELEXPORT, 0},
    {TControl::Forms, IDC_FORMS, 0},
    {TControl::Preview, IDC_PREVIEW, 0},
};
// The assert checks only the count. Adding a control to TControl without a row here stops the
// build, but a control listed twice while another is missing would still pass.
static_assert(std::size(kItems) == static_cast<size_t>(TControl::Count));

// Used for both the list items and their relabelling, so a change of code page shows every entry's
// label through the same conversion.
std::wstring EntryText(const TListEntry& entry, int codePage) { return ToWide(EntryLabel(entry, codePage)); }

// The question box of the close protocol, if it is open over `owner`.
HWND OpenQuestion(HWND owner) {
  struct Search {
    HWND Owner;
    HWND Found;
  } search{owner, nullptr};
  // Only the calling thread's top-level windows are searched, which is where a question box opened
  // by this window's thread lives.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        // Sixteen characters hold "#32770" and its terminator. A longer class name comes back
        // truncated and cannot compare equal.
        wchar_t cls[16] = {};
        GetClassNameW(w, cls, 16);
        // The owner, the standard dialog class and visibility must all match. A hidden or
        // differently owned dialog is passed over, and the search goes on.
        if (GetWindow(w, GW_OWNER) == s->Owner && lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(w)) {
          s->Found = w;
          // Returning FALSE stops the enumeration at the first match. Search.Found stays null when
          // no window matches.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

bool Checked(HWND window, int id) { return IsDlgButtonChecked(window, id) == BST_CHECKED; }
void Check(HWND window, int id, bool on) { CheckDlgButton(window, id, on ? BST_CHECKED : BST_UNCHECKED); }

int ComboIndex(HWND window, int id) {
  const LRESULT i = SendDlgItemMessageW(window, id, CB_GETCURSEL, 0, 0);
  // CB_ERR, returned when nothing is selected, becomes -1, so callers can test for i >= 0.
  return i == CB_ERR ? -1 : static_cast<int>(i);
}
void SetComboIndex(HWND window, int id, int index) {
  SendDlgItemMessageW(window, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
void AddComboItem(HWND window, int id, const std::wstring& text, LPARAM data = 0) {
  const LRESULT i = SendDlgItemMessageW(window, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // CB_ADDSTRING reports failure with a negative value, so item data is set only on an item that
  // really exists. The code page combo stores the page number here, and ControlsToState reads it
  // back.
  if (i >= 0) SendDlgItemMessageW(window, id, CB_SETITEMDATA, static_cast<WPARAM>(i), data);
}

// A rectangle of dialog units in pixels of the window.
RECT Dlu(HWND window, int left, int top, int right, int bottom) {
  RECT r{left, top, right, bottom};
  // MapDialogRect converts through the dialog's font, so the layout grows with the font and the
  // screen scaling. For example, 7 units across at a base unit of 8 pixels per 4 units gives 14
  // pixels.
  MapDialogRect(window, &r);
  return r;
}

void Place(HWND window, int id, const RECT& r) {
  // A rectangle that has turned inside out because the window is smaller than its margins gets
  // size 0 instead of a negative size.
  SetWindowPos(GetDlgItem(window, id), nullptr, r.left, r.top, std::max<LONG>(0, r.right - r.left),
               std::max<LONG>(0, r.bottom - r.top), SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

TDesktopPlaces WindowsPlaces() {
  // The environment is set up before its paths are read.
  InitEnvironment(0);
  TDesktopPlaces places;
  places.ProgramFolder = Environment.ProgramPath;
  // The settings file lies beside the program, as the original has it.
  places.ConfigFolder.clear();
  places.DocumentsFolder = Environment.DocumentsPath;
  // With no documents folder, or one that is not a folder on disk, the documents place falls back
  // to the root of drive C.
  if (places.DocumentsFolder.empty() || !plat::IsFolder(places.DocumentsFolder)) places.DocumentsFolder = "c:\\";
  return places;
}

TForm1::TForm1(const TDesktopPlaces& places)
    : logic_(places),
      worker_([this] { PostMessageW(window_, kProgressMessage, 0, 0); },
               [this] { PostMessageW(window_, kEndedMessage, 0, 0); }) {
  // The hooks get the address of window_, not its value, because the window does not exist yet.
  // Proc fills window_ in at WM_INITDIALOG.
  logic_.Hooks = WinHooks(&window_);
  // The logic asks for a database through this callback. It runs the selection dialog modally over
  // the main window and hands back the folder and dictionary the dialog holds after it closes.
  logic_.ChooseDatabase = [this](const std::string& startFolder) {
    dialogue_.SetStartFolder(startFolder);
    dialogue_.ShowModal(window_);
    return TDatabaseChoice{dialogue_.DatabaseFolder(), dialogue_.ChosenDictionary()};
  };
  logic_.ShowSummary = [this](const TExportSummary& summary) { summary_.ShowModal(window_, summary); };
  ShowAbout = [this] { ShowAboutBox(window_); };
}

TForm1::~TForm1() {
  // A running export stops after its block.
  worker_.Stop();
  // window_ is already null when TryClose has destroyed the window, so it is never destroyed
  // twice.
  if (window_ != nullptr) DestroyWindow(window_);
  if (iconBig_ != nullptr) DestroyIcon(iconBig_);
  if (iconSmall_ != nullptr) DestroyIcon(iconSmall_);
}

bool TForm1::Create() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  accelerators_ = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDA_MAIN));
  // The dialog is modeless, and the message loop must use the accelerators loaded here. `this`
  // travels in lParam to WM_INITDIALOG, where Proc stores it.
  window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, Proc, reinterpret_cast<LPARAM>(this));
  return window_ != nullptr;
}

INT_PTR CALLBACK TForm1::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that come before WM_INITDIALOG find no pointer stored yet. They get FALSE and so the
  // default dialog handling.
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    // window_ is set here, before CreateDialogParamW returns, because Handle's WM_INITDIALOG code
    // uses window_ at once.
    reinterpret_cast<TForm1*>(lParam)->window_ = window;
  }
  auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, DWLP_USER));
  return self == nullptr ? FALSE : self->Handle(message, wParam, lParam);
}

INT_PTR TForm1::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Combos and their items must exist before Run's StateToControls selects entries by index or
      // by text. The state is then loaded, the remembered geometry applied and the controls laid
      // out, in that order.
      InitControls();
      Run([&] { logic_.Create(state_); });
      StateToGeometry();
      Layout();
      RefreshPreview();  // the empty window's hint
      // The about box greets the user on the very first start only.
      if (state_.FirstStart) PostMessageW(window_, kAboutMessage, 0, 0);
      // Cleared after the post, so later saving of the state records that the first start has
      // passed.
      state_.FirstStart = false;
      return TRUE;
    case kAboutMessage:
      AboutClick();
      return TRUE;
    case WM_SIZE:
      Layout();
      return TRUE;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // The rectangle starts at 0,0, so its right and bottom are the least size in pixels: 470 by
      // 240 dialog units.
      const RECT least = Dlu(window_, 0, 0, 470, 240);
      info->ptMinTrackSize.x = least.right;
      info->ptMinTrackSize.y = least.bottom;
      return TRUE;
    }
    case WM_COMMAND:
      Command(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      // A dialog procedure returns a notification's result through DWLP_MSGRESULT. Its own return
      // value only says whether the message was handled.
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, Notify(*reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    case kProgressMessage:
      ShowProgress();
      return TRUE;
    case kEndedMessage:
      ExportFinished(true);
      return TRUE;
    case kFetchMessage:
      // The flag is cleared before fetching, so that the view's next request for rows can post a
      // new fetch.
      fetchPosted_ = false;
      FetchMore();
      return TRUE;
    case WM_DROPFILES:
      FilesDropped(reinterpret_cast<HDROP>(wParam));
      return TRUE;
    case WM_CLOSE:
      TryClose();
      return TRUE;
    case WM_DESTROY:
      PostQuitMessage(0);
      return TRUE;
    default:
      return FALSE;
  }
}

void TForm1::InitControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  iconBig_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  iconSmall_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(iconBig_));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(iconSmall_));

  DragAcceptFiles(window_, TRUE);
  // The delimiter box takes one character and the file type box three.
  SendDlgItemMessageW(window_, IDC_DELIMITER, EM_LIMITTEXT, 1, 0);
  SendDlgItemMessageW(window_, IDC_FILETYPE, EM_LIMITTEXT, 3, 0);
  // Captions, list items and tooltips from the view model's table.
  for (const TItem& item : kItems) {
    const TControlText& text = ControlText(item.Control);
    // An empty caption in the table leaves the text the dialog resource already gives the control.
    if (text.Caption[0] != '\0') SetDlgItemWide(window_, item.Id, ToWide(text.Caption));
    if (item.Label != 0) SetDlgItemWide(window_, item.Label, ToWide(LabelCaption(item.Control)));
    for (const std::string& entry : ComboItems(item.Control)) AddComboItem(window_, item.Id, ToWide(entry));
  }
  // Each code page is shown as its number and kept as item data. StateToControls finds it by exact
  // text, and ControlsToState reads the data.
  for (const int page : KnownCodePages()) AddComboItem(window_, IDC_CODEPAGE, std::to_wstring(page), page);
  SetDlgItemWide(window_, IDC_DATENOTE, ToWide(kRegionalDatesNote));
  // Enter presses "Export Data".
  SendMessageW(window_, DM_SETDEFID, IDC_EXPORT, 0);
  // These defaults hold only until Run's StateToControls writes the loaded state over them.
  Check(window_, IDC_DATEBRITISH, true);
  Check(window_, IDC_NULLZERO, true);
  Check(window_, IDC_LIVE, true);
  SetDlgItemWide(window_, IDC_DELIMITER, L",");
  SetDlgItemWide(window_, IDC_FILETYPE, L"csv");
  SetComboIndex(window_, IDC_DELIMITERCOMBO, 0);
  SetComboIndex(window_, IDC_ENCODING, 0);
  SetComboIndex(window_, IDC_FORMAT, 0);

  HWND forms = GetDlgItem(window_, IDC_FORMS);
  ListView_SetExtendedListViewStyle(forms, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP |
                                               LVS_EX_DOUBLEBUFFER);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 200;
  // A single column holds the entry labels. FitFormsColumn sets its real width.
  ListView_InsertColumn(forms, 0, &column);
  HWND preview = GetDlgItem(window_, IDC_PREVIEW);
  ListView_SetExtendedListViewStyle(preview, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER |
                                                 LVS_EX_LABELTIP);

  // One tooltip control serves every control. TTF_SUBCLASS lets it watch the mouse over each
  // control itself, and TTF_IDISHWND makes uId the control's window handle.
  HWND tips = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance, nullptr);
  tips_ = tips;
  if (tips != nullptr) {
    SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, 400);
    // Only controls with a tip get one: the preview shows its cells' own.
    tipTexts_.reserve(std::size(kItems));
    for (const TItem& item : kItems) {
      // The forms list is skipped because each entry's full text comes from LVN_GETINFOTIPW in
      // Notify.
      if (ControlText(item.Control).Tip[0] == '\0' || item.Control == TControl::Forms) continue;
      tipTexts_.push_back(ToWide(ControlText(item.Control).Tip));
      TOOLINFOW info{};
      info.cbSize = sizeof info;
      info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      info.hwnd = window_;
      info.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(window_, item.Id));
      info.lpszText = tipTexts_.back().data();
      SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    }
  }
}

template <typename F>
void TForm1::Run(F&& op) {
  // Every handler follows the same path: the controls are read into the state, the logic runs on
  // the state, and the state goes back into the controls.
  Guarded(logic_.Hooks, [&] {
    ControlsToState();
    // Cleared before the handler, so that only a close asked for by this handler counts.
    state_.CloseRequested = false;
    // The controls show what the handler did, also when it ends with an error.
    struct Sync {
      TForm1* w;
      // The destructor also runs while an exception unwinds through op, which is what puts the
      // handler's partial result on screen.
      ~Sync() { w->StateToControls(); }
    } sync{this};
    op();
  });
  // The close is posted, not done here, so it runs after the current handler and its caller have
  // returned.
  if (state_.CloseRequested) PostMessageW(window_, WM_CLOSE, 0, 0);
}

void TForm1::Command(int id, int code) {
  // StateToControls sets filling_ while it writes the controls. The notifications that writing
  // causes, such as EN_CHANGE from the text boxes, are dropped so they do not read half-filled
  // controls back.
  if (filling_) return;
  switch (id) {
    case IDC_FINDDATABASE:
    case IDM_FIND:
      if (!Running()) Button1Click();
      break;
    case IDC_QUIT:
    case IDM_QUIT:
      TryClose();
      break;
    case IDC_ABOUT:
    case IDM_HELPABOUT:
      AboutClick();
      break;
    case IDC_EXPORT:
    case IDM_EXPORT:
      Button3Click();
      break;
    case IDC_PICKDEST:
      Button4Click();
      break;
    case IDC_SELECTALL:
      if (code == BN_CLICKED) CheckBox1Click();
      break;
    case IDC_CANCELEXPORT:
      worker_.Cancel();
      break;
    // The dialog manager turns Esc into IDCANCEL. Here it does not close the window; it only
    // cancels a running export.
    case IDCANCEL:  // Esc: stops a running export, and nothing else in the main window
      if (Running()) worker_.Cancel();
      break;
    case IDOK:  // Enter: takes the delimiter typed, elsewhere presses the default button, "Export Data"
      // Pressing Enter in the delimiter box applies the typed character at once, without waiting
      // for the box to lose focus.
      if (GetFocus() == GetDlgItem(window_, IDC_DELIMITER))
        RefreshPreview();
      else if (!Running())
        Button3Click();
      break;
    case IDC_DATEBRITISH:
    case IDC_DATEAMERICAN:
    case IDC_DATEMETRIC:
    case IDC_NULLZERO:
    case IDC_NULLBLANK:
    case IDC_QUALIFIER:
    case IDC_LIVE:
    case IDC_DELETED:
    case IDC_RFC4180:
    case IDC_ISODATES:
    case IDC_DELETEDCOLUMN:
      if (code == BN_CLICKED) RefreshPreview();
      break;
    case IDC_ENCODING:
      if (code == CBN_SELCHANGE) RefreshPreview();
      break;
    case IDC_FORMAT:
      if (code == CBN_SELCHANGE) {
        EnableTextChoices();
        RefreshPreview();
      }
      break;
    case IDC_CODEPAGE:
      if (code == CBN_SELCHANGE) {
        const int i = ComboIndex(window_, IDC_CODEPAGE);
        // The entries are relabelled in the newly chosen code page. RefreshPreview then takes that
        // page into the state through ControlsToState.
        if (i >= 0) ShowEntries(static_cast<int>(SendDlgItemMessageW(window_, IDC_CODEPAGE, CB_GETITEMDATA, i, 0)));
        RefreshPreview();
      }
      break;
    case IDC_DELIMITER:
      if (code == EN_CHANGE)
        SetComboIndex(window_, IDC_DELIMITERCOMBO, CommonDelimiterIndex(BytesFromWide(DlgItemText(window_, id))));
      else if (code == EN_KILLFOCUS)
        RefreshPreview();
      break;
    case IDC_DELIMITERCOMBO:
      if (code == CBN_SELCHANGE) {
        const int i = ComboIndex(window_, IDC_DELIMITERCOMBO);
        // A selection outside the shared delimiter table is ignored.
        if (i < 0 || i >= static_cast<int>(std::size(kCommonDelimiters))) break;
        // The byte is widened through unsigned char, so bytes 0x80 to 0xFF become U+0080 to U+00FF
        // and not negative values. This matches how StateToControls fills the box.
        const wchar_t d[2] = {static_cast<wchar_t>(static_cast<unsigned char>(kCommonDelimiters[i].Delimiter)), 0};
        SetDlgItemTextW(window_, IDC_DELIMITER, d);
        RefreshPreview();
      }
      break;
    default:
      break;
  }
}

LRESULT TForm1::Notify(const NMHDR& header) {
  if (header.idFrom == IDC_FORMS && header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // LVN_ITEMCHANGED also arrives for check boxes and for the item losing the selection. When the
    // selection moves from entry 2 to entry 5, only the notice for 5 refreshes.
    const bool nowSelected = (change.uNewState & LVIS_SELECTED) && !(change.uOldState & LVIS_SELECTED);
    if (!filling_ && (change.uChanged & LVIF_STATE) && nowSelected) RefreshPreview();
    return 0;
  }
  if (header.idFrom == IDC_FORMS && header.code == LVN_GETINFOTIPW) {
    // The whole text of an entry, for a list too narrow to show it.
    auto& tip = reinterpret_cast<NMLVGETINFOTIPW&>(const_cast<NMHDR&>(header));
    // Asks for items outside the entries, or with no room in the buffer, leave the tip as the list
    // gave it.
    if (tip.iItem >= 0 && static_cast<size_t>(tip.iItem) < state_.Entries.size() && tip.cchTextMax > 0) {
      const std::wstring text = ToWide(EntryTip(state_.Entries[static_cast<size_t>(tip.iItem)], state_.CodePage));
      // lstrcpynW cuts the text to cchTextMax characters, counting the terminator.
      lstrcpynW(tip.pszText, text.c_str(), tip.cchTextMax);
    }
    return 0;
  }
  // The preview list asks for each cell's text as it draws. Cells outside the rows shown, or past
  // a row's length, are given an empty string.
  if (header.idFrom == IDC_PREVIEW && header.code == LVN_GETDISPINFOW) {
    auto& info = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header));
    if ((info.item.mask & LVIF_TEXT) && info.item.cchTextMax > 0) {
      cell_.clear();
      if (preview_ && info.item.iItem >= 0 && info.item.iItem < shown_) {
        const auto& rows = preview_->Rows();
        const auto r = static_cast<size_t>(info.item.iItem);
        const auto c = static_cast<size_t>(info.item.iSubItem);
        if (r < rows.size() && c < rows[r].size()) cell_ = ToWide(PreviewForScreen(rows[r][c], previewOptions_, state_.CodePage));
      }
      lstrcpynW(info.item.pszText, cell_.c_str(), info.item.cchTextMax);
    }
    // The rows are read as the view comes to them.
    if (info.item.iItem >= shown_ - 1 && CanFetchMore() && !fetchPosted_) {
      fetchPosted_ = true;
      PostMessageW(window_, kFetchMessage, 0, 0);
    }
    return 0;
  }
  if (header.idFrom == IDC_PREVIEW && header.code == LVN_ODCACHEHINT) {
    const auto& hint = reinterpret_cast<const NMLVCACHEHINT&>(header);
    // The cache hint names the rows about to be drawn, so a jump to the end asks for more rows
    // before the last row is painted.
    if (hint.iTo >= shown_ - 1 && CanFetchMore() && !fetchPosted_) {
      fetchPosted_ = true;
      PostMessageW(window_, kFetchMessage, 0, 0);
    }
    return 0;
  }
  return 0;
}

void TForm1::OpenDatabase(const std::string& folder, const std::string& dictionary) {
  Run([&] { logic_.OpenDatabase(state_, folder, dictionary); });
  // The preview is refreshed after Run, once StateToControls has rebuilt the list for the new
  // database.
  RefreshPreview();
}

void TForm1::Button1Click() {
  Run([&] { logic_.FindDatabase(state_); });
  RefreshPreview();
}

void TForm1::FilesDropped(HDROP drop) {
  // A dropped folder, or the folder of a dropped file: the selection dialog starts there.
  std::wstring first;
  // 0xFFFFFFFF asks for the number of files. A null buffer asks for the first name's length
  // without its terminator, which the extra character makes room for.
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
    first.resize(DragQueryFileW(drop, 0, nullptr, 0) + 1);
    // The copy returns the number of characters written, so the resize drops the terminator.
    first.resize(DragQueryFileW(drop, 0, first.data(), static_cast<UINT>(first.size())));
  }
  // The drop handle is released on every path, including the drops that are ignored below.
  DragFinish(drop);
  if (first.empty() || Running()) return;
  std::string folder = PathFromWide(first);
  if (!plat::IsFolder(folder)) {
    // For a file, everything after its last path delimiter is cut off. "C:\data\a.dbf" becomes
    // "C:\data\". A name with no delimiter is ignored.
    const size_t cut = folder.rfind(PathDelim);
    if (cut == std::string::npos) return;
    folder.erase(cut + 1);
  }
  Run([&] { logic_.FindDatabase(state_, AddBackslash(folder)); });
  RefreshPreview();
}

void TForm1::Button3Click() {
  if (Running()) return;
  std::optional<TExportJob> job;
  Run([&] { job = logic_.StartExport(state_); });
  // With no job there is nothing to run. An automatic export-and-close still closes.
  if (!job) {
    if (closeAfterExport_) PostMessageW(window_, WM_CLOSE, 0, 0);
    return;
  }
  // The controls are switched to the exporting state before the worker starts, so its first
  // progress post finds the progress rows in place.
  SetExporting(true);
  StartWorker(std::move(*job));
}

void TForm1::Button4Click() {
  Run([&] { logic_.PickDestination(state_); });
}

void TForm1::CheckBox1Click() {
  Run([&] { logic_.SelectAll(state_); });
}

void TForm1::AboutClick() {
  Guarded(logic_.Hooks, [&] {
    if (ShowAbout) ShowAbout();
  });
}

void TForm1::ExportAllAndClose() {
  // The buttons are pressed with BM_CLICK, so the same Command handlers run as for a user. Select
  // All is clicked only when unchecked, because a click toggles it.
  closeAfterExport_ = true;
  if (!Checked(window_, IDC_SELECTALL)) SendDlgItemMessageW(window_, IDC_SELECTALL, BM_CLICK, 0, 0);
  SendDlgItemMessageW(window_, IDC_EXPORT, BM_CLICK, 0, 0);
}

void TForm1::ShowProgress() {
  // A progress post that arrives after the export has been collected is ignored.
  if (!Running()) return;
  const TExportProgress p = worker_.Progress();
  SetDlgItemWide(window_, IDC_PROGRESSLABEL, ToWide(ProgressText(&p)));
  // The bars count in thousandths, so that record counts beyond an int fit.
  SendDlgItemMessageW(window_, IDC_FORMPROGRESS, PBM_SETPOS, Permille(p.RecordsRead, p.RecordCount), 0);
  SendDlgItemMessageW(window_, IDC_RUNPROGRESS, PBM_SETPOS, RunPermille(p), 0);
}

void TForm1::ExportFinished(bool showSummary) {
  // There are two callers. The ended message passes true; TryClose passes false when stopping to
  // close, or true when the answer asks for the summary.
  if (!Running()) return;  // already collected (the window was closed)
  // The close question is withdrawn (as No); the summary follows its answer.
  if (showSummary && close_.ExportEnded()) {
    // Posting IDNO to the open question ends it as if No had been pressed. Control then returns to
    // TryClose's Ask call, and its answer decides what follows.
    if (HWND question = OpenQuestion(window_)) PostMessageW(question, WM_COMMAND, IDNO, 0);
    return;
  }
  auto [job, outcomes] = worker_.Finish();
  SetExporting(false);
  if (showSummary) {
    Run([&] { logic_.FinishExport(state_, job, outcomes); });
  } else {
    // Without a summary the logic's FinishExport is skipped, so only the exporting flag is reset.
    state_.Exporting = false;
  }
  ApplyEnabled();
  RefreshPreview();
  if (showSummary && closeAfterExport_) PostMessageW(window_, WM_CLOSE, 0, 0);
}

void TForm1::ApplyEnabled() {
  // Every table control is enabled or disabled from the state alone, so the state must be current
  // before this runs.
  for (const TItem& item : kItems) EnableWindow(GetDlgItem(window_, item.Id), ControlEnabled(state_, item.Control));
}

void TForm1::SetExporting(bool exporting) {
  state_.Exporting = exporting;
  ApplyEnabled();
  for (const int id : {IDC_PROGRESSLABEL, IDC_FORMPROGRESS, IDC_RUNPROGRESS, IDC_CANCELEXPORT})
    ShowWindow(GetDlgItem(window_, id), exporting ? SW_SHOW : SW_HIDE);
  if (exporting) {
    SetDlgItemWide(window_, IDC_PROGRESSLABEL, ToWide(ProgressText(nullptr)));
    for (const int id : {IDC_FORMPROGRESS, IDC_RUNPROGRESS}) {
      // The range is reset on each start to match Permille and RunPermille, and the bars start
      // empty.
      SendDlgItemMessageW(window_, id, PBM_SETRANGE32, 0, 1000);
      SendDlgItemMessageW(window_, id, PBM_SETPOS, 0, 0);
    }
    // WM_NEXTDLGCTL with lParam TRUE moves the focus to the given control handle and also updates
    // the default button, which SetFocus alone does not.
    SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window_, IDC_CANCELEXPORT)), TRUE);
  } else {
    // The focus was on the Cancel button, which is gone: back to the forms
    // list, so that the keyboard keeps working.
    HWND focus = GetFocus();
    if (focus == nullptr || !IsWindowVisible(focus) || !IsWindowEnabled(focus))
      SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window_, IDC_FORMS)), TRUE);
  }
  Layout();
  // The lists move under the progress rows and back: everything is painted
  // afresh, so that no outline of a hidden control or an old row stays.
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
  SetCursor(LoadCursorW(nullptr, exporting ? IDC_APPSTARTING : IDC_ARROW));
}

int TForm1::SelectedEntry() const {
  // Returns -1 when no entry is selected. Starting from -1 searches from the first item.
  return static_cast<int>(SendDlgItemMessageW(window_, IDC_FORMS, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                              LVNI_SELECTED));
}

void TForm1::RefreshPreview() {
  if (Running() || filling_) return;  // the export has the database
  // The controls are read directly and not through Run. A failure while building the preview
  // becomes the note's text instead of going through the hooks.
  ControlsToState();
  std::unique_ptr<TFormPreview> preview;
  std::string note;
  try {
    preview = logic_.MakePreview(state_, SelectedEntry());
    note = PreviewNote(state_, logic_.DatabaseOpen(), preview ? preview->Problem() : std::string(),
                       preview && preview->SqlValues());
  } catch (const std::exception& e) {
    note = e.what();  // the export of this form would fail the same way
  }
  SetDlgItemWide(window_, IDC_PREVIEWNOTE, ToWide(note));
  previewNoteShown_ = !note.empty();
  ShowWindow(GetDlgItem(window_, IDC_PREVIEWNOTE), previewNoteShown_ ? SW_SHOW : SW_HIDE);

  previewOptions_ = logic_.Options(state_);
  HWND view = GetDlgItem(window_, IDC_PREVIEW);
  // Drawing is held off while the columns are rebuilt. The item count goes to zero first, so the
  // view asks for no cells of the old preview while columns are removed.
  SendMessageW(view, WM_SETREDRAW, FALSE, 0);
  ListView_SetItemCountEx(view, 0, 0);
  // ListView_DeleteColumn returns FALSE once no column is left.
  while (ListView_DeleteColumn(view, 0)) {
  }
  // The old preview is released only after the view no longer shows any of its rows.
  preview_ = std::move(preview);
  shown_ = 0;
  fetchFailed_ = false;
  if (preview_) {
    const auto& headings = preview_->Headings();
    for (size_t i = 0; i < headings.size(); ++i) {
      std::wstring text = ToWide(PreviewForScreen(headings[i], previewOptions_, state_.CodePage));
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = text.data();
      column.cx = 100;
      ListView_InsertColumn(view, static_cast<int>(i), &column);
    }
    // The count starts with the rows MakePreview already holds. FetchMore below then adds a first
    // batch.
    shown_ = static_cast<int>(preview_->Rows().size());
  }
  FetchMore();
  // Columns are sized after the first fetch, so their widths fit both the headings and the rows
  // read so far.
  if (preview_)
    for (size_t i = 0; i < preview_->Headings().size(); ++i)
      ListView_SetColumnWidth(view, static_cast<int>(i), LVSCW_AUTOSIZE_USEHEADER);
  SendMessageW(view, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(view, nullptr, TRUE);
  Layout();
  ShowPreviewCount();
}

bool TForm1::CanFetchMore() const {
  // More rows are read only while a preview exists, no export holds the database, no read has
  // failed, the data has not ended, and fewer than kLimit rows are shown.
  return preview_ && !Running() && !fetchFailed_ && !preview_->AtEnd() && shown_ < kLimit;
}

void TForm1::FetchMore() {
  if (!CanFetchMore()) return;
  size_t added = 0;
  try {
    // The batch is capped so shown_ never passes kLimit. With 950 shown, a limit of 1000 and a
    // batch of 200, only 50 rows are asked for.
    added = preview_->Fetch(static_cast<size_t>(std::min(kBatch, kLimit - shown_)));
  } catch (const std::exception&) {
    fetchFailed_ = true;  // a data file that fails to read shows what was read before
  }
  // When nothing was added, because the data ended or the read failed, the list and the count stay
  // as they are.
  if (added == 0) return;
  shown_ += static_cast<int>(added);
  // LVSICF_NOSCROLL keeps the scroll position and LVSICF_NOINVALIDATEALL avoids repainting rows
  // already shown.
  ListView_SetItemCountEx(GetDlgItem(window_, IDC_PREVIEW), shown_, LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
  ShowPreviewCount();
}

void TForm1::ShowPreviewCount() {
  // When there is no preview, or the preview reports a problem, the count line is left empty.
  if (!preview_ || !preview_->Problem().empty()) {
    SetDlgItemWide(window_, IDC_PREVIEWCOUNT, L"");
    return;
  }
  const long long total = MainWindowLogic::SelectedRows(state_, SelectedEntry());
  SetDlgItemWide(window_, IDC_PREVIEWCOUNT, ToWide(PreviewCountText(shown_, total, preview_->AtEnd(), kLimit)));
}

void TForm1::EnableTextChoices() {
  // The format is written straight into the state because ApplyEnabled reads only the state. From
  // Command, this runs before RefreshPreview reads the rest.
  state_.FormatIndex = ComboIndex(window_, IDC_FORMAT);
  ApplyEnabled();
}

void TForm1::TryClose() {
  if (window_ == nullptr) return;
  // closed_ makes the close protocol and logic_.Close run once. A later WM_CLOSE goes straight to
  // destroying the window.
  if (!closed_) {
    switch (close_.CloseRequested(Running())) {
      case TCloseProtocol::TRequest::Ignore:
        return;
      case TCloseProtocol::TRequest::Ask: {
        bool yes = false;
        // With no Ask hook the answer counts as No.
        Guarded(logic_.Hooks, [&] { yes = logic_.Hooks.Ask && logic_.Hooks.Ask(kExportRunning); });
        switch (close_.Answered(yes)) {
          case TCloseProtocol::TAnswer::Stay:
            return;
          case TCloseProtocol::TAnswer::ShowSummary:
            ExportFinished(true);
            return;
          case TCloseProtocol::TAnswer::StopAndClose:
            // The export is cancelled, then collected without a summary, and the close goes on.
            worker_.Cancel();
            ExportFinished(false);
            break;
        }
        break;
      }
      case TCloseProtocol::TRequest::Close:
        break;
    }
    closed_ = true;
    Guarded(logic_.Hooks, [&] {
      ControlsToState();
      // The geometry is taken before logic_.Close, so the settings it saves include the window's
      // place.
      GeometryToState();
      logic_.Close(state_);
    });
  }
  DestroyWindow(window_);
  // DestroyWindow leads to WM_DESTROY and PostQuitMessage. Clearing window_ makes later calls, the
  // destructor included, leave the window alone.
  window_ = nullptr;
}

void TForm1::ShowEntries(int codePage) {
  HWND forms = GetDlgItem(window_, IDC_FORMS);
  const int count = ListView_GetItemCount(forms);
  // Only items already in the list are relabelled, up to the shorter of the list and the entries.
  for (int i = 0; i < count && i < static_cast<int>(state_.Entries.size()); ++i) {
    std::wstring text = EntryText(state_.Entries[static_cast<size_t>(i)], codePage);
    ListView_SetItemText(forms, i, 0, text.data());
  }
}

void TForm1::FitFormsColumn() {
  // As wide as the longest entry, and at least as wide as the list.
  HWND forms = GetDlgItem(window_, IDC_FORMS);
  // LVSCW_AUTOSIZE fits the longest label. The check below widens the column to the list's client
  // width when the labels are narrower.
  ListView_SetColumnWidth(forms, 0, LVSCW_AUTOSIZE);
  RECT client{};
  GetClientRect(forms, &client);
  if (ListView_GetColumnWidth(forms, 0) < client.right) ListView_SetColumnWidth(forms, 0, client.right);
}

void TForm1::ControlsToState() {
  state_.DirectoryText = PathFromWide(DlgItemText(window_, IDC_DESTINATION));
  state_.FileType = PathFromWide(DlgItemText(window_, IDC_FILETYPE));
  state_.DelimiterText = BytesFromWide(DlgItemText(window_, IDC_DELIMITER));
  state_.TextQualifier = Checked(window_, IDC_QUALIFIER);
  for (int i = 0; i < 3; ++i)
    if (Checked(window_, kDateButtons[i])) state_.DateIndex = i;
  for (int i = 0; i < 2; ++i)
    if (Checked(window_, kNullButtons[i])) state_.NullIndex = i;
  state_.SelectAll = Checked(window_, IDC_SELECTALL);
  state_.Live = Checked(window_, IDC_LIVE);
  state_.Deleted = Checked(window_, IDC_DELETED);
  if (const int i = ComboIndex(window_, IDC_CODEPAGE); i >= 0)
    state_.CodePage = static_cast<int>(SendDlgItemMessageW(window_, IDC_CODEPAGE, CB_GETITEMDATA, i, 0));
  state_.EncodingIndex = ComboIndex(window_, IDC_ENCODING);
  state_.Rfc4180 = Checked(window_, IDC_RFC4180);
  state_.IsoDates = Checked(window_, IDC_ISODATES);
  state_.DeletedColumn = Checked(window_, IDC_DELETEDCOLUMN);
  state_.FormatIndex = ComboIndex(window_, IDC_FORMAT);
  HWND forms = GetDlgItem(window_, IDC_FORMS);
  // The checks are copied only when the list has as many items as the state has entries. Before
  // the list is rebuilt for another database, the state's own checks are kept.
  if (ListView_GetItemCount(forms) == static_cast<int>(state_.Entries.size())) {
    for (size_t i = 0; i < state_.Entries.size(); ++i)
      state_.Entries[i].Checked = ListView_GetCheckState(forms, static_cast<int>(i)) != 0;
  }
}

void TForm1::StateToControls() {
  filling_ = true;
  struct Filled {
    bool& filling;
    // The guard clears filling_ when the function is left, also by an exception.
    ~Filled() { filling = false; }
  } filled{filling_};
  try {
    SetWindowTextW(window_, ToWide(state_.Caption).c_str());
    SetDlgItemWide(window_, IDC_DESTINATION, PathToWide(state_.DirectoryText));
    SetDlgItemWide(window_, IDC_FILETYPE, PathToWide(state_.FileType));
    std::wstring delimiter;
    // Each byte is widened on its own, not through a code page, so byte 0xE9 shows as U+00E9.
    for (const char c : state_.DelimiterText) delimiter.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    SetDlgItemWide(window_, IDC_DELIMITER, delimiter);
    SetComboIndex(window_, IDC_DELIMITERCOMBO, CommonDelimiterIndex(state_.DelimiterText));
    Check(window_, IDC_QUALIFIER, state_.TextQualifier);
    for (int i = 0; i < 3; ++i) Check(window_, kDateButtons[i], i == state_.DateIndex);
    for (int i = 0; i < 2; ++i) Check(window_, kNullButtons[i], i == state_.NullIndex);
    Check(window_, IDC_SELECTALL, state_.SelectAll);
    Check(window_, IDC_LIVE, state_.Live);
    Check(window_, IDC_DELETED, state_.Deleted);
    const std::wstring page = std::to_wstring(state_.CodePage);
    // Searching from -1 starts at the first item. A page that is not listed returns CB_ERR, which
    // as an index clears the selection.
    SetComboIndex(window_, IDC_CODEPAGE,
                  static_cast<int>(SendDlgItemMessageW(window_, IDC_CODEPAGE, CB_FINDSTRINGEXACT,
                                                       static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(page.c_str()))));
    SetComboIndex(window_, IDC_ENCODING, state_.EncodingIndex);
    Check(window_, IDC_RFC4180, state_.Rfc4180);
    Check(window_, IDC_ISODATES, state_.IsoDates);
    Check(window_, IDC_DELETEDCOLUMN, state_.DeletedColumn);
    SetComboIndex(window_, IDC_FORMAT, state_.FormatIndex);
    // The format index just set is read back, and the enabled states follow it.
    EnableTextChoices();

    HWND forms = GetDlgItem(window_, IDC_FORMS);
    // The list is rebuilt when its entries changed (another database); kept otherwise.
    bool same = listTexts_.size() == state_.Entries.size();
    for (size_t i = 0; same && i < state_.Entries.size(); ++i) same = listTexts_[i] == state_.Entries[i].Text;
    if (!same) {
      ListView_DeleteAllItems(forms);
      listTexts_.clear();
      for (size_t i = 0; i < state_.Entries.size(); ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        // Items are inserted blank; ShowEntries writes their labels just after.
        item.pszText = const_cast<wchar_t*>(L"");
        ListView_InsertItem(forms, &item);
        listTexts_.push_back(state_.Entries[i].Text);
      }
    }
    ShowEntries(state_.CodePage);
    FitFormsColumn();
    for (size_t i = 0; i < state_.Entries.size(); ++i)
      ListView_SetCheckState(forms, static_cast<int>(i), state_.Entries[i].Checked);
    // FocusList is a one-time request and is cleared here. Selecting the first entry fires
    // LVN_ITEMCHANGED while filling_ is still set, so the preview waits for the caller's refresh.
    if (state_.FocusList) {
      state_.FocusList = false;
      SetFocus(forms);
      if (!state_.Entries.empty() && SelectedEntry() < 0) {
        ListView_SetItemState(forms, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      }
    }
  } catch (...) {
    // Filling the controls only fails when memory runs out; the state stays right.
  }
}

void TForm1::Layout() {
  if (window_ == nullptr) return;
  RECT client{};
  GetClientRect(window_, &client);
  // With a base of 2 pixels per dialog unit, the lists start 244 pixels down and sit 14 pixels
  // from the left, right and bottom edges.
  const RECT margin = Dlu(window_, 7, 122, 7, 7);  // left, top of the lists, right, bottom
  const RECT progress = Dlu(window_, 0, 24, 0, 0);  // the rows of a running export
  // Whether an export runs is read from the progress label's visibility, which SetExporting sets
  // before it calls Layout.
  const bool exporting = IsWindowVisible(GetDlgItem(window_, IDC_PROGRESSLABEL)) != 0;
  const LONG top = margin.top + (exporting ? progress.top : 0);
  const LONG bottom = client.bottom - margin.bottom;
  const LONG left = margin.left;
  const LONG right = client.right - margin.right;
  const LONG width = std::max<LONG>(0, right - left);
  const LONG gap = Dlu(window_, 5, 0, 0, 0).left;
  // The forms list takes a third of the width. The preview and its note and count fill the rest
  // after a gap.
  const LONG listWidth = width / 3;
  const RECT line = Dlu(window_, 0, 0, 0, 10);  // a line of text
  const RECT note = Dlu(window_, 0, 0, 0, 18);  // the note above the preview

  if (exporting) {
    const RECT row = Dlu(window_, 7, 122, 0, 131);
    const RECT bars = Dlu(window_, 0, 133, 68, 142);
    // The two bars share what is left of the width after the Cancel button and two gaps. For
    // example, 600 pixels minus a 136-pixel button and two 10-pixel gaps gives two bars of 222.
    const LONG barWidth = std::max<LONG>(0, (width - bars.right - 2 * gap) / 2);
    Place(window_, IDC_PROGRESSLABEL, {left, row.top, right, row.bottom});
    Place(window_, IDC_FORMPROGRESS, {left, bars.top, left + barWidth, bars.bottom});
    Place(window_, IDC_RUNPROGRESS, {left + barWidth + gap, bars.top, left + 2 * barWidth + gap, bars.bottom});
    // The Cancel button reaches 2 pixels above and below the bars.
    Place(window_, IDC_CANCELEXPORT, {right - bars.right, bars.top - 2, right, bars.bottom + 2});
  }
  Place(window_, IDC_FORMS, {left, top, left + listWidth, bottom});
  FitFormsColumn();

  const LONG previewLeft = left + listWidth + gap;
  LONG previewTop = top;
  if (previewNoteShown_) {
    Place(window_, IDC_PREVIEWNOTE, {previewLeft, top, right, top + note.bottom});
    // The preview moves down by the note's height plus half a gap.
    previewTop += note.bottom + gap / 2;
  }
  // The count takes one line at the bottom, and the preview ends half a gap above it.
  Place(window_, IDC_PREVIEW, {previewLeft, previewTop, right, bottom - line.bottom - gap / 2});
  Place(window_, IDC_PREVIEWCOUNT, {previewLeft, bottom - line.bottom, right, bottom});
}

void TForm1::StateToGeometry() {
  // None remembered: the design size.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  // The current placement is read first, so that with no remembered size the window keeps its
  // design size.
  GetWindowPlacement(window_, &placement);
  if (state_.WindowWidth > 0 && state_.WindowHeight > 0) {
    // A place off every screen is pulled back onto the nearest one, the size
    // within what that screen holds.
    const RECT remembered{state_.WindowLeft, state_.WindowTop, state_.WindowLeft + state_.WindowWidth,
                          state_.WindowTop + state_.WindowHeight};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // The work area of the monitor nearest the remembered rectangle is what PlaceOnScreen fits the
    // window into.
    GetMonitorInfoW(MonitorFromRect(&remembered, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& work = info.rcWork;
    const TRect placed = PlaceOnScreen(
        TRect{state_.WindowLeft, state_.WindowTop, state_.WindowWidth, state_.WindowHeight},
        {TRect{work.left, work.top, work.right - work.left, work.bottom - work.top}});
    placement.rcNormalPosition = RECT{placed.Left, placed.Top, placed.Left + placed.Width, placed.Top + placed.Height};
  }
  // SW_HIDE applies the normal rectangle without showing the window. SW_SHOWMAXIMIZED shows it
  // maximised.
  placement.showCmd = state_.WindowMaximized ? SW_SHOWMAXIMIZED : SW_HIDE;
  SetWindowPlacement(window_, &placement);
}

void TForm1::GeometryToState() {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(window_, &placement)) return;
  // The window counts as maximised when either the placement or IsZoomed says so.
  state_.WindowMaximized = placement.showCmd == SW_SHOWMAXIMIZED || IsZoomed(window_);
  // The place and size the window has when not maximised nor minimised.
  const RECT& r = placement.rcNormalPosition;
  state_.WindowLeft = r.left;
  state_.WindowTop = r.top;
  state_.WindowWidth = r.right - r.left;
  state_.WindowHeight = r.bottom - r.top;
}

void TForm1::HideTooltips() {
  // The window's own tooltip control and the built-in tips of both list views are switched off.
  if (tips_ != nullptr) SendMessageW(tips_, TTM_ACTIVATE, FALSE, 0);
  for (HWND view : {GetDlgItem(window_, IDC_FORMS), GetDlgItem(window_, IDC_PREVIEW)}) {
    if (HWND own = ListView_GetToolTips(view)) SendMessageW(own, TTM_ACTIVATE, FALSE, 0);
  }
}

bool TForm1::SaveScreenshot(const std::string& file) {
  // The client area: the frame belongs to the window manager.
  RECT r{};
  GetClientRect(window_, &r);
  // Both corners are mapped to screen coordinates, because the copy below reads from the screen.
  MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&r), 2);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;  // bottom-up, as a BMP file keeps its rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // A 24-bit DIB section gives direct access to its pixel bytes for writing the file.
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool saved = false;
  if (bitmap != nullptr && bits != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The window as the screen shows it.
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GdiFlush makes sure the copy has finished before the bits are read.
    GdiFlush();
    SelectObject(memory, old);
    // BMP rows are padded to 4 bytes. A width of 101 pixels gives 303 bytes, rounded up to 304.
    const DWORD stride = ((static_cast<DWORD>(w) * 3 + 3) / 4) * 4;
    const DWORD size = stride * static_cast<DWORD>(h);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    // A 24-bit BMP has no colour table, so the pixels start right after the two headers.
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + size;
    info.bmiHeader.biSizeImage = size;
    std::ofstream out(PathToWide(file).c_str(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(size));
    // The result reflects the stream's state after all three writes.
    saved = static_cast<bool>(out);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}
