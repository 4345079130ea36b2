#include "engines/rar/dll/unrar_library.h"

#include <cstring>
#include <vector>

#include "base/codepage.h"
#include "engines/common/safe_path.h"

namespace qm::engines::rar::dll {

namespace {

template <typename Fn>
Fn Lookup(HMODULE m, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// Characters of a link's target the library may give.
constexpr UINT kRedirNameSize = 4096;

void CopyAnsi(char* dst, size_t size, const std::string& utf8) {
  std::string ansi = Utf8ToAnsi(utf8);
  std::strncpy(dst, ansi.c_str(), size - 1);
  dst[size - 1] = 0;
}

class LibraryArchive : public RarBackend {
 public:
  explicit LibraryArchive(UnrarLibrary& lib) : lib_(lib) {}
  ~LibraryArchive() override { Close(); }

  int Open(const std::string& pathUtf8, OpenMode mode) override {
    Close();
    std::memset(arcName_, 0, sizeof arcName_);
    CopyAnsi(arcName_, sizeof arcName_, pathUtf8);
    std::wstring wide = PathFromUtf8(pathUtf8).wstring();
    arcNameW_.assign(wide.begin(), wide.end());
    arcNameW_.push_back(0);
    OpenArchiveDataEx data;
    std::memset(&data, 0, sizeof data);
    data.arcName = arcName_;
    data.arcNameW = arcNameW_.data();
    data.openMode = mode == OpenMode::List ? 0 : 1;
    data.openResult = 99;
    data.cmtBuf = comment_;
    data.cmtBufSize = sizeof comment_ - 5;
    handle_ = lib_.openArchiveEx(&data);
    if (data.openResult != 0 || handle_ == nullptr) {
      if (handle_) lib_.closeArchive(handle_);
      handle_ = nullptr;
      return data.openResult != 0 ? int(data.openResult) : kOpenError;
    }
    return kOk;
  }

  void SetPassword(const std::string& utf8) override {
    if (!handle_) return;
    char buf[128] = {};
    CopyAnsi(buf, 80, utf8);
    lib_.setPassword(handle_, buf);
  }

  void SetCallback(Callback cb) override {
    cb_ = std::move(cb);
    if (handle_) lib_.setCallback(handle_, &LibraryArchive::Trampoline, LPARAM(this));
  }

  int ReadHeader(Header* out) override {
    if (!handle_) return kBadArchive;
    auto h = std::make_unique<HeaderDataEx>();
    std::memset(h.get(), 0, sizeof *h);
    // Where the library puts a link's target.
    std::vector<wchar_t> redirName(kRedirNameSize, 0);
    h->redirName = redirName.data();
    h->redirNameSize = kRedirNameSize;
    int r = lib_.readHeaderEx(handle_, h.get());
    if (r != 0 || !out) return r;
    *out = Header();
    h->fileNameW[1023] = 0;
    h->fileName[1023] = 0;
    if (h->fileNameW[0] != 0) {
      out->name = PathToUtf8(std::filesystem::path(std::wstring(h->fileNameW)));
    } else {
      out->name = AnsiToUtf8(h->fileName);
    }
    for (char& c : out->name) {
      if (c == '\\') c = '/';
    }
    out->unpackedSize = (uint64_t(h->unpSizeHigh) << 32) | h->unpSize;
    out->packedSize = (uint64_t(h->packSizeHigh) << 32) | h->packSize;
    out->attributes = h->fileAttr;
    out->hostOs = uint8_t(h->hostOS);
    out->isDirectory = (h->flags & kDirectory) != 0;
    out->encrypted = (h->flags & kEncrypted) != 0;
    out->solid = (h->flags & kSolid) != 0;
    out->splitBefore = (h->flags & kSplitBefore) != 0;
    out->splitAfter = (h->flags & kSplitAfter) != 0;
    out->crc = h->fileCRC;
    out->unpackVersion = h->unpVer;
    out->method = h->method;
    out->dictionary = uint64_t(h->dictSize) * 1024;
    // A library too old to know links leaves the type 0. A RAR 3 symbolic link keeps its target
    // in its data, so its name is empty here.
    if (h->redirType >= 1 && h->redirType <= 5) {
      out->redirection = static_cast<Redirection>(h->redirType);
      redirName.back() = 0;
      out->redirectionTarget = PathToUtf8(std::filesystem::path(std::wstring(redirName.data())));
      out->redirectionToDirectory = h->dirTarget != 0;
    }
    return kOk;
  }

  int ProcessFile(int operation, const std::string& destDir, const std::string& destName) override {
    if (!handle_) return kBadArchive;
    char dir[1024] = {}, name[1024] = {};
    if (!destDir.empty()) CopyAnsi(dir, 260, destDir);
    if (!destName.empty()) CopyAnsi(name, 260, destName);
    return lib_.processFile(handle_, operation, destDir.empty() ? nullptr : dir,
                            destName.empty() ? nullptr : name);
  }

  int Close() override {
    if (!handle_) return kOk;
    int r = lib_.closeArchive(handle_);
    handle_ = nullptr;
    return r;
  }

 private:
  // Messages from the library, passed on with UTF-8 texts.
  static int CALLBACK Trampoline(UINT msg, LPARAM user, LPARAM p1, LPARAM p2) {
    auto* self = reinterpret_cast<LibraryArchive*>(user);
    if (!self || !self->cb_) return msg == kProcessData ? 1 : 0;
    if (msg == kProcessData) return self->cb_(kProcessData, intptr_t(p1), intptr_t(p2));
    if (msg == kChangeVolume) {
      std::vector<char> buf(kPathBufferSize, 0);
      std::string name = AnsiToUtf8(reinterpret_cast<const char*>(p1));
      std::strncpy(buf.data(), name.c_str(), buf.size() - 1);
      int r = self->cb_(kChangeVolume, intptr_t(buf.data()), intptr_t(p2));
      if (p2 == kVolumeAsk && r != -1) CopyAnsi(reinterpret_cast<char*>(p1), 260, buf.data());
      return r;
    }
    if (msg == kNeedPassword) {
      std::vector<char> buf(512, 0);
      int r = self->cb_(kNeedPassword, intptr_t(buf.data()), intptr_t(buf.size()));
      buf.back() = 0;
      if (r != -1 && p2 > 0) CopyAnsi(reinterpret_cast<char*>(p1), size_t(p2), buf.data());
      return r;
    }
    return 0;
  }

  UnrarLibrary& lib_;
  HANDLE handle_ = nullptr;
  Callback cb_;
  char arcName_[260];
  std::vector<wchar_t> arcNameW_;
  char comment_[260];
};

}  // namespace

bool UnrarLibrary::Load(const std::string& path) {
  Unload();
  std::wstring wide = PathFromUtf8(path).wstring();
  HMODULE m = LoadLibraryW(wide.c_str());
  if (!m) return false;
  openArchive = Lookup<OpenArchiveFn>(m, "RAROpenArchive");
  openArchiveEx = Lookup<OpenArchiveExFn>(m, "RAROpenArchiveEx");
  closeArchive = Lookup<CloseArchiveFn>(m, "RARCloseArchive");
  readHeader = Lookup<ReadHeaderFn>(m, "RARReadHeader");
  readHeaderEx = Lookup<ReadHeaderExFn>(m, "RARReadHeaderEx");
  processFile = Lookup<ProcessFileFn>(m, "RARProcessFile");
  setPassword = Lookup<SetPasswordFn>(m, "RARSetPassword");
  setCallback = Lookup<SetCallbackFn>(m, "RARSetCallback");
  getDllVersion_ = Lookup<GetDllVersionFn>(m, "RARGetDllVersion");
  if (!openArchive || !openArchiveEx || !closeArchive || !readHeader || !readHeaderEx ||
      !processFile || !setPassword || !setCallback) {
    FreeLibrary(m);
    Unload();
    return false;
  }
  module_ = m;
  return true;
}

bool UnrarLibrary::LoadFromFolder(const std::string& folder) {
  for (const char* name : {"unrar.dll", "unrar64.dll"}) {
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    if (Load(path + name)) return true;
  }
  return false;
}

void UnrarLibrary::Unload() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  openArchive = nullptr;
  openArchiveEx = nullptr;
  closeArchive = nullptr;
  readHeader = nullptr;
  readHeaderEx = nullptr;
  processFile = nullptr;
  setPassword = nullptr;
  setCallback = nullptr;
  getDllVersion_ = nullptr;
}

std::unique_ptr<RarBackend> MakeLibraryBackend(UnrarLibrary& library) {
  return std::make_unique<LibraryArchive>(library);
}

}  // namespace qm::engines::rar::dll
