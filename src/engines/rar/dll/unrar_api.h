// Records and call types of the external RAR library (unrar.dll, unrar64.dll). The library
// packs its records to one byte.
#pragma once

#include <windows.h>

namespace qm::engines::rar::dll {

using UnrarCallback = int(CALLBACK*)(UINT message, LPARAM userData, LPARAM p1, LPARAM p2);

#pragma pack(push, 1)
struct OpenArchiveData {
  char* arcName;
  UINT openMode;
  UINT openResult;
  char* cmtBuf;
  UINT cmtBufSize;
  UINT cmtSize;
  UINT cmtState;
};

struct OpenArchiveDataEx {
  char* arcName;
  wchar_t* arcNameW;
  UINT openMode;
  UINT openResult;
  char* cmtBuf;
  UINT cmtBufSize;
  UINT cmtSize;
  UINT cmtState;
  UINT flags;
  UnrarCallback callback;
  LPARAM userData;
  UINT opFlags;
  wchar_t* cmtBufW;
  UINT reserved[25];
};

struct HeaderData {
  char arcName[260];
  char fileName[260];
  UINT flags;
  UINT packSize;
  UINT unpSize;
  UINT hostOS;
  UINT fileCRC;
  UINT fileTime;
  UINT unpVer;
  UINT method;
  UINT fileAttr;
  char* cmtBuf;
  UINT cmtBufSize;
  UINT cmtSize;
  UINT cmtState;
};

struct HeaderDataEx {
  char arcName[1024];
  wchar_t arcNameW[1024];
  char fileName[1024];
  wchar_t fileNameW[1024];
  UINT flags;
  UINT packSize;
  UINT packSizeHigh;
  UINT unpSize;
  UINT unpSizeHigh;
  UINT hostOS;
  UINT fileCRC;
  UINT fileTime;
  UINT unpVer;
  UINT method;
  UINT fileAttr;
  char* cmtBuf;
  UINT cmtBufSize;
  UINT cmtSize;
  UINT cmtState;
  UINT dictSize;
  UINT hashType;
  char hash[32];
  UINT redirType;
  wchar_t* redirName;
  UINT redirNameSize;
  UINT dirTarget;
  UINT mtimeLow;
  UINT mtimeHigh;
  UINT ctimeLow;
  UINT ctimeHigh;
  UINT atimeLow;
  UINT atimeHigh;
  // Room for the fields newer library versions add.
  UINT reserved[1024];
};
#pragma pack(pop)

// Header flags.
constexpr UINT kSplitBefore = 0x01;
constexpr UINT kSplitAfter = 0x02;
constexpr UINT kEncrypted = 0x04;
constexpr UINT kSolid = 0x10;
constexpr UINT kDirectory = 0x20;

using OpenArchiveFn = HANDLE(PASCAL*)(OpenArchiveData*);
using OpenArchiveExFn = HANDLE(PASCAL*)(OpenArchiveDataEx*);
using CloseArchiveFn = int(PASCAL*)(HANDLE);
using ReadHeaderFn = int(PASCAL*)(HANDLE, HeaderData*);
using ReadHeaderExFn = int(PASCAL*)(HANDLE, HeaderDataEx*);
using ProcessFileFn = int(PASCAL*)(HANDLE, int, char*, char*);
using SetPasswordFn = void(PASCAL*)(HANDLE, char*);
using SetCallbackFn = void(PASCAL*)(HANDLE, UnrarCallback, LPARAM);
using GetDllVersionFn = int(PASCAL*)();

}  // namespace qm::engines::rar::dll
