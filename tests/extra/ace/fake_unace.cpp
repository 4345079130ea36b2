// A stand-in for UnAceV2.dll: remembers the callbacks of the init call and, on extract,
// announces one entry through the state callback and returns its answer.
#include <cstring>

#include "engines/ace/dll/unace_dll_records.h"

using namespace qm::engines::ace::unacedll;

namespace {
DllGlobal* g_global = nullptr;
}  // namespace

extern "C" {

__declspec(dllexport) int __stdcall ACEInitDll(DllGlobal* global) {
  g_global = global;
  return 0;
}
__declspec(dllexport) int __stdcall ACEReadArchiveData(const char*, void*) {
  return 0;
}
__declspec(dllexport) int __stdcall ACEList(const char*, void*) {
  return 0;
}
__declspec(dllexport) int __stdcall ACETest(const char*, void*) {
  return 0;
}

#ifndef FAKE_UNACE_WITHOUT_EXTRACT
__declspec(dllexport) int __stdcall ACEExtract(const char* archive, DllExtract* x) {
  static char g_archive[260];
  static char g_name[] = "inside\\fake.txt";
  if (!g_global || !g_global->state) return -1;
  std::strncpy(g_archive, archive, sizeof(g_archive) - 1);
  DllArchive a{g_archive};
  DllFile f{};
  f.sourceFileName = g_name;
  f.destinationFileName = x->destinationDir;
  f.size = 1234;
  DllCallback r{};
  r.structureType = 2;
  r.code = 1040;
  r.operation = 3;
  r.global = g_global;
  r.archive = &a;
  r.fileOrName = &f;
  return g_global->state(&r);
}
#endif
}
