// The catalogue as one JSON object: what Setup would load from it (qmtool dump).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "catalogue/model.h"

namespace qm::catalogue {

// Hands the JSON text to `out` a piece at a time, in order, so that a large catalogue's text
// is never held whole.
void WriteCatalogueJson(const Catalogue& cat, const std::function<void(std::string_view)>& out);

// The whole JSON text.
std::string DumpCatalogueJson(const Catalogue& cat);

}  // namespace qm::catalogue
