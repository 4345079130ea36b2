// The names of package kinds and failure kinds, for tools and logs.
#include "engines/package.h"

namespace qm::engines {

// Each known kind maps to a fixed string literal, so callers may keep the pointer. A value outside
// the listed cases, such as one cast from a number, gives "?".
const char* PackageKindName(PackageKind kind) {
  switch (kind) {
    case PackageKind::kZip:
      return "ZIP";
    case PackageKind::kRar:
      return "RAR";
    case PackageKind::kAce:
      return "ACE";
  }
  return "?";
}

// Every listed Failure value maps to a string literal that lives as long as the program. Any other
// value, for example one cast from an integer, falls through to "?".
const char* FailureName(Failure failure) {
  switch (failure) {
    case Failure::kNone:
      return "no failure";
    case Failure::kCannotOpen:
      return "cannot open or read";
    case Failure::kNotAnArchive:
      return "not an archive of its kind";
    case Failure::kDamaged:
      return "damaged data";
    case Failure::kPasswordNeeded:
      return "password needed";
    case Failure::kWrongPassword:
      return "wrong password";
    case Failure::kMissingVolume:
      return "missing volume";
    case Failure::kUnsupported:
      return "unsupported method";
    case Failure::kUnsafeName:
      return "unsafe name refused";
    case Failure::kWrite:
      return "write error";
    case Failure::kNoMemory:
      return "not enough memory";
    case Failure::kCancelled:
      return "cancelled";
  }
  return "?";
}

}  // namespace qm::engines
