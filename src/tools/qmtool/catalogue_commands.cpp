#include "tools/qmtool/catalogue_commands.h"

#include <cstdio>
#include <optional>

#include "base/codepage.h"
#include "base/file_io.h"
#include "base/text.h"
#include "catalogue/cipher.h"
#include "catalogue/dump.h"
#include "catalogue/startup.h"

namespace qm::tool {

namespace {

struct Parsed {
  std::optional<std::string> password;
  std::vector<std::string> positional;
};

Parsed Parse(const std::vector<std::string>& args) {
  Parsed p;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password" && i + 1 < args.size()) {
      p.password = args[++i];
    } else {
      p.positional.push_back(args[i]);
    }
  }
  return p;
}

std::string BareName(const std::string& path) {
  size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

int Dump(const Parsed& p) {
  if (p.positional.size() != 1) {
    std::fprintf(stderr, "usage: qmtool dump [--password TEXT] CATALOGUE\n");
    return 2;
  }
  const std::string& path = p.positional[0];
  const std::string name = BareName(path);
  catalogue::Catalogue cat;
  catalogue::LoadHooks hooks;
  hooks.askPassword = [&] { return p.password.value_or(std::string()); };
  catalogue::LoadOutcome outcome = catalogue::LoadCatalogueFile(path, name, cat, hooks);
  if (outcome == catalogue::LoadOutcome::NoPassword) {
    std::fprintf(stderr, "qmtool: %s is encrypted: give its password with --password\n",
                 name.c_str());
    return 1;
  }
  if (outcome != catalogue::LoadOutcome::Loaded) {
    std::fprintf(stderr, "%s\n", catalogue::OutcomeMessage(outcome, name).c_str());
    return 1;
  }
  catalogue::WriteCatalogueJson(
      cat, [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "qmtool: cannot write the output\n");
    return 1;
  }
  return 0;
}

int Crypt(const std::string& command, const Parsed& p) {
  if (p.positional.size() != 2 || !p.password || TrimControl(*p.password).empty()) {
    std::fprintf(stderr,
                 "usage: qmtool %s --password TEXT IN OUT (the password may not be blank)\n",
                 command.c_str());
    return 2;
  }
  std::string in;
  if (!ReadWholeFile(p.positional[0], in)) {
    std::fprintf(stderr, "qmtool: cannot read %s\n", p.positional[0].c_str());
    return 1;
  }
  // The cipher works on the password's bytes in the ANSI code page, as Setup does.
  std::string key = Utf8ToAnsi(*p.password);
  if (command == "encrypt") {
    // Encrypted catalogues are read line by line up to each CR LF: give bare LFs their CR.
    std::string crlf;
    crlf.reserve(in.size() + in.size() / 16);
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r')) crlf.push_back('\r');
      crlf.push_back(in[i]);
    }
    in.swap(crlf);
  }
  std::string out = command == "encrypt" ? catalogue::EncryptCatalogue(in, key)
                                         : catalogue::DecryptCatalogue(in, key);
  if (!WriteWholeFile(p.positional[1], out)) {
    std::fprintf(stderr, "qmtool: cannot write %s\n", p.positional[1].c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int RunCatalogueCommand(const std::string& command, const std::vector<std::string>& args) {
  Parsed p = Parse(args);
  if (command == "dump") return Dump(p);
  return Crypt(command, p);
}

}  // namespace qm::tool
