// The records of the external ACE library's calls, in the library's own layout (fields of
// pointer size widen in a 64-bit build). Only the fields the adapter uses are named.
#pragma once

#include <cstdint>

namespace qm::engines::ace::unacedll {

using DllCallbackFn = int(__stdcall*)(void* record);

struct DllGlobal {
  uint32_t obsolete;
  uint32_t maxArchiveTestBytes;
  uint32_t maxFileBufferSize;
  char* comment;
  uint32_t commentBufferSize;
  uint32_t commentSize;
  char* decryptPassword;
  uint32_t reserved1[17];
  char* tempDir;
  uint32_t reserved2[19];
  DllCallbackFn info;
  DllCallbackFn error;
  DllCallbackFn request;
  DllCallbackFn state;
  uint32_t reserved3[16];
};

struct DllArchive {
  char* archiveName;
};

struct DllFile {
  char* sourceFileName;
  char* destinationFileName;
  uint32_t flags;
  uint32_t crc32;
  uint32_t method;
  uint32_t dictionarySize;
  uint64_t compressedSize;
  uint64_t size;
  uint32_t time;
  uint32_t attributes;
};

struct DllProgress {
  uint32_t addr;
  uint32_t size;
  uint64_t totalProcessedSize;
  uint64_t totalCompressedSize;
  uint64_t totalSize;
  uint64_t fileProcessedSize;
  uint64_t fileCompressedSize;
  uint64_t fileSize;
};

struct DllCallback {
  uint32_t structureType;
  uint32_t code;
  uint32_t operation;
  DllGlobal* global;
  DllArchive* archive;
  void* fileOrName;     // file data (types 2, 7, 8) or a name (types 3 to 5)
  void* progressOrCrc;  // progress data (type 7) or the checksum flag (type 8)
};

struct DllExtract {
  char* base;
  char* fileList;
  char* excludeList;
  uint32_t fullMatch;
  uint32_t reserved1[16];
  char destinationDir[256];  // the library reads the texts from its own buffers
  char decryptPassword[256];
  uint32_t excludePath;
  uint32_t reserved2[16];
};

struct DllTest {
  char* base;
  char* fileList;
  char* excludeList;
  uint32_t fullMatch;
  uint32_t reserved1[16];
  char decryptPassword[256];
  uint32_t reserved2[16];
};

using InitFn = int(__stdcall*)(DllGlobal*);
using ExtractFn = int(__stdcall*)(const char*, DllExtract*);
using TestFn = int(__stdcall*)(const char*, DllTest*);

}  // namespace qm::engines::ace::unacedll
