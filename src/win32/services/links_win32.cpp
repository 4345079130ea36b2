// Shell links through IShellLinkW and IPersistFile.
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstdio>

#include "win32/kit/wide.h"
#include "win32/services/com_init.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {

void EnsureComInitialized() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

namespace {

std::string HresultText(HRESULT hr) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) text = Utf8(std::wstring_view(buf, n));
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  char code[32];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return text.empty() ? std::string(code) : text + " (" + code + ")";
}

class Win32ShellLink : public platform::ShellLink {
 public:
  explicit Win32ShellLink(IShellLinkW* link) : link_(link) {}
  ~Win32ShellLink() override { link_->Release(); }
  Win32ShellLink(const Win32ShellLink&) = delete;
  Win32ShellLink& operator=(const Win32ShellLink&) = delete;

  void SetArguments(const std::string& arguments) override {
    link_->SetArguments(Wide(arguments).c_str());
  }
  void SetPath(const std::string& target) override { link_->SetPath(Wide(target).c_str()); }
  void SetWorkingDirectory(const std::string& directory) override {
    link_->SetWorkingDirectory(Wide(directory).c_str());
  }
  bool Save(const std::string& linkFile) override {
    IPersistFile* file = nullptr;
    if (FAILED(link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))))
      return false;
    HRESULT hr = file->Save(Wide(linkFile).c_str(), FALSE);
    file->Release();
    return SUCCEEDED(hr);
  }

 private:
  IShellLinkW* link_;
};

}  // namespace

std::unique_ptr<platform::ShellLink> Win32Shell::NewShellLink() {
  EnsureComInitialized();
  IShellLinkW* link = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link));
  if (FAILED(hr) || !link) {
    throw platform::PlatformError("Unable to create a shell link object: " + HresultText(hr));
  }
  return std::make_unique<Win32ShellLink>(link);
}

}  // namespace qm::win32
