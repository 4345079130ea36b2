/*
 * Turns Setup.exe's arguments into a CommandLine in one pass. Leading arguments without "/" name
 * the catalogue, and the rest are options looked up in kOptions after lowercasing; an option that
 * takes a value stores the next argument through a pointer to a CommandLine member. Problems do
 * not stop the parse: only the first one is kept in error. CatalogueArgument joins the catalogue
 * words, and FindProgram resolves a program's name to a tree node, preferring a unique path over a
 * unique caption.
 */
#include "install/command_line.h"

#include "base/text.h"
#include "install/installed.h"

namespace qm::install {

namespace {

// value points at the CommandLine member that receives the option's argument. The only entry with
// a null value is /silent.
struct Option {
  const char* name;
  std::optional<std::string> CommandLine::*value;  // null for a switch
};

// Names are compared with the lowercased argument, so they must be lower case here.
const Option kOptions[] = {
    {"/install", &CommandLine::program},   {"/dir", &CommandLine::folder},
    {"/password", &CommandLine::password}, {"/catalogue-password", &CommandLine::cataloguePassword},
    {"/log", &CommandLine::logFile},       {"/silent", nullptr},
};

bool IsHelp(const std::string& lower) {
  return lower == "/?" || lower == "/help";
}

// An argument that is an option of the command line, and so no option's value.
bool IsOption(const std::string& arg) {
  const std::string lower = AsciiLower(arg);
  if (IsHelp(lower)) return true;
  for (const Option& o : kOptions)
    if (lower == o.name) return true;
  return false;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  // The first problem is the one reported; the rest is still read, so that /silent and /log
  // decide how it is reported.
  auto fail = [&c](const std::string& why) {
    if (c.error.empty()) c.error = why;
  };
  bool optionsBegun = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument counts as a catalogue word, or as an error once options have begun.
    if (a.empty() || a[0] != '/') {
      if (optionsBegun) {
        // For "a.xml /silent b", "b" fails here, while "a.xml" was already taken as the catalogue.
        fail("Unexpected argument \"" + a + "\": the catalogue comes before the options.");
      } else {
        c.catalogueArgs.push_back(a);
      }
      continue;
    }
    optionsBegun = true;
    const std::string lower = AsciiLower(a);
    if (IsHelp(lower)) {
      c.help = true;
      continue;
    }
    const Option* found = nullptr;
    for (const Option& o : kOptions)
      if (lower == o.name) found = &o;
    if (!found) {
      fail("Unknown option " + a + ".");
      continue;
    }
    // A null member marks the /silent switch.
    if (!found->value) {
      c.silent = true;
      continue;
    }
    // "/dir /silent" fails here instead of taking "/silent" as the folder. A repeated option
    // overwrites its earlier value without error.
    if (i + 1 >= args.size() || IsOption(args[i + 1])) {
      fail("The option " + a + " needs a value.");
      continue;
    }
    // The pre-increment consumes the value, so the loop does not read it again as a catalogue word
    // or an option.
    c.*(found->value) = args[++i];
  }
  // This runs after the loop and is recorded only when no earlier problem was. /catalogue-password
  // alone needs no /install.
  if (!c.program && (c.folder || c.password || c.silent || c.logFile))
    fail("The options /dir, /password, /silent and /log need /install with a program's name.");
  return c;
}

std::string CatalogueArgument(const CommandLine& command) {
  std::string name;
  // {"My", "List.xml"} gives "My List.xml"; no catalogue words give "".
  for (const std::string& a : command.catalogueArgs) name += (name.empty() ? "" : " ") + a;
  return name;
}

std::string CommandLineUsage() {
  return "Usage:\r\n"
         "  Setup.exe [CATALOGUE]\r\n"
         "  Setup.exe [CATALOGUE] /install \"PROGRAM\" [/dir \"FOLDER\"]\r\n"
         "            [/password TEXT] [/catalogue-password TEXT]\r\n"
         "            [/silent] [/log FILE]\r\n"
         "  Setup.exe /?";
}

std::string CommandLineHelp() {
  return CommandLineUsage() +
         "\r\n\r\n"
         "Without options Setup shows the programs of the catalogue: CATALOGUE, else\r\n"
         "install.xml beside Setup.exe, else the first other catalogue there.\r\n"
         "\r\n"
         "  /install \"PROGRAM\"        Installs this program: its caption in the tree, or\r\n"
         "                            its captions from the top joined with \"\\\" when\r\n"
         "                            several programs share one (\"Games\\Chess\"). Setup\r\n"
         "                            opens with its destination window.\r\n"
         "  /dir \"FOLDER\"            The folder to install into. Without it: the folder\r\n"
         "                            the program is installed in already, else the\r\n"
         "                            catalogue's folder. A drive's root and the Windows\r\n"
         "                            folders cannot be used.\r\n"
         "  /password TEXT            The password of the program's package.\r\n"
         "  /catalogue-password TEXT  The password of an encrypted catalogue.\r\n"
         "  /silent                   No window at all: questions take their preset\r\n"
         "                            answer (a program that is installed already is\r\n"
         "                            installed again into its folder; a copy in another\r\n"
         "                            folder is kept), anything else that needs the user\r\n"
         "                            fails, and every message goes to the log.\r\n"
         "  /log FILE                 Writes what was done to FILE (UTF-8): the date and\r\n"
         "                            time, the catalogue, the program and the folder, the\r\n"
         "                            files, shortcuts and registry values made, the\r\n"
         "                            uninstall entry, the time taken and the result. A\r\n"
         "                            FILE that is there already must be such a log.\r\n"
         "  /? or /help               Shows this text.\r\n"
         "\r\n"
         "Exit codes:\r\n"
         "  0  installed (and 0 for /? and /help)\r\n"
         "  1  an error ended the installation\r\n"
         "  2  refused before unpacking: not enough space, a folder that cannot be\r\n"
         "     used or made, another installation writing into the folder\r\n"
         "  3  no such program in the catalogue\r\n"
         "  4  the catalogue could not be loaded\r\n"
         "  5  the command line cannot be used, or the log cannot be written\r\n"
         "  6  the user cancelled\r\n";
}

ProgramLookup FindProgram(const catalogue::Catalogue& cat, const std::string& name) {
  const catalogue::CatalogueTree& tree = cat.tree;
  std::vector<int> byCaption, byPath;
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    const int n = static_cast<int>(i);
    const catalogue::MenuDataRec* e = cat.Entry(n);
    // Nodes without an entry and categories are skipped.
    if (!e || e->IsCategory) continue;
    if (tree.nodes[i].text == name) byCaption.push_back(n);
    if (ProgramPath(tree, n) == name) byPath.push_back(n);
  }
  // A unique path match wins even when its caption is shared. A unique caption is used when paths
  // give no single match; several path matches with no caption match report no program.
  if (byPath.size() == 1) return {byPath[0], {}};
  if (byCaption.size() == 1) return {byCaption[0], {}};
  if (byCaption.size() > 1) {
    std::string paths;
    // Every candidate's full path goes on its own line.
    for (int n : byCaption) paths += "\r\n" + ProgramPath(tree, n);
    return {-1, "Several programs are called \"" + name + "\"; name one by its path:" + paths};
  }
  return {-1, "The catalogue has no program \"" + name + "\"."};
}

}  // namespace qm::install
