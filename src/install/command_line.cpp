#include "install/command_line.h"

#include "base/text.h"

namespace qm::install {

namespace {

struct Option {
  const char* name;
  std::optional<std::string> CommandLine::*value;  // null for a switch
};

const Option kOptions[] = {
    {"/install", &CommandLine::program},   {"/dir", &CommandLine::folder},
    {"/password", &CommandLine::password}, {"/catalogue-password", &CommandLine::cataloguePassword},
    {"/log", &CommandLine::logFile},       {"/silent", nullptr},
};

// The captions from the root down to node `n`, joined with "\".
std::string NodePath(const catalogue::CatalogueTree& tree, int n) {
  std::string path = tree.nodes[static_cast<size_t>(n)].text;
  for (int p = tree.nodes[static_cast<size_t>(n)].parent; p >= 0;
       p = tree.nodes[static_cast<size_t>(p)].parent)
    path = tree.nodes[static_cast<size_t>(p)].text + "\\" + path;
  return path;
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
    if (a.empty() || a[0] != '/') {
      if (optionsBegun) {
        fail("Unexpected argument \"" + a + "\": the catalogue comes before the options.");
      } else {
        c.catalogueArgs.push_back(a);
      }
      continue;
    }
    optionsBegun = true;
    const std::string lower = AsciiLower(a);
    const Option* found = nullptr;
    for (const Option& o : kOptions)
      if (lower == o.name) found = &o;
    if (!found) {
      fail("Unknown option " + a + ".");
      continue;
    }
    if (!found->value) {
      c.silent = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      fail("The option " + a + " needs a value.");
      break;
    }
    c.*(found->value) = args[++i];
  }
  if (!c.program && (c.folder || c.password || c.silent || c.logFile))
    fail("The options /dir, /password, /silent and /log need /install with a program's name.");
  return c;
}

std::string CommandLineUsage() {
  return "Usage: Setup.exe [CATALOGUE] /install \"PROGRAM\" [/dir \"FOLDER\"] [/password TEXT] "
         "[/catalogue-password TEXT] [/silent] [/log FILE]";
}

ProgramLookup FindProgram(const catalogue::Catalogue& cat, const std::string& name) {
  const catalogue::CatalogueTree& tree = cat.tree;
  std::vector<int> byCaption, byPath;
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    const int n = static_cast<int>(i);
    const catalogue::MenuDataRec* e = cat.Entry(n);
    if (!e || e->IsCategory) continue;
    if (tree.nodes[i].text == name) byCaption.push_back(n);
    if (NodePath(tree, n) == name) byPath.push_back(n);
  }
  if (byPath.size() == 1) return {byPath[0], {}};
  if (byCaption.size() == 1) return {byCaption[0], {}};
  if (byCaption.size() > 1) {
    std::string paths;
    for (int n : byCaption) paths += "\r\n" + NodePath(tree, n);
    return {-1, "Several programs are called \"" + name + "\"; name one by its path:" + paths};
  }
  return {-1, "The catalogue has no program \"" + name + "\"."};
}

}  // namespace qm::install
