#include "engines/ace/tool_backend.h"

#include <cstdio>
#include <string>

#include "engines/ace/ace_container.h"
#include "engines/ace/ace_library.h"
#include "engines/common/safe_path.h"

namespace qm::engines {

namespace {

using namespace ace;

struct ToolContext {
  const ToolRequest* request;
  const ToolLineSink* out;
  const ToolLineSink* err;
  bool failed = false;
};

ToolContext& Ctx(CallbackRecord* r) {
  return *static_cast<ToolContext*>(r->globalData->userData);
}

std::string EntryName(CallbackRecord* r) {
  if (r->fileData && r->fileData->sourceFileName) return r->fileData->sourceFileName;
  if (r->archiveData && r->archiveData->archiveName) return r->archiveData->archiveName;
  return "?";
}

const char* ErrorText(uint32_t code) {
  switch (code) {
    case kErrorMemory:
      return "not enough memory";
    case kErrorOpenArchive:
      return "cannot open the archive";
    case kErrorReadArchive:
      return "error reading the archive";
    case kErrorArchiveBroken:
      return "the archive is damaged";
    case kErrorNoFiles:
      return "no entries";
    case kErrorNotAce:
      return "not an ACE archive";
    case kErrorArchiveVersion:
      return "the archive needs a newer reader";
    case kErrorNameUsedByDirectory:
      return "a directory of that name exists";
    case kErrorWrite:
      return "error writing";
    case kErrorOpenForWriting:
      return "cannot create the file";
    case kErrorMethod:
      return "compression method not supported";
    case kErrorCreate:
      return "refused or could not be created";
    case kErrorWrongPassword:
      return "wrong password";
    default:
      return "error";
  }
}

std::string FormatDosTime(uint32_t t) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u", ((t >> 25) & 0x7F) + 1980,
                (t >> 21) & 0x0F, (t >> 16) & 0x1F, (t >> 11) & 0x1F, (t >> 5) & 0x3F);
  return buf;
}

int OnInfo(CallbackRecord*) {
  return kAnswerContinue;
}

int OnError(CallbackRecord* r) {
  ToolContext& c = Ctx(r);
  c.failed = true;
  (*c.err)(EntryName(r) + ": " + ErrorText(r->code));
  return kAnswerContinue;
}

int OnRequest(CallbackRecord* r) {
  ToolContext& c = Ctx(r);
  if (r->code == kRequestPassword) {
    c.failed = true;
    (*c.err)(EntryName(r) + ": encrypted, a password is needed (--password)");
    return kAnswerCancel;
  }
  return kAnswerContinue;  // next volume, overwrite
}

int OnState(CallbackRecord* r) {
  ToolContext& c = Ctx(r);
  const ToolRequest& req = *c.request;
  if (r->code == kStateStartFile && r->fileData && !(r->fileData->attributes & 0x10) &&
      req.onFileSize && req.mode != ToolMode::Extract)
    req.onFileSize(r->fileData->size);
  if (r->code == kStateStartFile && r->operation == kOperationList && r->fileData) {
    const FileData& f = *r->fileData;
    bool dir = f.attributes & 0x10;
    char size[32];
    std::snprintf(size, sizeof(size), "%12llu", static_cast<unsigned long long>(f.size));
    std::string line = std::string(dir ? "       <DIR>" : size) + "  " + FormatDosTime(f.dosTime) +
                       "  " + (f.flags & 0x4000 ? "*" : " ") + f.sourceFileName;
    (*c.out)(line);
  } else if (r->code == kStateStartFile && r->fileData && (r->fileData->attributes & 0x10)) {
    (*c.out)(std::string(r->fileData->sourceFileName) + "/");
  } else if (r->code == kStateCrcCheck && r->fileData) {
    if (r->crcOk) {
      (*c.out)(std::string(r->fileData->sourceFileName) + "  OK");
    } else {
      c.failed = true;
      (*c.err)(std::string(r->fileData->sourceFileName) + ": checksum error");
    }
  }
  return kAnswerContinue;
}

bool Recognise(const std::string& path) {
  return IsAceArchive(PathFromUtf8(path));
}

int Run(const ToolRequest& request, const ToolLineSink& out, const ToolLineSink& err) {
  ToolContext ctx{&request, &out, &err};
  GlobalData g;
  g.info = OnInfo;
  g.error = OnError;
  g.request = OnRequest;
  g.state = OnState;
  g.userData = &ctx;
  const std::string password = request.password.value_or("");
  int result;
  switch (request.mode) {
    case ToolMode::List:
      result = BuiltinList(&g, request.archivePath);
      break;
    case ToolMode::Test:
      result = BuiltinTest(&g, request.archivePath, password);
      break;
    default: {
      auto lib = MakeBuiltinAceLibrary();
      lib->InitDll(&g);
      result = AceExtract(*lib, request.archivePath, request.destDir, password, false);
      break;
    }
  }
  return result == kResultOk && !ctx.failed ? 0 : 1;
}

}  // namespace

const ToolBackend& AceToolBackend() {
  static const ToolBackend backend{"ACE", Recognise, Run};
  return backend;
}

}  // namespace qm::engines
