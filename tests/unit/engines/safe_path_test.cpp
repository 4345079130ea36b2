/*
 * Checks the path guard used before extraction. SanitizeEntryName must either return an archive
 * entry name as a forward-slash relative path or refuse it and give a reason. ResolveUnder must
 * join a clean name to a destination folder, but refuse any path that runs through a directory
 * link inside that folder.
 */
#include "engines/common/safe_path.h"

#include <gtest/gtest.h>

#include "unit/engines/folder_link.h"

namespace qm::engines {
namespace {

// Accepted names come back with backslashes turned into slashes, and with "." parts, doubled
// slashes and a trailing slash dropped. Names that only begin with a device word, or have a
// non-digit after COM or LPT, pass unchanged.
TEST(SanitizeEntryName, AcceptsPlainNamesAndNormalisesSeparators) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a.txt", "a.txt"},
      {"dir/sub/file.bin", "dir/sub/file.bin"},
      {"dir\\sub\\file.bin", "dir/sub/file.bin"},
      {"./dir//x", "dir/x"},
      {"dir/", "dir"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"com10", "com10"},
      {"COM\xc2\xb4.txt", "COM\xc2\xb4.txt"},  // an acute accent is no digit
      {"LPT\xc2\xb9x", "LPT\xc2\xb9x"},
      {"..foo", "..foo"},
  };
  for (const auto& c : cases) {
    auto r = SanitizeEntryName(c.in);
    ASSERT_TRUE(r.has_value()) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
  }
}

// Every refusal must also fill the reason string, which is why `why` is checked after each call.
TEST(SanitizeEntryName, RefusesNamesThatLeaveTheDestination) {
  const char* bad[] = {"", "/etc/passwd", "\\windows\\x", "\\\\server\\share\\x", "C:\\x.txt",
                       "c:x.txt", "../x", "a/../../x", "a\\..\\x", "CON", "nul.txt", "dir/Com1.log",
                       "LPT9",
                       // Windows takes superscript one to three for the same devices.
                       "COM\xc2\xb9.txt", "dir/lpt\xc2\xb2", "Com\xc2\xb3.log", "a:stream", "x/ ..",
                       "...", "a\x01z", ".", "./"};
  for (const char* name : bad) {
    std::string why;
    EXPECT_FALSE(SanitizeEntryName(name, &why).has_value()) << name;
    EXPECT_FALSE(why.empty()) << name;
  }
}

TEST(ResolveUnder, RefusesWritingThroughALinkInsideTheDestination) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / "qm_safe_path_test";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root / "dest");
  fs::create_directories(root / "outside");
  auto ok = ResolveUnder(root / "dest", "sub/file.txt");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, root / "dest" / "sub" / "file.txt");
  // The plain case above is checked first, so the test still shows something if it has to skip
  // here.
  if (!testing::MakeFolderLink(root / "outside", root / "dest" / "link")) {
    fs::remove_all(root, ec);
    GTEST_SKIP() << "no directory link can be made here, so the refusal to write through one "
                    "is not checked";
  }
  std::string why;
  // The test refuses both a path through the link and the link itself as the last part.
  EXPECT_FALSE(ResolveUnder(root / "dest", "link/file.txt", &why).has_value());
  EXPECT_FALSE(ResolveUnder(root / "dest", "link", &why).has_value());
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace qm::engines
