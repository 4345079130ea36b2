// Header reader of the RAR 5 archive format.
#pragma once

#include <vector>

#include "engines/rar/crypto.h"
#include "engines/rar/entry.h"

namespace qm::engines::rar {

class Rar5Container : public Container {
 public:
  int ReadVolumeStart(VolumeFile& f) override;
  int NextEntry(VolumeFile& f, EntryInfo* e, bool* moreVolumes) override;

 private:
  struct Block {
    uint64_t type = 0;
    uint64_t flags = 0;
    uint64_t extraSize = 0;
    uint64_t dataSize = 0;
    uint64_t dataStart = 0;
    std::vector<uint8_t> bytes;  // from the type field to the end of the header
    size_t bodyStart = 0;        // first type-specific byte
  };
  // kOk, kEndArchive for a clean end of the file, or an error.
  int ReadBlock(VolumeFile& f, Block* b);
  int HeaderKey();
  bool ParseFile(const Block& b, EntryInfo* e);
  bool ParseMain(const Block& b);

  bool haveHeaderCrypt_ = false;
  uint8_t headerSalt_[16] = {};
  unsigned headerLg2_ = 0;
  bool headerHasCheck_ = false;
  uint8_t headerCheck_[12] = {};
  bool haveHeaderKey_ = false;
  uint8_t headerKey_[32] = {};
};

}  // namespace qm::engines::rar
