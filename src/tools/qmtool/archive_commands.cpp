#include "tools/qmtool/archive_commands.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "engines/common/safe_path.h"
#include "engines/tool_backend.h"
#ifdef QM_HAVE_ENGINE_ZIP
#include "engines/zip/tool_backend.h"
#endif
#ifdef QM_HAVE_ENGINE_RAR
#include "engines/rar/tool_backend.h"
#endif
#ifdef QM_HAVE_ENGINE_ACE
#include "engines/ace/tool_backend.h"
#endif

namespace qm::tool {

std::vector<const engines::ToolBackend*> ToolBackends() {
  std::vector<const engines::ToolBackend*> list;
#ifdef QM_HAVE_ENGINE_ZIP
  list.push_back(&engines::ZipToolBackend());
#endif
#ifdef QM_HAVE_ENGINE_RAR
  list.push_back(&engines::RarToolBackend());
#endif
#ifdef QM_HAVE_ENGINE_ACE
  list.push_back(&engines::AceToolBackend());
#endif
  return list;
}

int RunArchiveCommand(const std::string& command, const std::vector<std::string>& args) {
  engines::ToolRequest req;
  if (command == "list") {
    req.mode = engines::ToolMode::List;
  } else if (command == "test") {
    req.mode = engines::ToolMode::Test;
  } else {
    req.mode = engines::ToolMode::Extract;
  }
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password" && i + 1 < args.size()) {
      req.password = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  size_t want = req.mode == engines::ToolMode::Extract ? 2 : 1;
  if (positional.size() != want) {
    std::fprintf(stderr, "usage: qmtool %s%s ARCHIVE%s\n", command.c_str(),
                 req.mode == engines::ToolMode::List ? "" : " [--password TEXT]",
                 req.mode == engines::ToolMode::Extract ? " DESTDIR" : "");
    return 2;
  }
  req.archivePath = positional[0];
  if (req.mode == engines::ToolMode::Extract) req.destDir = positional[1];

  std::error_code ec;
  if (!std::filesystem::is_regular_file(engines::PathFromUtf8(req.archivePath), ec)) {
    std::fprintf(stderr, "qmtool: cannot open %s\n", req.archivePath.c_str());
    return 1;
  }
  for (const engines::ToolBackend* backend : ToolBackends()) {
    if (!backend->Recognise(req.archivePath)) continue;
    auto out = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    auto err = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    int status = backend->Run(req, out, err);
    std::fflush(stdout);
    return status;
  }
  std::fprintf(stderr, "qmtool: %s is not an archive of a known format\n", req.archivePath.c_str());
  return 1;
}

}  // namespace qm::tool
