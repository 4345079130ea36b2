/*
 * Small helpers shared by the readers: building a failure Result, creating the destination folder,
 * picking the caller's questions or a default, and turning '\' into '/'.
 */
#include "engines/common/package_support.h"

#include <filesystem>

#include "engines/common/safe_path.h"

namespace qm::engines {

Result Failed(Failure failure, std::string entry, std::string reason, WriteFailure write) {
  Result r;
  r.failure = failure;
  r.entry = std::move(entry);
  r.reason = std::move(reason);
  r.write = write;
  return r;
}

Result MakeDestination(const std::string& destination) {
  std::error_code ec;
  // An empty destination means the current folder. Errors from create_directories are ignored;
  // only whether a folder exists afterwards decides the result.
  const std::filesystem::path folder = PathFromUtf8(destination.empty() ? "." : destination);
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    return Failed(Failure::kWrite, {}, "cannot create the folder " + destination,
                  WriteFailure::kFolder);
  }
  return {};
}

PackageQuestions& QuestionsOf(const OpenRequest& request) {
  // One static default object is shared by every request that has no questions.
  static PackageQuestions nobody;
  return request.questions ? *request.questions : nobody;
}

std::string WithSlashes(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

}  // namespace qm::engines
