// The text of a loaded catalogue: values are views of bytes that the catalogue keeps for as long
// as it lives (the file's own bytes where a value is taken as written, copies where it had to
// change), so loading makes no string of its own for each value.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::catalogue {

class TextArena;

// A value of the catalogue: a view of bytes kept by its catalogue's arena, or of a literal of
// the program. It reads like a std::string_view and turns into a std::string where one is
// needed. It cannot be made from a view of passing text (which would leave it dangling): new
// text goes through TextArena::Keep.
class Text : public std::string_view {
 public:
  constexpr Text() = default;
  // A literal of the program, which lives as long as the program.
  template <size_t N>
  consteval Text(const char (&literal)[N]) : std::string_view(literal, N - 1) {}

  operator std::string() const { return std::string(data(), size()); }

 private:
  friend class TextArena;
  explicit constexpr Text(std::string_view kept) : std::string_view(kept) {}
};

// Joining texts gives a new std::string.
std::string operator+(const Text& a, const Text& b);
std::string operator+(const Text& a, std::string_view b);
std::string operator+(const Text& a, const char* b);
std::string operator+(std::string a, const Text& b);
std::string operator+(const char* a, const Text& b);

// A list of texts kept by the same arena.
class TextList {
 public:
  TextList() = default;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Text& operator[](size_t i) const { return items_[i]; }
  const Text& front() const { return items_[0]; }
  const Text& back() const { return items_[size_ - 1]; }
  const Text* begin() const { return items_; }
  const Text* end() const { return items_ + size_; }
  bool operator==(const TextList& other) const;

 private:
  friend class TextArena;
  TextList(const Text* items, size_t size) : items_(items), size_(size) {}
  const Text* items_ = nullptr;
  size_t size_ = 0;
};

// Storage that only grows: bytes handed out stay where they are until the arena is destroyed,
// also when the arena itself is moved or absorbed by another.
class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&&) noexcept = default;
  TextArena& operator=(TextArena&&) noexcept = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // Room for `bytes` bytes, to be written by the caller.
  char* Allocate(size_t bytes);
  // A copy of `text`.
  Text Keep(std::string_view text);
  // The text of bytes this arena already keeps (a view into what Allocate, Keep or Adopt gave,
  // or into a program literal).
  static Text Held(std::string_view kept) { return Text(kept); }
  // Takes over a string's bytes without copying them; the view shows them where they now live.
  std::string_view Adopt(std::string text);
  // A list of the texts, which must be kept by this arena too.
  TextList KeepList(std::span<const Text> items);
  // The list of items this arena already keeps.
  static TextList HeldList(const Text* items, size_t size) { return TextList(items, size); }
  // Takes over everything `other` keeps; `other` is left empty and usable.
  void Absorb(TextArena&& other);

 private:
  void* AllocateAligned(size_t bytes, size_t align);

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::unique_ptr<std::string>> adopted_;
  char* next_ = nullptr;  // free room of the current block
  size_t left_ = 0;
};

}  // namespace qm::catalogue
