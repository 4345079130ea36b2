// qmtool's list, test and extract commands: one line per entry, failures on stderr naming the
// entry and the reason, the exit status.
#include "tools/qmtool/archive_commands.h"

#include <gtest/gtest.h>

#include "sample_folder.h"
#include "unit/engines/ace/ace_test_support.h"
#include "unit/engines/rar/rar_test_util.h"
#include "unit/engines/zip/zip_test_util.h"

namespace qm::tool {
namespace {

namespace fs = std::filesystem;
using engines::zip::test::TempFolder;
using engines::zip::test::TestEntry;
using engines::zip::test::WriteZip;

// Exit status plus the captured standard output and error, each split into lines.
struct ToolRun {
  int status = 0;
  std::vector<std::string> out, err;
};

// Splits at each newline; text after the last newline is not returned, and an empty string gives
// no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

// Both streams are captured before the command runs and read back after it, so everything the
// command prints lands in the result.
ToolRun Qmtool(const std::string& command, const std::vector<std::string>& args) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ToolRun run;
  run.status = RunArchiveCommand(command, args);
  run.out = Lines(::testing::internal::GetCapturedStdout());
  run.err = Lines(::testing::internal::GetCapturedStderr());
  return run;
}

TEST(QmtoolArchiveCommands, ListTestAndExtractGiveALinePerEntry) {
  TempFolder root;
  WriteZip(root.path() / "p.zip",
           {{.name = "bin/", .data = ""},
            {.name = "bin/a.dll", .data = std::string(1500000, 'a'), .deflate = true},
            {.name = "readme.txt", .data = "read me"}});
  ToolRun list = Qmtool("list", {root / "p.zip"});
  EXPECT_EQ(list.status, 0);
  ASSERT_EQ(list.out.size(), 3u);
  // A list line holds the size right-aligned in the first 12 columns, then, from column 32, a kind
  // mark (D folder, - file) and the name. Folders are shown without their trailing slash.
  EXPECT_EQ(list.out[0].substr(0, 12), "           0");
  EXPECT_EQ(list.out[0].substr(32), "D  bin");
  EXPECT_EQ(list.out[1].substr(0, 12), "     1500000");
  EXPECT_EQ(list.out[1].substr(32), "-  bin/a.dll");

  ToolRun test = Qmtool("test", {root / "p.zip"});
  EXPECT_EQ(test.status, 0);
  EXPECT_EQ(test.out, (std::vector<std::string>{"OK  bin", "OK  bin/a.dll", "OK  readme.txt"}));

  ToolRun extract = Qmtool("extract", {root / "p.zip", root / "out"});
  EXPECT_EQ(extract.status, 0);
  EXPECT_EQ(extract.out, (std::vector<std::string>{"extracted bin", "extracted bin/a.dll",
                                                   "extracted readme.txt"}));
  EXPECT_TRUE(extract.err.empty());
  // Two files: the bin folder entry adds a folder but no file.
  EXPECT_EQ(engines::zip::test::FilesUnder(root.path() / "out").size(), 2u);

  // A missing destination gives 2, apart from the 1 used for entry failures.
  EXPECT_EQ(Qmtool("extract", {root / "p.zip"}).status, 2);  // no destination
}

TEST(QmtoolArchiveCommands, AFailureNamesTheEntryAndTheReason) {
  TempFolder root;
  // Each case: an entry that must fail, options placed before the archive, and the expected start
  // of the stderr line.
  struct Case {
    TestEntry entry;
    std::vector<std::string> args;  // before the archive
    std::string line;               // the start of the line on stderr
  } cases[] = {
      {{.name = "../up.txt", .data = "x"}, {}, "../up.txt: unsafe name refused"},
      {{.name = std::string("evil\0name.txt", 13), .data = "x"},
       {},
       "evil\\x00name.txt: unsafe name refused"},
      {{.name = "crc.txt", .data = "y", .badCrc = true}, {}, "crc.txt: damaged data (CRC error)"},
      {{.name = "bz.bin", .data = "z", .method = 12}, {}, "bz.bin: unsupported method"},
      {{.name = "s.txt", .data = "secret", .password = "right"},
       {"--password", "wrong"},
       "s.txt: wrong password"},
      {{.name = "s.txt", .data = "secret", .password = "right"}, {}, "s.txt: password needed"},
  };
  // Numbers the archives so each case writes a new file.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string archive = root / ("p" + std::to_string(++n) + ".zip");
    // A good entry comes first, so each run must still report ok.txt and fail only on the second
    // entry.
    WriteZip(engines::PathFromUtf8(archive), {{.name = "ok.txt", .data = "ok"}, c.entry});
    std::vector<std::string> args = c.args;
    args.push_back(archive);
    // A test fails where an extraction fails, with the same line.
    ToolRun test = Qmtool("test", args);
    // Status 1: the archive was read but an entry failed.
    EXPECT_EQ(test.status, 1);
    EXPECT_EQ(test.out, std::vector<std::string>{"OK  ok.txt"});
    ASSERT_EQ(test.err.size(), 1u);
    EXPECT_EQ(test.err[0].substr(0, c.line.size()), c.line) << test.err[0];
    // Same options and archive, with a destination added for extraction.
    args.push_back(root / "out");
    ToolRun run = Qmtool("extract", args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, std::vector<std::string>{"extracted ok.txt"});
    ASSERT_EQ(run.err.size(), 1u);
    // Extraction must report the failure with exactly the line the test gave.
    EXPECT_EQ(run.err[0], test.err[0]);
  }
  engines::zip::test::WriteAll(root.path() / "text.txt", "just text");
  // A file in no known format is named on stderr with the qmtool prefix and gives status 1.
  ToolRun text = Qmtool("test", {root / "text.txt"});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.err, std::vector<std::string>{"qmtool: " + (root / "text.txt") +
                                               " is not an archive of a known format"});
}

