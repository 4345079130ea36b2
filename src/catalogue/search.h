// Search over the catalogue tree: which nodes contain a text in their caption, or in their
// entry's description and note. Lower-casing follows the user's locale, which only the platform
// knows, so callers hand in the function that does it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/model.h"

namespace qm::catalogue {

// Lower-cases UTF-8 text.
using LowerCaseFn = std::function<std::string(std::string_view)>;

// Does tree node `n` match `lowerText` (already lower-cased)? It does when the text occurs in
// the node's lower-cased caption, or, unless `titlesOnly`, in its entry's Description directly
// followed by its Note (no separator), lower-cased. An empty text occurs nowhere.
bool SearchTVItem(const Catalogue& cat, std::string_view lowerText, int n, bool titlesOnly,
                  const LowerCaseFn& lower);

// Every node that matches `text` (lower-cased here), in tree order, categories included.
std::vector<int> SearchTree(const Catalogue& cat, std::string_view text, bool titlesOnly,
                            const LowerCaseFn& lower);

}  // namespace qm::catalogue
