// A stand-in for UnAceV2.dll, built from our own ACE reader: it keeps the caller's records of
// the init call and relays every notification of the reader to the caller's callbacks in the
// library's records, answers included. Built with FAKE_UNACE_WITHOUT_EXTRACT it lacks
// ACEExtract: the incomplete library the adapter must refuse.
#include <cstdint>
#include <memory>

#include "engines/ace/ace_library.h"
#include "engines/ace/dll/unace_dll_records.h"

using namespace qm::engines::ace;
using namespace qm::engines::ace::unacedll;

namespace {

// Kept after ACEInitDll; Relay reads the caller's callbacks from it on each notification.
DllGlobal* g_caller = nullptr;  // the caller's record of the init call
// Null until ACEInitDll; ACETest and ACEExtract return -1 before then.
std::unique_ptr<AceLibrary> g_reader;
// The records given to the reader, whose callbacks all point at Relay.
GlobalData g_global;

template <DllCallbackFn DllGlobal::*Which>
int Relay(CallbackRecord* r) {
  // A caller without this callback gets kAnswerContinue, so the reader goes on.
  if (!g_caller || !(g_caller->*Which)) return kAnswerContinue;
  // Copies the reader's record into the caller's layouts; these locals live only for the callback.
  DllArchive archive{const_cast<char*>(r->archiveData ? r->archiveData->archiveName : nullptr)};
  DllFile file{};
  DllProgress progress{};
  DllCallback d{};
  d.structureType = r->structureType;
  d.code = r->code;
  d.operation = r->operation;
  d.global = g_caller;
  d.archive = &archive;
  if (r->fileData) {
    const FileData& f = *r->fileData;
    file.sourceFileName = const_cast<char*>(f.sourceFileName);
    file.destinationFileName = const_cast<char*>(f.destinationFileName);
    file.flags = f.flags;
    file.crc32 = f.crc32;
    file.method = f.method;
    file.dictionarySize = f.dictionarySize;
    file.compressedSize = f.compressedSize;
    file.size = f.size;
    file.time = f.dosTime;
    file.attributes = f.attributes;
    d.fileOrName = &file;
  } else if (r->name) {
    // fileOrName carries the file record when there is one, otherwise the name, otherwise stays
    // null.
    d.fileOrName = const_cast<char*>(r->name);
  }
  if (r->structureType == kTypeProgress && r->progress) {
    progress.totalProcessedSize = r->progress->totalProcessedSize;
    progress.totalCompressedSize = r->progress->totalCompressedSize;
    progress.totalSize = r->progress->totalSize;
    progress.fileProcessedSize = r->progress->fileProcessedSize;
    progress.fileCompressedSize = r->progress->fileCompressedSize;
    progress.fileSize = r->progress->fileSize;
    d.progressOrCrc = &progress;
  } else if (r->structureType == kTypeCrcCheck) {
    // For a CRC check the field holds the crcOk flag as an integer cast to a pointer, not an
    // address.
    d.progressOrCrc = reinterpret_cast<void*>(static_cast<uintptr_t>(r->crcOk));
  }
  // Cleared first, so a non-null value afterwards means the callback set it.
  g_caller->decryptPassword = nullptr;
  const int answer = (g_caller->*Which)(&d);
  // A password request answered: the caller points the record at the password.
  if (g_caller->decryptPassword) r->globalData->decryptPassword = g_caller->decryptPassword;
  return answer;
}

ExtractRequest RequestOf(const char* destination, const char* password, bool excludePath) {
  ExtractRequest request;
  // A null destination or password becomes an empty string.
  request.destinationDir = destination ? destination : "";
  request.password = password ? password : "";
  request.excludePath = excludePath;
  return request;
}

}  // namespace

extern "C" {

__declspec(dllexport) int __stdcall ACEInitDll(DllGlobal* global) {
  g_caller = global;
  // Reset on every init; only the two size limits are taken from the caller.
  g_global = GlobalData{};
  g_global.maxArchiveTestBytes = global->maxArchiveTestBytes;
  g_global.maxFileBufferSize = global->maxFileBufferSize;
  g_global.info = &Relay<&DllGlobal::info>;
  g_global.error = &Relay<&DllGlobal::error>;
  g_global.request = &Relay<&DllGlobal::request>;
  g_global.state = &Relay<&DllGlobal::state>;
  g_reader = MakeBuiltinAceLibrary();
  // The caller gets the reader's own init result.
  return g_reader->InitDll(&g_global);
}
__declspec(dllexport) int __stdcall ACEReadArchiveData(const char*, void*) {
  // Answers success without reading anything.
  return 0;
}
__declspec(dllexport) int __stdcall ACEList(const char*, void*) {
  return 0;
}
__declspec(dllexport) int __stdcall ACETest(const char* archive, DllTest* t) {
  if (!g_reader) return -1;
  // A test has no destination and keeps paths; only the caller's password is passed on.
  return g_reader->Test(archive, RequestOf(nullptr, t->decryptPassword, false));
}

#ifndef FAKE_UNACE_WITHOUT_EXTRACT
__declspec(dllexport) int __stdcall ACEExtract(const char* archive, DllExtract* x) {
  if (!g_reader) return -1;
  // excludePath is any non-zero value from the caller.
  return g_reader->Extract(archive,
                           RequestOf(x->destinationDir, x->decryptPassword, x->excludePath != 0));
}
#endif
}
