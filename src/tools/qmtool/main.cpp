// qmtool: the disc author's command-line tool.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/qmtool/archive_commands.h"
#include "tools/qmtool/catalogue_commands.h"
#include "tools/qmtool/lint.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  qmtool dump [--password TEXT] CATALOGUE\n"
               "  qmtool lint [--password TEXT] [--fix-sizes OUT] CATALOGUE\n"
               "  qmtool encrypt --password TEXT IN OUT\n"
               "  qmtool decrypt --password TEXT IN OUT\n"
               "  qmtool list ARCHIVE\n"
               "  qmtool test [--password TEXT] ARCHIVE\n"
               "  qmtool extract [--password TEXT] ARCHIVE DESTDIR\n");
}

int Run(const std::vector<std::string>& argv) {
  if (argv.size() < 2) {
    Usage();
    return 2;
  }
  const std::string& command = argv[1];
  std::vector<std::string> args(argv.begin() + 2, argv.end());
  if (command == "list" || command == "test" || command == "extract") {
    // A line for every entry, each flushed as it is done. On a character device (a console,
    // or a null device) the Windows runtime leaves stdout unbuffered, and every character
    // would cost a system call, under Wine a server round trip: this buffer makes it one
    // write a line.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 12);
    return qm::tool::RunArchiveCommand(command, args);
  }
  if (command == "lint") return qm::tool::RunLint(args);
  if (command == "dump" || command == "encrypt" || command == "decrypt")
    return qm::tool::RunCatalogueCommand(command, args);
  Usage();
  return 2;
}

}  // namespace

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include "win32/kit/wide.h"

int main() {
  // Arguments arrive as UTF-16 and are handled as UTF-8 inside.
  int argc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> argv;
  for (int i = 0; i < argc; ++i) argv.push_back(qm::win32::Utf8(wargv[i]));
  LocalFree(wargv);
  return Run(argv);
}
#else
int main(int argc, char** argv) {
  return Run(std::vector<std::string>(argv, argv + argc));
}
#endif
