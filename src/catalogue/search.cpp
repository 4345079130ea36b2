#include "catalogue/search.h"

namespace qm::catalogue {

namespace {

bool Occurs(std::string_view needle, const std::string& haystack) {
  return !needle.empty() && haystack.find(needle) != std::string::npos;
}

}  // namespace

bool SearchTVItem(const Catalogue& cat, std::string_view lowerText, int n, bool titlesOnly,
                  const LowerCaseFn& lower) {
  if (lowerText.empty() || n < 0 || static_cast<size_t>(n) >= cat.tree.Count()) return false;
  if (Occurs(lowerText, lower(cat.tree.nodes[static_cast<size_t>(n)].text))) return true;
  if (titlesOnly) return false;
  if (static_cast<size_t>(n) >= cat.MenuData.size()) return false;
  // Read without keeping a record: a search goes through every entry.
  const MenuDataRec e = cat.MenuData.Get(static_cast<size_t>(n));
  return Occurs(lowerText, lower(e.Description + e.Note));
}

std::vector<int> SearchTree(const Catalogue& cat, std::string_view text, bool titlesOnly,
                            const LowerCaseFn& lower) {
  std::vector<int> found;
  const std::string lowerText = lower(text);
  if (lowerText.empty()) return found;
  const int count = static_cast<int>(cat.tree.Count());
  for (int n = 0; n < count; ++n)
    if (SearchTVItem(cat, lowerText, n, titlesOnly, lower)) found.push_back(n);
  return found;
}

}  // namespace qm::catalogue
