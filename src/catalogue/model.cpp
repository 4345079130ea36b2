#include "catalogue/model.h"

namespace qm::catalogue {

MenuDataType::MenuDataType(const MenuDataType& other) {
  *this = other;
}

MenuDataType& MenuDataType::operator=(const MenuDataType& other) {
  if (this == &other) return *this;
  std::vector<std::unique_ptr<MenuDataRec[]>> blocks;
  for (uint32_t r = 0; r < other.records_; r += kBlockSize) {
    blocks.push_back(std::make_unique<MenuDataRec[]>(kBlockSize));
    for (uint32_t i = 0; i < kBlockSize && r + i < other.records_; ++i)
      blocks.back()[i] = other.Record(r + i);
  }
  blocks_ = std::move(blocks);
  records_ = other.records_;
  slots_ = other.slots_;
  stored_ = other.stored_;
  lastStored_[0] = other.lastStored_[0];
  lastStored_[1] = other.lastStored_[1];
  return *this;
}

MenuDataRec& MenuDataType::operator[](size_t i) {
  uint32_t r = slots_[i];
  if (stored_[r]) {
    // Other entries may use this record: the one to change gets a copy.
    const uint32_t copy = NewRecord();
    Record(copy) = Record(r);
    r = slots_[i] = copy;
  }
  return Record(r);
}

uint32_t MenuDataType::NewRecord() {
  if (records_ == blocks_.size() * kBlockSize)
    blocks_.push_back(std::make_unique<MenuDataRec[]>(kBlockSize));
  stored_.push_back(false);
  return records_++;
}

MenuDataRec& MenuDataType::emplace_back() {
  if (!slots_.empty()) StoreLast();
  slots_.push_back(NewRecord());
  return Record(slots_.back());
}

void MenuDataType::resize(size_t n) {
  if (n == 0) return clear();
  if (n < slots_.size()) slots_.resize(n);  // records no entry uses any more stay as they are
  while (slots_.size() < n) emplace_back();
}

void MenuDataType::clear() {
  *this = MenuDataType();
}

void MenuDataType::StoreLast() {
  const uint32_t r = slots_.back();
  if (stored_[r]) return;
  MenuDataRec& e = Record(r);
  uint32_t& last = lastStored_[e.IsCategory ? 1 : 0];
  if (last != kNone && Record(last) == e) {
    slots_.back() = last;
    if (r + 1 == records_) {  // give the record back for the next entry
      e = MenuDataRec();
      stored_.pop_back();
      --records_;
    }
    return;
  }
  stored_[r] = true;
  last = r;
}

const MenuDataRec* Catalogue::Entry(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= MenuData.size()) return nullptr;
  return &MenuData[static_cast<size_t>(index)];
}

}  // namespace qm::catalogue
