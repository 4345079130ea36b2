// What the package readers of every kind share: how a failure is put into a Result, the
// destination folder, the questions asked when the caller gave none, entry names with "/".
#pragma once

#include <string>

#include "engines/package.h"

namespace qm::engines {

Result Failed(Failure failure, std::string entry = {}, std::string reason = {},
              WriteFailure write = WriteFailure::kNone);

// Makes the destination folder when it is missing; a kWrite result (kFolder) when it cannot.
Result MakeDestination(const std::string& destination);

// The questions of a request: the caller's, or ones that ask nobody.
PackageQuestions& QuestionsOf(const OpenRequest& request);

// "\" between folders becomes "/".
std::string WithSlashes(std::string name);

}  // namespace qm::engines
