// Loads a catalogue given as text, for the tests of what is built on the loader.
#pragma once

#include <string>

#include "catalogue/line_reader.h"
#include "catalogue/loader.h"
#include "catalogue/model.h"

namespace qm::catalogue {

inline Catalogue Load(const std::string& text) {
  Catalogue cat;
  PlainLineSource source(text);
  CatalogueReader reader(source);
  LoadCatalogue(reader, cat);
  return cat;
}

}  // namespace qm::catalogue
