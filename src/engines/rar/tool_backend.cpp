#include "engines/rar/tool_backend.h"

#include <cstdio>
#include <cstring>

#include "engines/common/safe_path.h"
#include "engines/rar/rar_archive.h"

namespace qm::engines {

namespace {

bool Recognise(const std::string& path) {
  rar::VolumeFile f;
  if (!f.Open(PathFromUtf8(path))) return false;
  uint8_t head[7];
  if (f.Size() < 7 || !f.ReadExact(head, 7)) return false;
  return std::memcmp(head, "Rar!\x1a\x07", 6) == 0;
}

std::string SizeText(uint64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%12llu", static_cast<unsigned long long>(n));
  return buf;
}

const char* CodeText(int code) {
  switch (code) {
    case rar::kNoMemory:
      return "not enough memory";
    case rar::kBadData:
      return "damaged data";
    case rar::kBadArchive:
      return "not a valid RAR archive";
    case rar::kUnknownFormat:
      return "unknown format";
    case rar::kOpenError:
      return "cannot open";
    case rar::kCreateError:
      return "cannot create the file";
    case rar::kReadError:
      return "read error";
    case rar::kWriteError:
      return "write error";
    case rar::kMissingPassword:
      return "password needed";
    case rar::kBadPassword:
      return "wrong password";
    default:
      return "error";
  }
}

int Run(const ToolRequest& req, const ToolLineSink& out, const ToolLineSink& err) {
  rar::Archive arc;
  rar::OpenMode mode = req.mode == ToolMode::List ? rar::OpenMode::List : rar::OpenMode::Extract;
  int r = arc.Open(req.archivePath, mode);
  if (r != rar::kOk) {
    err(req.archivePath + ": " + CodeText(r) +
        (arc.LastError().empty() ? "" : " (" + arc.LastError() + ")"));
    return 1;
  }
  if (req.password) arc.SetPassword(*req.password);
  int status = 0;
  for (;;) {
    rar::Header h;
    r = arc.ReadHeader(&h);
    if (r == rar::kEndArchive) break;
    if (r != rar::kOk) {
      err(req.archivePath + ": " + CodeText(r) +
          (arc.LastError().empty() ? "" : " (" + arc.LastError() + ")"));
      status = 1;
      break;
    }
    int op = req.mode == ToolMode::List   ? rar::kSkip
             : req.mode == ToolMode::Test ? rar::kTest
                                          : rar::kExtract;
    if (req.onFileSize && req.mode != ToolMode::Extract && !h.isDirectory)
      req.onFileSize(h.unpackedSize);
    r = arc.ProcessFile(op, req.destDir);
    if (req.mode == ToolMode::List) {
      out(SizeText(h.unpackedSize) + "  " + (h.isDirectory ? "D" : "-") +
          (h.encrypted ? "*" : " ") + " " + PrintableName(h.name));
    }
    if (r != rar::kOk) {
      err(PrintableName(h.name) + ": " + CodeText(r) +
          (arc.LastError().empty() ? "" : " (" + arc.LastError() + ")"));
      status = 1;
      continue;
    }
    if (req.mode == ToolMode::Test) out("OK      " + PrintableName(h.name));
    if (req.mode == ToolMode::Extract) out("extracted " + PrintableName(h.name));
  }
  arc.Close();
  return status;
}

}  // namespace

const ToolBackend& RarToolBackend() {
  static const ToolBackend backend{"RAR", &Recognise, &Run};
  return backend;
}

}  // namespace qm::engines
