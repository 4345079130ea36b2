// Writes seed archives for fuzz_zip_archive into the folder given: the layouts the reader
// handles (stored, deflate, folders, ZIP64, encryption, data descriptors, time and name
// extra fields) and the hostile ones it refuses (shared data, misplaced local headers, sizes
// the data cannot hold), so mutations start next to every check.
#include <cstdio>
#include <string>

#include "unit/engines/zip/zip_test_util.h"

using qm::engines::zip::test::TestEntry;
using qm::engines::zip::test::WriteZip;

namespace {

std::string Le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

// NTFS times (mtime, atime, ctime), Unix time and a UTF-8 name, as extra fields.
std::string TimeExtras(uint64_t ntfs, uint32_t unix) {
  std::string x = Le(0x000a, 2) + Le(32, 2) + Le(0, 4) + Le(1, 2) + Le(24, 2);
  for (int i = 0; i < 3; ++i) x += Le(ntfs, 8);
  x += Le(0x5455, 2) + Le(5, 2) + "\x01" + Le(unix, 4);
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::string text = "The quick brown fox jumps over the lazy dog.\n";
  std::string big;
  for (int i = 0; i < 200; ++i) big += text;
  const uint64_t k2020 = 132223104000000000ull;

  WriteZip(dir / "plain.zip", {{.name = "dir/", .data = ""},
                               {.name = "dir/stored.txt", .data = text},
                               {.name = "dir/deflated.txt", .data = big, .deflate = true}});
  WriteZip(dir / "zip64.zip",
           {{.name = "a.txt", .data = text}, {.name = "b.txt", .data = big, .deflate = true}},
           true);
  WriteZip(dir / "crypt.zip",
           {{.name = "s.txt", .data = text, .password = "secret"},
            {.name = "d.txt", .data = big, .deflate = true, .password = "secret"}});
  WriteZip(dir / "descriptor.zip", {{.name = "dd.txt", .data = big, .deflate = true, .flags = 8}});
  WriteZip(
      dir / "extras.zip",
      {{.name = "t.txt", .data = text, .madeBy = 0x031E, .extra = TimeExtras(k2020, 1577836800)},
       {.name = "utf8.txt",
        .data = "u",
        .extra = Le(0x7075, 2) + Le(5 + 6, 2) + "\x01" +
                 Le(crc32(0, reinterpret_cast<const Bytef*>("utf8.txt"), 8), 4) + "\xc3\xa9.txt"}});
  // An AES field (AE-2, AES-256, deflate) on an encrypted entry.
  WriteZip(dir / "aes.zip", {{.name = "aes.bin",
                              .data = std::string(64, 'a'),
                              .flags = 1,
                              .method = 99,
                              .extra = Le(0x9901, 2) + Le(7, 2) + Le(2, 2) + "AE\x03" + Le(8, 2)}});
  std::vector<TestEntry> shared{{.name = "one.txt", .data = big, .deflate = true}};
  shared.push_back({.name = "two.txt", .data = "", .sameAs = 0});
  WriteZip(dir / "shared.zip", shared);
  WriteZip(dir / "shifted.zip",
           {{.name = "a.txt", .data = text}, {.name = "b.txt", .data = text, .offsetShift = 3}});
  TestEntry tooBig{.name = "big.bin", .data = "", .method = 0};
  tooBig.raw = "0123456789";
  tooBig.rawSize = 1 << 20;
  WriteZip(dir / "toobig.zip", {tooBig});
  return 0;
}
