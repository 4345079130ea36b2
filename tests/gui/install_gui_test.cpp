// Installations driven under Wine: the install command, the destination window, extraction
// and finishing, on discs the tests write.

#include "install_fixture.h"
#include "win32/control_ids.h"

namespace qm::gui {
namespace {

using namespace qm::win32;

TEST_F(InstallTest, AZipPackageIsInstalledFileByFile) {
  const std::string big(200000, 'z');
  // The "bin/" entry has no data and makes a folder, not a file.
  WriteFile("Data\\chess.qm", MakeZip({{"bin/", ""},
                                       {"bin/chess.exe", "MZ chess"},
                                       {"bin/data.bin", big},
                                       {"readme.txt", "hello"}}));
  ASSERT_TRUE(
      Open("<PROGRAM>\r\n<NAME>Chess</NAME>\r\n<PGMNAME>chess.qm</PGMNAME>\r\n"
           "<SIZE>2048</SIZE>\r\n<INSTALLPATH>C:\\Chess</INSTALLPATH>\r\n</PROGRAM>\r\n",
           1));
  PressInstall(L"Chess");
  HWND dest = WaitShown(L"TfrmInstall");
  ASSERT_TRUE(dest);
  EXPECT_EQ(Text(dest), L"Setup - Chess");
  EXPECT_EQ(Field(dest, IDC_BANNER_HEADLINE1), L"Select destination directory");
  EXPECT_EQ(Field(dest, IDC_BANNER_HEADLINE2), L"Where should Chess be installed?");
  EXPECT_EQ(Field(dest, IDC_INST_PATH), L"C:\\Chess");
  // The catalogue's SIZE of 2048 is shown as 2 MB; the field may fill in after the window appears,
  // hence the wait.
  EXPECT_TRUE(WaitUntil([&] { return Field(dest, IDC_INST_REQ) == L"2 MB"; }, 5000));
  EXPECT_FALSE(Visible(main_));

  Finish(dest, target_);
  EXPECT_EQ(AnswerBox(), L"Done extracting Chess !");
  // The main window is hidden while the destination window is open and returns once the completion
  // box is answered.
  EXPECT_TRUE(WaitUntil([&] { return Visible(main_); }, 10000));
  auto files = FilesUnder(target_);
  // Three, because the directory entry is no regular file; by sort order files[1] is bin\data.bin.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].first, L"bin\\chess.exe");
  EXPECT_EQ(files[0].second, "MZ chess");
  EXPECT_EQ(files[1].second, big);
  EXPECT_EQ(files[2].first, L"readme.txt");
}

}  // namespace
}  // namespace qm::gui