// A Unix host's symbolic link in a ZIP package: its mode says so, its data are its target.
TestEntry ZipLink(const std::string& name, const std::string& target) {
  return {.name = name, .data = target, .madeBy = 0x031E, .attributes = 0120777u << 16};
}

TEST(QmtoolArchiveCommands, LinkEntriesAreMadeOrLeftOutAndOneThatLeadsOutIsRefused) {
  TempFolder root;
  WriteZip(root.path() / "p.zip", {{.name = "docs/", .data = ""},
                                   {.name = "docs/a.txt", .data = "a"},
                                   ZipLink("a.lnk", "docs/a.txt"),
                                   ZipLink("docs.lnk", "docs")});
  ToolRun list = Qmtool("list", {root / "p.zip"});
  EXPECT_EQ(list.status, 0);
  ASSERT_EQ(list.out.size(), 4u);
  // Link entries carry the mark L and the label "(symbolic link)".
  EXPECT_EQ(list.out[2].substr(32), "L  a.lnk (symbolic link)");

  ToolRun extract = Qmtool("extract", {root / "p.zip", root / "out"});
  EXPECT_EQ(extract.status, 0);
  EXPECT_TRUE(extract.err.empty());
  ASSERT_EQ(extract.out.size(), 4u);
  // A link, or a copy of its file; a link to a folder is made or left out, saying why.
  EXPECT_EQ(extract.out[2], "extracted a.lnk");
  // Whether a.lnk became a link or a copy, reading it must give the target file's data.
  EXPECT_EQ(engines::zip::test::ReadAll(root.path() / "out" / "a.lnk"), "a");
  const std::string leftOut = "left out docs.lnk -> docs: ";
  // The folder link may go either way, but when it is left out the line must name the link, its
  // target and a reason.
  if (extract.out[3] != "extracted docs.lnk") {
    EXPECT_EQ(extract.out[3].substr(0, leftOut.size()), leftOut) << extract.out[3];
  }

  // A link whose target climbs above the destination folder.
  WriteZip(root.path() / "up.zip", {{.name = "ok.txt", .data = "ok"}, ZipLink("up", "../x")});
  for (const char* command : {"test", "extract"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {root / "up.zip"};
    if (std::string(command) == "extract") args.push_back(root / "out2");
    ToolRun run = Qmtool(command, args);
    // Both commands refuse the link with status 1 and one stderr line naming its target.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::vector<std::string>{
                           "up: unsafe name refused (link to ../x: leads out of the folder)"});
  }
  // symlink_status does not follow links, so even a dangling link left at out2/up would be caught.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root.path() / "out2/up")));
}

TEST(QmtoolArchiveCommands, SamplesOfEveryKindWithTheirPasswords) {
  QM_REQUIRE_SAMPLES();
  const std::string rar = engines::rar::testing::SamplePath("rar5_encrypted.rar");
  ToolRun list = Qmtool("list", {rar});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out.size(), 4u);
  // The '*' after the kind mark shows an encrypted entry.
  EXPECT_EQ(list.out[1].substr(32), "-* b.txt");
  ToolRun test = Qmtool("test", {"--password", "password", rar});
  EXPECT_EQ(test.status, 1);  // d.txt has another password
  EXPECT_EQ(test.out, (std::vector<std::string>{"OK  a.txt", "OK  b.txt", "OK  c.txt"}));
  ASSERT_EQ(test.err.size(), 1u);
  // Only the first 22 characters are compared, so detail after the reason may vary.
  EXPECT_EQ(test.err[0].substr(0, 22), "d.txt: wrong password ");

  EXPECT_EQ(Qmtool("list", {engines::ace::testing::Sample("v1/multivolume.ace")}).out.size(),
            78u);  // the folder and 77 files
  const std::string ace = engines::ace::testing::Sample("v2/passwd2.ace");
  ToolRun none = Qmtool("test", {ace});
  EXPECT_EQ(none.status, 1);
  ASSERT_EQ(none.err.size(), 1u);
  // With no password given, the ACE entry asks for one; 4321 is refused and 1234 opens it.
  EXPECT_EQ(none.err[0].substr(0, 27), "passwd2.m4: password needed");
  ToolRun wrong = Qmtool("test", {"--password", "4321", ace});
  EXPECT_EQ(wrong.err, std::vector<std::string>{"passwd2.m4: wrong password"});
  ToolRun right = Qmtool("test", {"--password", "1234", ace});
  EXPECT_EQ(right.status, 0);
  EXPECT_EQ(right.out, std::vector<std::string>{"OK  passwd2.m4"});
}

}  // namespace
}  // namespace qm::tool
