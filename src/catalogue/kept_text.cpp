#include "catalogue/kept_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace qm::catalogue {

namespace {

// Blocks of this size serve the small requests; a request of more than a quarter of it gets a
// block of its own, so the room left in the current block is not thrown away for it.
constexpr size_t kBlockSize = 64 * 1024;

std::string Joined(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a).append(b);
  return s;
}

}  // namespace

std::string operator+(const Text& a, const Text& b) {
  return Joined(a, b);
}
std::string operator+(const Text& a, std::string_view b) {
  return Joined(a, b);
}
std::string operator+(const Text& a, const char* b) {
  return Joined(a, b);
}
std::string operator+(std::string a, const Text& b) {
  return a.append(b);
}
std::string operator+(const char* a, const Text& b) {
  return Joined(a, b);
}

bool TextList::operator==(const TextList& other) const {
  return std::equal(begin(), end(), other.begin(), other.end(),
                    [](const Text& a, const Text& b) { return a == b; });
}

void* TextArena::AllocateAligned(size_t bytes, size_t align) {
  const size_t pad = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
  if (next_ && pad + bytes <= left_) {
    void* p = next_ + pad;
    next_ += pad + bytes;
    left_ -= pad + bytes;
    return p;
  }
  // Fresh blocks come from new[], aligned for any object.
  if (bytes > kBlockSize / 4) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    return blocks_.back().get();
  }
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
  next_ = blocks_.back().get() + bytes;
  left_ = kBlockSize - bytes;
  return blocks_.back().get();
}

char* TextArena::Allocate(size_t bytes) {
  return static_cast<char*>(AllocateAligned(bytes, 1));
}

Text TextArena::Keep(std::string_view text) {
  if (text.empty()) return Text();
  char* p = Allocate(text.size());
  std::memcpy(p, text.data(), text.size());
  return Text(std::string_view(p, text.size()));
}

std::string_view TextArena::Adopt(std::string text) {
  adopted_.push_back(std::make_unique<std::string>(std::move(text)));
  return *adopted_.back();
}

TextList TextArena::KeepList(std::span<const Text> items) {
  if (items.empty()) return TextList();
  void* p = AllocateAligned(items.size() * sizeof(Text), alignof(Text));
  auto* kept = static_cast<Text*>(p);
  std::uninitialized_copy(items.begin(), items.end(), kept);
  return TextList(kept, items.size());
}

void TextArena::Absorb(TextArena&& other) {
  if (&other == this) return;
  for (auto& b : other.blocks_) blocks_.push_back(std::move(b));
  for (auto& s : other.adopted_) adopted_.push_back(std::move(s));
  other.blocks_.clear();
  other.adopted_.clear();
  other.next_ = nullptr;
  other.left_ = 0;
}

}  // namespace qm::catalogue
