// Writes seed archives for fuzz_rar into the folder given, made with the tests' RAR 5 writer:
// entries with the records and flags the header parser reads (times in both formats, no
// checksum, an unknown size, links, a hash, encryption, a compressed method), so mutations of
// those fields start from valid headers.
#include <cstdio>
#include <string>

#include "unit/engines/rar/rar_test_util.h"

using qm::engines::rar::testing::Rar5Writer;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  using Item = Rar5Writer::Item;

  Item timed{"timed.txt", "a file with a time"};
  timed.fileTime = 132223104000000000ull;  // 2020-01-01
  Item noCrc{"nocrc.txt", "no checksum"};
  noCrc.noCrc = true;
  Item unknown{"unknown.txt", "size unknown"};
  unknown.unknownSize = true;
  unknown.declaredSize = 0;
  Item link{"dir/link", ""};
  link.symlinkTarget = "../timed.txt";
  Item hard{"hard.txt", ""};
  hard.symlinkTarget = "timed.txt";
  hard.hardLink = true;
  Item packed{"packed.bin", std::string(32, '\0')};
  packed.compression = (1u << 7) | (2u << 10);  // method 1, 512 KB dictionary
  Rar5Writer::Write(dir / "entries.rar",
                    {{"dir", "", true}, timed, noCrc, unknown, link, hard, packed});
  Rar5Writer::Write(dir / "badcrc.rar", {{"bad.txt", "checksum", false, true}});

  // Extra records the writer has no field for: a Unix time with nanoseconds, a BLAKE2 hash,
  // encryption (its data are not really encrypted).
  auto record = [](const std::string& body) { return Rar5Writer::VInt(body.size()) + body; };
  Item unixTime{"unix.txt", "xyz"};
  unixTime.extraRecords = record(Rar5Writer::VInt(3) + Rar5Writer::VInt(1 | 2 | 0x10) +
                                 std::string("\x00\x2f\x0c\x5e", 4) +  // January 2020
                                 std::string("\xff\xc9\x9a\x3b", 4));  // 999,999,999 ns
  Item hashed{"hashed.txt", "xyz"};
  hashed.noCrc = true;
  hashed.extraRecords = record(Rar5Writer::VInt(2) + Rar5Writer::VInt(0) + std::string(32, 'h'));
  Item encrypted{"encrypted.txt", std::string(16, 'e')};
  encrypted.extraRecords = record(Rar5Writer::VInt(1) + Rar5Writer::VInt(0) + Rar5Writer::VInt(1) +
                                  std::string(1, '\x0f') + std::string(16, 's') +
                                  std::string(16, 'i') + std::string(12, 'c'));
  Rar5Writer::Write(dir / "records.rar", {unixTime, hashed, encrypted});
  return 0;
}
