// The main of every test runner: runs the tests and ends with each skipped test and the reason
// it gave. Under Wine one runner is one ctest entry, so without this list a skipped test would
// pass unseen there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

class SkipReport : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const ::testing::TestResult& result = *info.result();
    if (!result.Skipped()) return;
    std::string reason;
    for (int i = 0; i < result.total_part_count(); ++i) {
      const ::testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.skipped()) reason = part.message();
    }
    // One line each: without the trace of the scope the skip came from.
    reason = reason.substr(0, reason.find("\nGoogle Test trace:"));
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    skipped_.emplace_back(std::string(info.test_suite_name()) + "." + info.name(), reason);
  }

  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    if (skipped_.empty()) return;
    std::printf("Skipped tests and why (%zu):\n", skipped_.size());
    for (const auto& [name, reason] : skipped_)
      std::printf("  %s: %s\n", name.c_str(),
                  reason.empty() ? "(no reason given)" : reason.c_str());
    std::fflush(stdout);
  }

 private:
  std::vector<std::pair<std::string, std::string>> skipped_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new SkipReport);
  return RUN_ALL_TESTS();
}
