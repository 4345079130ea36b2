// The catalogue loader: turns the catalogue's lines into entries, tree nodes, settings,
// interface texts and the texts start-up puts on the main window.
#pragma once

#include <string>

#include "catalogue/line_reader.h"
#include "catalogue/model.h"

namespace qm::catalogue {

// Reads the whole catalogue from `reader` into `cat`. `cat` must hold its start-up defaults
// (a fresh Catalogue does), with settings.CatalogueEncrypted set as the file was opened.
void LoadCatalogue(CatalogueReader& reader, Catalogue& cat);

// Reads a block that began on `firstLine` (holding the opening tag of `key`): lines up to one
// that ends with the closing tag in capitals, joined with CR LF, entities decoded. `lastLine`
// receives the block's last line with its closing tag removed.
std::string ReadBlock(CatalogueReader& reader, const std::string& key, const std::string& firstLine,
                      bool& eof, std::string* lastLine = nullptr);

// The most lines a block may have.
constexpr int kMaxBlockLines = 9998;

}  // namespace qm::catalogue
