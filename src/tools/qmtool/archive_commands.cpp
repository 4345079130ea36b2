#include "tools/qmtool/archive_commands.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "engines/common/safe_path.h"
#include "engines/readers.h"

namespace qm::tool {

namespace {

using engines::EntryInfo;
using engines::Result;

// A line goes out as soon as it is complete, in one write when the stream has a buffer (see
// main: stdout gets one for the archive commands).
void PutLine(std::FILE* to, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), to);
  std::fputc('\n', to);
  std::fflush(to);
}
void Out(const std::string& line) {
  PutLine(stdout, line);
}
void Err(const std::string& line) {
  PutLine(stderr, line);
}

// "YYYY-MM-DD HH:MM" in local time, or blanks when the entry has no time.
std::string DateText(const EntryInfo& e) {
  std::string blank(16, ' ');
  if (!e.modified) return blank;
  const std::time_t t = static_cast<std::time_t>(e.modified->seconds);
  const std::tm* local = std::localtime(&t);
  if (!local) return blank;
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", local);
  return buf;
}

// What a link entry stands for, after its name.
std::string LinkText(const EntryInfo& e) {
  const std::string target = engines::PrintableName(e.linkTarget);
  switch (e.link) {
    case engines::LinkKind::kSymbolic:
      // A link that keeps its target in its data shows it only once it is read.
      return target.empty() ? " (symbolic link)" : " -> " + target;
    case engines::LinkKind::kHard:
      return " (hard link to " + target + ")";
    case engines::LinkKind::kCopy:
      return " (copy of " + target + ")";
    case engines::LinkKind::kNone:
      break;
  }
  return {};
}

std::string ListLine(const EntryInfo& e) {
  char size[32];
  std::snprintf(size, sizeof size, "%12" PRIu64, e.size);
  const char* kind = e.isDirectory ? "D" : e.link != engines::LinkKind::kNone ? "L" : "-";
  return std::string(size) + "  " + DateText(e) + "  " + kind + (e.encrypted ? "*" : " ") + " " +
         engines::PrintableName(e.name) + LinkText(e);
}

// Prints a line for every entry done; counts the bytes of the files.
class Printer : public engines::ExtractionEvents {
 public:
  Printer(const char* verb, bool print) : verb_(verb), print_(print) {}
  void EntryBegins(const EntryInfo& e) override {
    if (!e.isDirectory) bytes += e.size;
  }
  void EntryDone(const EntryInfo& e) override {
    if (print_) Out(verb_ + engines::PrintableName(e.name));
  }
  void EntrySkipped(const EntryInfo& e, const std::string& why) override {
    if (print_) Out("left out " + engines::PrintableName(e.name) + LinkText(e) + ": " + why);
  }
  uint64_t bytes = 0;

 private:
  std::string verb_;
  bool print_;
};

}  // namespace

std::string FailureText(const Result& r) {
  std::string text = engines::FailureName(r.failure);
  // The reader's words alone when they begin with the kind's name.
  if (r.reason.compare(0, text.size(), text) == 0) {
    text = r.reason;
  } else if (!r.reason.empty()) {
    text += " (" + r.reason + ")";
  }
  if (r.entry.empty()) return text;
  return engines::PrintableName(r.entry) + ": " + text;
}

Result TestPackage(const std::string& path, engines::PackageKind kind,
                   const std::optional<std::string>& password, uint64_t* bytes) {
  engines::PackageReaders readers = engines::BuiltinReaders();
  engines::PackageReader* reader = readers.For(kind);
  Result r;
  std::unique_ptr<engines::Package> package = reader->Open({.path = path, .password = password}, r);
  if (!package) return r;
  Printer count("", false);
  r = package->Test(count);
  if (bytes) *bytes = count.bytes;
  return r;
}

int RunArchiveCommand(const std::string& command, const std::vector<std::string>& args) {
  const bool list = command == "list", extract = command == "extract";
  std::optional<std::string> password;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password" && i + 1 < args.size()) {
      password = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != (extract ? 2u : 1u)) {
    std::fprintf(stderr, "usage: qmtool %s%s ARCHIVE%s\n", command.c_str(),
                 list ? "" : " [--password TEXT]", extract ? " DESTDIR" : "");
    return 2;
  }
  const std::string& archive = positional[0];
  std::error_code ec;
  if (!std::filesystem::is_regular_file(engines::PathFromUtf8(archive), ec)) {
    Err("qmtool: cannot open " + archive);
    return 1;
  }
  std::optional<engines::PackageKind> kind = engines::RecognisePackage(archive);
  if (!kind) {
    Err("qmtool: " + archive + " is not an archive of a known format");
    return 1;
  }
  engines::PackageReaders readers = engines::BuiltinReaders();
  Result r;
  std::unique_ptr<engines::Package> package =
      readers.For(*kind)->Open({.path = archive, .password = password}, r);
  if (package) {
    if (list) {
      std::vector<EntryInfo> entries;
      r = package->List(entries);
      for (const EntryInfo& e : entries) Out(ListLine(e));
    } else if (extract) {
      Printer printer("extracted ", true);
      r = package->Extract({.destination = positional[1]}, printer);
    } else {
      Printer printer("OK  ", true);
      r = package->Test(printer);
    }
  }
  std::fflush(stdout);
  if (r.ok()) return 0;
  Err(r.entry.empty() ? "qmtool: " + archive + ": " + FailureText(r) : FailureText(r));
  return 1;
}

}  // namespace qm::tool
