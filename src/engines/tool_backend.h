// What qmtool needs from an archive engine for its list, test and extract commands. Each engine
// provides one backend; qmtool picks the first whose Recognise accepts the archive's content.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qm::engines {

enum class ToolMode { List, Test, Extract };

struct ToolRequest {
  ToolMode mode = ToolMode::List;
  std::string archivePath;              // UTF-8
  std::optional<std::string> password;  // UTF-8, as given with --password
  std::string destDir;                  // UTF-8; Extract only
  // List and Test: called with the unpacked size of every file entry (not of folders).
  std::function<void(uint64_t size)> onFileSize = nullptr;
};

// Receives one line of output (without a line break).
using ToolLineSink = std::function<void(const std::string& line)>;

struct ToolBackend {
  const char* name;  // "ZIP", "RAR", "ACE"
  // True when the file at `path` (UTF-8) is an archive of this engine's format, judged by
  // its content, not its name.
  bool (*Recognise)(const std::string& path);
  // Runs the request: one line per entry on `out`, problems on `err` naming the entry and the
  // reason. Returns the exit status: 0 only when every entry was handled correctly.
  int (*Run)(const ToolRequest& request, const ToolLineSink& out, const ToolLineSink& err);
};

}  // namespace qm::engines
