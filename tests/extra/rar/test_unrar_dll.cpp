// A stand-in for the external RAR library, built from our own reader, exporting the calls the
// adapter looks up. Built without RARSetCallback (QM_LEAVE_OUT_SETCALLBACK) it is the
// incomplete library the adapter must refuse.
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/codepage.h"
#include "engines/common/safe_path.h"
#include "engines/rar/dll/unrar_api.h"
#include "engines/rar/rar_archive.h"

using namespace qm::engines::rar;
using namespace qm::engines::rar::dll;

namespace {

struct Handle {
  Archive archive;
  UnrarCallback callback = nullptr;
  LPARAM userData = 0;
  std::string arcName;
};

void Install(Handle* h) {
  h->archive.SetCallback([h](unsigned msg, intptr_t p1, intptr_t p2) -> int {
    if (!h->callback) return msg == kProcessData ? 1 : 0;
    if (msg == kNeedPassword) {
      char ansi[128] = {};
      int r = h->callback(msg, h->userData, LPARAM(ansi), LPARAM(sizeof ansi));
      std::string utf8 = qm::AnsiToUtf8(ansi);
      std::strncpy(reinterpret_cast<char*>(p1), utf8.c_str(), size_t(p2) - 1);
      return r;
    }
    if (msg == kChangeVolume) {
      char ansi[1024] = {};
      std::strncpy(ansi, qm::Utf8ToAnsi(reinterpret_cast<const char*>(p1)).c_str(), 1023);
      return h->callback(msg, h->userData, LPARAM(ansi), LPARAM(p2));
    }
    return h->callback(msg, h->userData, LPARAM(p1), LPARAM(p2));
  });
}

HANDLE OpenCommon(const std::string& utf8, UINT mode, UINT* result) {
  auto h = std::make_unique<Handle>();
  h->arcName = utf8;
  int r = h->archive.Open(utf8, mode == 0 ? OpenMode::List : OpenMode::Extract);
  *result = UINT(r);
  if (r != 0) return nullptr;
  Install(h.get());
  return h.release();
}

}  // namespace

extern "C" {

__declspec(dllexport) HANDLE PASCAL RAROpenArchiveEx(OpenArchiveDataEx* d) {
  std::string path = d->arcNameW ? qm::engines::PathToUtf8(std::filesystem::path(d->arcNameW))
                                 : qm::AnsiToUtf8(d->arcName ? d->arcName : "");
  HANDLE h = OpenCommon(path, d->openMode, &d->openResult);
  if (h && d->callback) {
    static_cast<Handle*>(h)->callback = d->callback;
    static_cast<Handle*>(h)->userData = d->userData;
  }
  return h;
}

__declspec(dllexport) HANDLE PASCAL RAROpenArchive(OpenArchiveData* d) {
  return OpenCommon(qm::AnsiToUtf8(d->arcName ? d->arcName : ""), d->openMode, &d->openResult);
}

__declspec(dllexport) int PASCAL RARCloseArchive(HANDLE h) {
  auto* p = static_cast<Handle*>(h);
  int r = p->archive.Close();
  delete p;
  return r;
}

__declspec(dllexport) int PASCAL RARReadHeaderEx(HANDLE h, HeaderDataEx* d) {
  auto* p = static_cast<Handle*>(h);
  Header hd;
  int r = p->archive.ReadHeader(&hd);
  if (r != 0) return r;
  std::string name = hd.name;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  std::strncpy(d->arcName, qm::Utf8ToAnsi(p->arcName).c_str(), 1023);
  std::strncpy(d->fileName, qm::Utf8ToAnsi(name).c_str(), 1023);
  std::wstring wide = qm::engines::PathFromUtf8(name).wstring();
  std::wcsncpy(d->fileNameW, wide.c_str(), 1023);
  d->unpSize = UINT(hd.unpackedSize);
  d->unpSizeHigh = UINT(hd.unpackedSize >> 32);
  d->packSize = UINT(hd.packedSize);
  d->packSizeHigh = UINT(hd.packedSize >> 32);
  d->flags = (hd.isDirectory ? kDirectory : 0) | (hd.encrypted ? kEncrypted : 0) |
             (hd.solid ? kSolid : 0) | (hd.splitBefore ? kSplitBefore : 0) |
             (hd.splitAfter ? kSplitAfter : 0);
  d->fileCRC = hd.crc;
  d->fileAttr = hd.attributes;
  d->hostOS = hd.hostOs;
  d->unpVer = hd.unpackVersion;
  d->method = hd.method;
  d->dictSize = UINT(hd.dictionary / 1024);
  if (hd.redirection != Redirection::None && d->redirName && d->redirNameSize > 0) {
    d->redirType = UINT(hd.redirection);
    d->dirTarget = hd.redirectionToDirectory ? 1 : 0;
    std::wstring target = qm::engines::PathFromUtf8(hd.redirectionTarget).wstring();
    std::wcsncpy(d->redirName, target.c_str(), d->redirNameSize - 1);
    d->redirName[d->redirNameSize - 1] = 0;
  }
  return 0;
}

__declspec(dllexport) int PASCAL RARReadHeader(HANDLE h, HeaderData* d) {
  auto ex = std::make_unique<HeaderDataEx>();
  std::memset(ex.get(), 0, sizeof *ex);
  int r = RARReadHeaderEx(h, ex.get());
  if (r != 0) return r;
  std::memcpy(d->arcName, ex->arcName, 259);
  std::memcpy(d->fileName, ex->fileName, 259);
  d->arcName[259] = 0;
  d->fileName[259] = 0;
  d->flags = ex->flags;
  d->packSize = ex->packSize;
  d->unpSize = ex->unpSize;
  d->fileCRC = ex->fileCRC;
  d->fileAttr = ex->fileAttr;
  return 0;
}

__declspec(dllexport) int PASCAL RARProcessFile(HANDLE h, int op, char* destPath, char* destName) {
  auto* p = static_cast<Handle*>(h);
  return p->archive.ProcessFile(op, destPath ? qm::AnsiToUtf8(destPath) : std::string(),
                                destName ? qm::AnsiToUtf8(destName) : std::string());
}

__declspec(dllexport) void PASCAL RARSetPassword(HANDLE h, char* password) {
  static_cast<Handle*>(h)->archive.SetPassword(qm::AnsiToUtf8(password ? password : ""));
}

#ifndef QM_LEAVE_OUT_SETCALLBACK
__declspec(dllexport) void PASCAL RARSetCallback(HANDLE h, UnrarCallback cb, LPARAM user) {
  auto* p = static_cast<Handle*>(h);
  p->callback = cb;
  p->userData = user;
}
#endif

__declspec(dllexport) int PASCAL RARGetDllVersion() {
  return 8;
}

}  // extern "C"
