// The adapter to an external UnAceV2.dll, loaded by name. It offers the same interface as
// the built-in reader: the library's records are filled from ours, and its callbacks are
// translated into ours. The published library is a 32-bit DLL, which a 64-bit process
// cannot load; LoadLibrary then fails and the built-in reader is used instead.
#include <windows.h>

#include <string>

#include "engines/ace/ace_library.h"
#include "engines/ace/dll/unace_dll_records.h"
#include "engines/common/safe_path.h"

namespace qm::engines::ace {

namespace {

using namespace unacedll;

class DllLibrary;
DllLibrary* g_active = nullptr;  // the library's callbacks carry no context of their own

class DllLibrary : public AceLibrary {
 public:
  DllLibrary(HMODULE module, InitFn init, ExtractFn extract, TestFn test, std::string name)
      : module_(module), init_(init), extract_(extract), test_(test), name_(std::move(name)) {}
  ~DllLibrary() override {
    if (g_active == this) g_active = nullptr;
    FreeLibrary(module_);
  }

  int InitDll(GlobalData* init) override {
    ours_ = init;
    g_active = this;
    dll_ = DllGlobal{};
    dll_.maxArchiveTestBytes = init->maxArchiveTestBytes;
    dll_.maxFileBufferSize = init->maxFileBufferSize;
    dll_.comment = init->commentBuffer;
    dll_.commentBufferSize = init->commentBufferSize;
    tempDir_ = init->tempDir ? init->tempDir : "";
    dll_.tempDir = tempDir_.data();
    dll_.info = &Forward<&GlobalData::info>;
    dll_.error = &Forward<&GlobalData::error>;
    dll_.request = &Forward<&GlobalData::request>;
    dll_.state = &Forward<&GlobalData::state>;
    return init_(&dll_);
  }

  int Extract(const std::string& archivePath, const ExtractRequest& request) override {
    static char empty[1] = {0};
    DllExtract x{};
    x.base = empty;
    x.fileList = empty;
    x.excludeList = empty;
    CopyText(x.destinationDir, request.destinationDir);
    CopyText(x.decryptPassword, request.password);
    x.excludePath = request.excludePath ? 1 : 0;
    g_active = this;
    return extract_(archivePath.c_str(), &x);
  }

  int Test(const std::string& archivePath, const ExtractRequest& request) override {
    static char empty[1] = {0};
    DllTest t{};
    t.base = empty;
    t.fileList = empty;
    t.excludeList = empty;
    CopyText(t.decryptPassword, request.password);
    g_active = this;
    return test_(archivePath.c_str(), &t);
  }

  std::string Name() const override { return name_; }

 private:
  static void CopyText(char (&dst)[256], const std::string& src) {
    size_t n = std::min(src.size(), sizeof(dst) - 1);
    src.copy(dst, n);
    dst[n] = 0;
  }

  template <Callback GlobalData::*Which>
  static int __stdcall Forward(void* raw) {
    DllLibrary* self = g_active;
    if (!self || !self->ours_ || !(self->ours_->*Which)) return kAnswerContinue;
    auto* r = static_cast<DllCallback*>(raw);
    CallbackRecord ours;
    ours.structureType = r->structureType;
    ours.code = r->code;
    ours.operation = r->operation;
    ours.globalData = self->ours_;
    ArchiveData archive;
    if (r->archive) archive.archiveName = r->archive->archiveName;
    ours.archiveData = &archive;
    FileData file;
    ProgressData progress;
    auto* f = static_cast<DllFile*>(r->fileOrName);
    if ((r->structureType == kTypeArchivedFile || r->structureType == kTypeProgress ||
         r->structureType == kTypeCrcCheck) &&
        f) {
      file.sourceFileName = f->sourceFileName;
      file.destinationFileName = f->destinationFileName;
      file.flags = f->flags;
      file.crc32 = f->crc32;
      file.size = f->size;
      file.compressedSize = f->compressedSize;
      file.attributes = f->attributes;
      file.dosTime = f->time;
      ours.fileData = &file;
    } else if (r->structureType >= kTypeRealFile && r->structureType <= kTypeSfxFile) {
      ours.name = static_cast<const char*>(r->fileOrName);
    }
    if (r->structureType == kTypeProgress && r->progressOrCrc) {
      auto* p = static_cast<DllProgress*>(r->progressOrCrc);
      progress.totalProcessedSize = p->totalProcessedSize;
      progress.totalCompressedSize = p->totalCompressedSize;
      progress.totalSize = p->totalSize;
      progress.fileProcessedSize = p->fileProcessedSize;
      progress.fileCompressedSize = p->fileCompressedSize;
      progress.fileSize = p->fileSize;
      ours.progress = &progress;
    } else if (r->structureType == kTypeCrcCheck) {
      ours.crcOk = static_cast<int32_t>(reinterpret_cast<uintptr_t>(r->progressOrCrc) & 1);
    }
    const char* before = self->ours_->decryptPassword;
    int answer = (self->ours_->*Which)(&ours);
    if (self->ours_->decryptPassword != before && self->ours_->decryptPassword) {
      // A password answer: hand the library a copy that outlives the callback.
      self->password_ = self->ours_->decryptPassword;
      self->dll_.decryptPassword = self->password_.data();
      if (r->global) r->global->decryptPassword = self->password_.data();
    }
    return answer;
  }

  HMODULE module_;
  InitFn init_;
  ExtractFn extract_;
  TestFn test_;
  std::string name_;
  GlobalData* ours_ = nullptr;
  DllGlobal dll_{};
  std::string tempDir_;
  std::string password_;
};

}  // namespace

std::unique_ptr<AceLibrary> LoadExternalAceLibrary(const std::string& directory, std::string* why) {
  std::wstring path;
  if (!directory.empty()) {
    path = PathFromUtf8(directory).wstring();
    if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
  }
  path += L"UnAceV2.Dll";
  // No error boxes from the system while probing.
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(path.c_str());
  SetErrorMode(oldMode);
  if (!module) {
    if (why)
      *why = "cannot load " + PathToUtf8(path) + " (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  const char* names[] = {"ACEInitDll", "ACEReadArchiveData", "ACEList", "ACETest", "ACEExtract"};
  FARPROC procs[5];
  for (int i = 0; i < 5; ++i) {
    procs[i] = GetProcAddress(module, names[i]);
    if (!procs[i]) {
      if (why) *why = std::string("the library lacks ") + names[i];
      FreeLibrary(module);
      return nullptr;
    }
  }
  // Through void* to the real signatures (GetProcAddress returns a generic pointer).
  auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(procs[0]));
  auto test = reinterpret_cast<TestFn>(reinterpret_cast<void*>(procs[3]));
  auto extract = reinterpret_cast<ExtractFn>(reinterpret_cast<void*>(procs[4]));
  return std::make_unique<DllLibrary>(module, init, extract, test, PathToUtf8(path));
}

}  // namespace qm::engines::ace
