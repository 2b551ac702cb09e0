// Message boxes and the folder picker.
#include "desktop/win32/winhooks.h"

#include <shobjidl.h>

#include "desktop/win32/wintext.h"

namespace {

// Releases a COM interface at the end of a scope.
template <typename T>
struct ComPtr {
  // operator& hands out the raw slot for COM out-parameters, so each ComPtr is filled by one call
  // only.
  T* p = nullptr;
  ~ComPtr() {
    if (p != nullptr) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

}  // namespace

std::optional<std::string> PickFolder(HWND owner, const std::string& baseFolder) {
  ComPtr<IFileDialog> dialog;
  // This call fails unless COM was initialised on the calling thread, and then no picker appears.
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                              reinterpret_cast<void**>(&dialog))))
    return std::nullopt;
  DWORD options = 0;
  dialog->GetOptions(&options);
  // The options already set are kept, and folder picking with file-system-only paths is added.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(L"Select Folder");
  // A start folder that cannot be parsed is skipped, and the picker opens in its own default
  // place.
  if (!baseFolder.empty()) {
    ComPtr<IShellItem> start;
    if (SUCCEEDED(SHCreateItemFromParsingName(PathToWide(baseFolder).c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(&start))))
      dialog->SetFolder(start.p);
  }
  // Show fails on any error as well as on cancel, and both cases give nullopt.
  if (FAILED(dialog->Show(owner))) return std::nullopt;  // cancelled
  ComPtr<IShellItem> result;
  if (FAILED(dialog->GetResult(&result))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
  std::string picked = PathFromWide(path);
  // The shell allocates the path, so it is freed with CoTaskMemFree once it has been copied.
  CoTaskMemFree(path);
  if (picked.empty()) return std::nullopt;
  return picked;
}

UiHooks WinHooks(const HWND* owner) {
  UiHooks h;
  // Each lambda captures the pointer, not the handle, so *owner is read only when the hook runs.
  h.AskFolder = [owner](const std::string& base) { return PickFolder(*owner, base); };
  h.ShowInfo = [owner](const std::string& text) {
    MessageBoxW(*owner, ToWide(text).c_str(), L"Veldrune 2009", MB_OK | MB_ICONINFORMATION);
  };
  h.ShowError = [owner](const std::string& text) {
    MessageBoxW(*owner, ToWide(text).c_str(), L"Veldrune 2009", MB_OK | MB_ICONERROR);
  };
  h.Ask = [owner](const std::string& question) {
    // MB_DEFBUTTON2 makes No the default button, so pressing Enter answers no.
    return MessageBoxW(*owner, ToWide(question).c_str(), L"Veldrune 2009", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
           IDYES;
  };
  return h;
}
