#include "engines/zip/tool_backend.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engines/common/safe_path.h"
#include "engines/zip/zip_archive.h"
#include "engines/zip/zip_engine.h"

namespace qm::engines {

namespace {

using zip::EntryResult;
using zip::ZipEngine;

bool Recognise(const std::string& path) {
  std::FILE* f = zip::OpenFile(PathFromUtf8(path), false);
  if (!f) return false;
  unsigned char sig[4] = {};
  size_t n = std::fread(sig, 1, sizeof sig, f);
  std::fclose(f);
  if (n == 4 && sig[0] == 'P' && sig[1] == 'K' &&
      ((sig[2] == 3 && sig[3] == 4) || (sig[2] == 5 && sig[3] == 6) ||
       (sig[2] == 7 && sig[3] == 8)))
    return true;
  // Data in front of the archive (a self-extractor): the central directory decides.
  zip::ZipArchive archive;
  return archive.Open(PathFromUtf8(path), nullptr);
}

std::string DateText(const zip::ZipEntry& e) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", ((e.dosDate >> 9) & 0x7F) + 1980,
                (e.dosDate >> 5) & 0x0F, e.dosDate & 0x1F, (e.dosTime >> 11) & 0x1F,
                (e.dosTime >> 5) & 0x3F);
  return buf;
}

int Run(const ToolRequest& req, const ToolLineSink& out, const ToolLineSink& err) {
  ZipEngine engine;
  engine.Unattended = true;
  engine.ZipFileName = req.archivePath;
  if (req.password) engine.Password = *req.password;
  if (!engine.Load()) {
    err("qmtool: " + engine.ErrMessage());
    return 1;
  }
  if (req.mode == ToolMode::List) {
    auto entries = engine.List();
    if (engine.ErrCode() != zip::ZipErr::kOk) {
      err("qmtool: " + engine.ErrMessage());
      return 1;
    }
    for (const auto& e : entries) {
      if (req.onFileSize && !e.isDirectory) req.onFileSize(e.size);
      char size[32];
      std::snprintf(size, sizeof size, "%12" PRIu64, e.size);
      out(std::string(size) + "  " + DateText(e) + "  " + zip::MethodName(e) + "  " +
          PrintableName(e.name));
    }
    return 0;
  }

  const char* verb = req.mode == ToolMode::Test ? "OK" : "extracted";
  bool entryFailed = false;
  engine.OnEntry = [&](const EntryResult& r) {
    if (req.onFileSize && req.mode == ToolMode::Test && !r.isDirectory) req.onFileSize(r.size);
    if (r.status == EntryResult::Status::kOk) {
      out(std::string(r.isDirectory ? "folder " : "") + verb + "  " + PrintableName(r.name));
    } else {
      entryFailed = true;
      err(PrintableName(r.name) + ": " + r.message);
    }
  };
  if (req.mode == ToolMode::Test) {
    engine.Test();
  } else {
    engine.ExtrBaseDir = req.destDir;
    engine.FSpecArgs = {"*.*"};
    engine.ExtrOptions = zip::ExtractOptions{.dirNames = true, .overWrite = true};
    engine.Extract();
  }
  switch (engine.ErrCode()) {
    case zip::ZipErr::kOk:
      return entryFailed ? 1 : 0;
    case zip::ZipErr::kNothingToDo:
      return 0;  // an empty archive
    case zip::ZipErr::kEntryFailed: {
      std::string first = engine.ErrMessage().substr(0, engine.ErrMessage().find('\n'));
      if (!first.empty() && first.back() == ':') first.pop_back();
      err("qmtool: " + first);
      return 1;
    }
    default:
      err("qmtool: " + engine.ErrMessage());
      return 1;
  }
}

}  // namespace

const ToolBackend& ZipToolBackend() {
  static const ToolBackend backend{"ZIP", &Recognise, &Run};
  return backend;
}

}  // namespace qm::engines
