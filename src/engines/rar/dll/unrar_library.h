// Loads an external RAR library at run time and offers its calls behind the same interface as
// the built-in reader.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "engines/rar/dll/unrar_api.h"
#include "engines/rar/rar_backend.h"

namespace qm::engines::rar::dll {

class UnrarLibrary {
 public:
  UnrarLibrary() = default;
  ~UnrarLibrary() { Unload(); }
  UnrarLibrary(const UnrarLibrary&) = delete;
  UnrarLibrary& operator=(const UnrarLibrary&) = delete;

  // Loads the library at `path` (UTF-8; a bare name uses the system's search) and looks up
  // its calls. It counts as available only when every call but RARGetDllVersion is there;
  // otherwise it is released again.
  bool Load(const std::string& path);
  // Tries "unrar.dll" and then "unrar64.dll" (the name of the 64-bit build), in `folder`
  // when one is given, else through the system's search.
  bool LoadFromFolder(const std::string& folder);
  void Unload();
  bool Available() const { return module_ != nullptr; }
  // 0 when the library does not export RARGetDllVersion.
  int DllVersion() const { return getDllVersion_ ? getDllVersion_() : 0; }

  OpenArchiveFn openArchive = nullptr;
  OpenArchiveExFn openArchiveEx = nullptr;
  CloseArchiveFn closeArchive = nullptr;
  ReadHeaderFn readHeader = nullptr;
  ReadHeaderExFn readHeaderEx = nullptr;
  ProcessFileFn processFile = nullptr;
  SetPasswordFn setPassword = nullptr;
  SetCallbackFn setCallback = nullptr;

 private:
  HMODULE module_ = nullptr;
  GetDllVersionFn getDllVersion_ = nullptr;
};

// The reader calls made through a loaded library. Texts cross in the ANSI code page, as the
// library's narrow calls expect them.
std::unique_ptr<RarBackend> MakeLibraryBackend(UnrarLibrary& library);

}  // namespace qm::engines::rar::dll
