#include "engines/readers.h"

#include "engines/ace/ace_reader.h"
#include "engines/rar/rar_reader.h"
#include "engines/zip/zip_reader.h"

namespace qm::engines {

PackageReader* PackageReaders::For(PackageKind kind) const {
  switch (kind) {
    case PackageKind::kZip:
      return zip.get();
    case PackageKind::kRar:
      return rar.get();
    case PackageKind::kAce:
      return ace.get();
  }
  return nullptr;
}

PackageReaders BuiltinReaders() {
  PackageReaders readers;
  readers.zip = MakeZipReader();
  readers.rar = MakeRarReader();
  readers.ace = MakeAceReader(ace::MakeBuiltinAceLibrary());
  return readers;
}

std::optional<PackageKind> RecognisePackage(const std::string& path) {
  if (IsZipPackage(path)) return PackageKind::kZip;
  if (IsRarPackage(path)) return PackageKind::kRar;
  if (IsAcePackage(path)) return PackageKind::kAce;
  return std::nullopt;
}

}  // namespace qm::engines
