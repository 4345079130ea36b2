/*
 * Stores the catalogue's entries compactly. Every entry but the last is packed into a bit mask of
 * the fields that differ from the loader's defaults, plus a run of views of those values, and is
 * rebuilt field by field when read. kTextFields fixes each text field's bit and, with the
 * screenshot and icon bits after it, the order in which PackLast writes stored values and Unpack
 * reads them. operator[] keeps a rebuilt record in a deque found through keptOf_, so later reads
 * and writes share it. The size field is matched against the unknown size in effect for the
 * entry's index, kept as runs by SetUnknownSize.
 */
#include "catalogue/model.h"

#include <algorithm>
#include <utility>

namespace qm::catalogue {

namespace {

// The text fields in the order their values are stored.
constexpr Text MenuDataRec::*kTextFields[] = {
    &MenuDataRec::Size,        &MenuDataRec::DiscNo,   &MenuDataRec::ArchivePassword,
    &MenuDataRec::Description, &MenuDataRec::Note,     &MenuDataRec::InstallPath,
    &MenuDataRec::ProgramFile, &MenuDataRec::MoreFile, &MenuDataRec::Script,
    &MenuDataRec::Custom1,     &MenuDataRec::Custom2,  &MenuDataRec::Custom3,
    &MenuDataRec::Custom4,     &MenuDataRec::Custom5,  &MenuDataRec::ActionCaption};
constexpr size_t kTextFieldCount = std::size(kTextFields);
// Bits 0 to 14 are the text fields by their place in kTextFields; the screenshot list, the two
// icon indexes and the category flag take bits 15 to 18.
constexpr uint32_t kScreenshots = 1u << kTextFieldCount;
constexpr uint32_t kIconIndex = kScreenshots << 1;
constexpr uint32_t kExpandedIcon = kIconIndex << 1;
constexpr uint32_t kCategory = kExpandedIcon << 1;

// Short texts, compared without a library call; a field the loader left at its default holds
// the very default text.
bool Same(const Text& a, const Text& b) {
  if (a.size() != b.size()) return false;
  // The same storage means the same text, so a field still holding the default it was given
  // matches without its bytes being read.
  if (a.data() == b.data()) return true;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The values the loader gives a new program and a new category, field by field, which a packed
// entry does not store. The size's default names the interface text MB: see SetUnknownSize.
constexpr Text kDefaults[2][kTextFieldCount] = {
    {"", "-", "-", "", "", "Temp\\", "", "", "", "", "", "", "", "", "Install"},
    {"", "-", "", "", "", "Temp\\", "", "", "", "", "", "", "", "", "Install"}};

}  // namespace

const MenuDataRec& MenuDataType::operator[](size_t i) const {
  // The last entry is never packed, so its index is answered by the whole record; any other index
  // must be below size() and goes through Kept.
  if (hasLast_ && i == packed_.size()) return last_;
  return Kept(i);
}

MenuDataRec& MenuDataType::operator[](size_t i) {
  if (hasLast_ && i == packed_.size()) return last_;
  return Kept(i);
}

MenuDataRec MenuDataType::Get(size_t i) const {
  if (hasLast_ && i == packed_.size()) return last_;
  // A kept record carries writes made through operator[], so it is preferred to unpacking again.
  if (auto it = keptOf_.find(i); it != keptOf_.end()) return kept_[it->second];
  return Unpack(i);
}

MenuDataRec& MenuDataType::Kept(size_t i) const {
  // try_emplace proposes the next slot of kept_; only for a new index is the record unpacked into
  // it, and the deque's push_back leaves earlier records in place.
  auto [it, added] = keptOf_.try_emplace(i, kept_.size());
  if (added) kept_.push_back(Unpack(i));
  return kept_[it->second];
}

MenuDataRec& MenuDataType::emplace_back() {
  if (hasLast_) PackLast();
  // last_ is reset to a default record in place, so the reference from the previous append now
  // refers to the new entry.
  std::destroy_at(&last_);
  std::construct_at(&last_);
  hasLast_ = true;
  return last_;
}

MenuDataRec& MenuDataType::AppendNew(bool category) {
  MenuDataRec& e = emplace_back();
  e.IsCategory = category;
  const Text* defaults = kDefaults[category];
  // Field 0, the size, is skipped: it takes the latest unknown size, or an empty text when none
  // was set.
  for (size_t f = 1; f < kTextFieldCount; ++f) e.*kTextFields[f] = defaults[f];
  e.Size = unknownSizes_.empty() ? Text() : unknownSizes_.back().second;
  return e;
}

void MenuDataType::resize(size_t n) {
  if (n == 0) return clear();
  while (size() < n) emplace_back();
  if (size() == n) return;
  // Entry n - 1 becomes the last, a whole record again; the entries behind it go.
  MenuDataRec last = Get(n - 1);
  values_.shrink(packed_[n - 1].first);
  packed_.shrink(n - 1);
  // Entry n - 1 is no longer packed, so records kept for it and later entries are no longer looked
  // up; unknown-size runs starting at or after n go.
  std::erase_if(keptOf_, [n](const auto& k) { return k.first >= n - 1; });
  std::erase_if(unknownSizes_, [n](const auto& u) { return u.first >= n; });
  last_ = std::move(last);
  hasLast_ = true;
}

void MenuDataType::SetUnknownSize(Text unknown) {
  if (unknownSizes_.empty() || unknownSizes_.back().second != unknown)
    unknownSizes_.emplace_back(size(), unknown);
}

Text MenuDataType::UnknownSizeOf(size_t i) const {
  // The last run covers every index from its start on. Example: runs (0, A) and (10, B): index 12
  // gives B; index 5 finds (10, B) as the first run past it and takes A; an index before every run
  // gives an empty text.
  if (!unknownSizes_.empty() && unknownSizes_.back().first <= i) return unknownSizes_.back().second;
  auto after = std::upper_bound(unknownSizes_.begin(), unknownSizes_.end(), i,
                                [](size_t n, const auto& u) { return n < u.first; });
  return after == unknownSizes_.begin() ? Text() : std::prev(after)->second;
}

void MenuDataType::PackLast() {
  const MenuDataRec& e = last_;
  Packed p{static_cast<uint32_t>(values_.size()), e.IsCategory ? kCategory : 0};
  // packed_.size() is the index of the entry being packed, so its size is compared with the
  // unknown size in effect for that index.
  const Text unknownSize = UnknownSizeOf(packed_.size());
  const Text* defaults = kDefaults[e.IsCategory];
  // Field by field with each field's place known when compiled: this runs for every entry.
  [&]<size_t... F>(std::index_sequence<F...>) {
    auto pack = [&](size_t f, const Text& t) {
      // Example: a program whose only non-default text is its Description (field 3) gets bit 3 and
      // one value; every other field comes back from kDefaults on Unpack.
      if (Same(t, f == 0 ? unknownSize : defaults[f])) return;
      p.stored |= 1u << f;
      values_.push_back({t.data(), t.size()});
    };
    (pack(F, e.*kTextFields[F]), ...);
  }
  (std::make_index_sequence<kTextFieldCount>());
  if (e.Screenshots) {
    p.stored |= kScreenshots;
    values_.push_back({e.Screenshots->begin(), e.Screenshots->size()});
  }
  for (auto [icon, bit] :
       {std::pair{e.IconIndex, kIconIndex}, {e.ExpandedIconIndex, kExpandedIcon}}) {
    if (icon == 0) continue;
    p.stored |= bit;
    // The index travels in the size member; a negative index converts to unsigned and back
    // unchanged.
    values_.push_back({nullptr, static_cast<uint32_t>(icon)});
  }
  packed_.push_back(p);
}

MenuDataRec MenuDataType::Unpack(size_t i) const {
  const Packed& p = packed_[i];
  MenuDataRec e;
  e.IsCategory = (p.stored & kCategory) != 0;
  // Values are read in the order PackLast wrote them: set text bits in field order, then
  // screenshots, then the two icons.
  auto v = values_.begin() + p.first;
  for (size_t f = 0; f < kTextFieldCount; ++f) {
    if (p.stored & (1u << f)) {
      e.*kTextFields[f] = TextArena::Held({static_cast<const char*>(v->data), v->size});
      ++v;
    } else {
      e.*kTextFields[f] = kDefaults[e.IsCategory][f];
    }
  }
  // An unstored size equalled the entry's unknown size, not the empty kDefaults text filled in
  // above.
  if (!(p.stored & 1u)) e.Size = UnknownSizeOf(i);
  if (p.stored & kScreenshots) {
    e.Screenshots = TextArena::HeldList(static_cast<const Text*>(v->data), v->size);
    ++v;
  }
  if (p.stored & kIconIndex) e.IconIndex = static_cast<int32_t>((v++)->size);
  if (p.stored & kExpandedIcon) e.ExpandedIconIndex = static_cast<int32_t>((v++)->size);
  return e;
}

const MenuDataRec* Catalogue::Entry(int index) const {
  // For a packed entry the pointer is to its kept record, which stays in place; for the last entry
  // it is to last_, which the next append reuses.
  if (index < 0 || static_cast<size_t>(index) >= MenuData.size()) return nullptr;
  return &MenuData[static_cast<size_t>(index)];
}

}  // namespace qm::catalogue
