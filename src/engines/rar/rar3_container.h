// Header reader of the RAR 1.5 - 4.x archive format (blocks with 16-bit header checksums).
#pragma once

#include <map>
#include <string>

#include "engines/rar/crypto.h"
#include "engines/rar/entry.h"

namespace qm::engines::rar {

class Rar3Container : public Container {
 public:
  int ReadVolumeStart(VolumeFile& f) override;
  int NextEntry(VolumeFile& f, EntryInfo* e, bool* moreVolumes) override;

 private:
  int HeaderKeys(const uint8_t salt[8], const Rar3Keys** out);
  std::map<std::string, Rar3Keys> keys_;
};

// Decodes the compact Unicode form of a file name stored after the ANSI name.
std::string DecodeRar3UnicodeName(const uint8_t* ansi, size_t ansiSize, const uint8_t* enc,
                                  size_t encSize);

}  // namespace qm::engines::rar
