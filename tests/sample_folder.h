// The sample archives made by the real archivers (../shared/testdata, see its README), which
// the tests that compare against independent checksums read. One check decides whether those
// tests can run, in the unit, GUI and extra runners alike: without the folder they are skipped
// with the reason, and when the CI variable is set they fail instead, so a build server never
// passes without having run them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qm::test {

// The sample folder as UTF-8: the environment variable QM_TESTDATA_DIR when it is set (a path
// the runner itself can open, so under Wine a Windows path), else the build's folder.
inline std::string SampleFolderUtf8() {
  if (const char* env = std::getenv("QM_TESTDATA_DIR"); env && *env) return env;
  return QM_TESTDATA_DIR;
}

inline std::filesystem::path PathOfUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::filesystem::path SampleFolder() {
  return PathOfUtf8(SampleFolderUtf8());
}

// A file of the sample folder by its relative name with "/" separators ("rar/x.rar").
inline std::filesystem::path SamplePath(const std::string& relative) {
  return SampleFolder() / PathOfUtf8(relative);
}

inline bool SamplesPresent() {
  std::error_code ec;
  return std::filesystem::is_directory(SampleFolder(), ec);
}

// True on a build server: CI is set to anything but "", "0" or "false".
inline bool RunningInCi() {
  const char* ci = std::getenv("CI");
  if (!ci) return false;
  const std::string value = ci;
  return !value.empty() && value != "0" && value != "false" && value != "FALSE" && value != "False";
}

}  // namespace qm::test

// The first statement of a test that needs the sample folder: without it the test is skipped
// (or fails under CI) and nothing after this line runs.
#define QM_REQUIRE_SAMPLES()                                                                   \
  do {                                                                                         \
    if (!::qm::test::SamplesPresent()) {                                                       \
      if (::qm::test::RunningInCi()) {                                                         \
        GTEST_FAIL() << "the sample folder " << ::qm::test::SampleFolderUtf8()                 \
                     << " is missing; with CI set, a test that compares against the samples "  \
                        "fails instead of being skipped";                                      \
      }                                                                                        \
      GTEST_SKIP() << "the sample folder " << ::qm::test::SampleFolderUtf8() << " is missing"; \
    }                                                                                          \
  } while (0)
