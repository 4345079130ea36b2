// qmtool lint: reads a catalogue exactly as Setup does (the same loader, told what happens to
// every line) and reports what will go wrong on the finished disc, with line numbers: structure
// the loader reads otherwise than its author meant, files the catalogue names that are not
// there, packages that cannot be unpacked or whose size is off, and values Setup cannot use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::tool {

struct LintFinding {
  int line = 0;  // in the catalogue, from 1
  bool error = false;
  std::string text;
};

// A SIZE line and the size, in kilobytes, its program's package unpacks to.
struct SizeFix {
  int line = 0;
  std::string value;  // the value the loader read from the line
  int64_t kilobytes = 0;
};

struct LintReport {
  std::vector<LintFinding> findings;  // in line order
  std::vector<SizeFix> sizeFixes;     // one for each measured package with a SIZE line
  bool loaded = false;                // the catalogue could be read (and decrypted)
  // 0: no finding, 1: warnings only, 2: at least one error.
  int ExitStatus() const;
};

// Checks the catalogue at `path` (UTF-8). Relative names in it are taken from the catalogue's
// folder, as Setup takes them from its own. `password`: for an encrypted (.dat) catalogue.
LintReport LintCatalogue(const std::string& path, const std::optional<std::string>& password);

// Writes a copy of the catalogue at `path` to `out` in which the value of each SIZE line of
// `fixes` is the measured size; every other byte stays as it is (an encrypted catalogue is
// decrypted, changed and encrypted again with the same password). A line whose value does not
// stand where its tag says (the end of a block before it, say) is left as it is and listed in
// `skipped`. Returns an error text, or nothing on success.
std::optional<std::string> WriteSizeFixes(const std::string& path,
                                          const std::optional<std::string>& password,
                                          const std::vector<SizeFix>& fixes, const std::string& out,
                                          std::vector<int>* skipped = nullptr);

// qmtool lint [--password TEXT] [--fix-sizes OUT] CATALOGUE: one line per finding,
// "FILE:LINE: error|warning: TEXT", on standard output; the exit status of LintReport.
int RunLint(const std::vector<std::string>& args);

}  // namespace qm::tool
