#include "catalogue/model.h"

namespace qm::catalogue {

const MenuDataRec* Catalogue::Entry(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= MenuData.size()) return nullptr;
  return &MenuData[static_cast<size_t>(index)];
}

}  // namespace qm::catalogue
