// The catalogue as one JSON object: what Setup would load from it (qmtool dump).
#pragma once

#include <string>

#include "catalogue/model.h"

namespace qm::catalogue {

std::string DumpCatalogueJson(const Catalogue& cat);

}  // namespace qm::catalogue
