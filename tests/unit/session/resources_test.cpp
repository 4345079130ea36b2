/*
 * Checks that Resources::Start fills the session's temp and start folders from the fake platform
 * and opens the catalogue's resource archive. A missing archive is dropped, and on a CD drive the
 * archive is copied to a temp file.
 */
#include "session/resources.h"

#include <gtest/gtest.h>

#include "unit/platform/fake_platform.h"

namespace qm::session {
namespace {

struct ResourcesTest : ::testing::Test {
  ResourcesTest() {
    os.tempDir = "C:\\Temp";
    os.currentDir = "E:\\";
    os.files["E:\\res.zip"] = "PK";
  }
  catalogue::Catalogue cat;
  Session session;
  testing::FakePlatform os;
};

TEST_F(ResourcesTest, StartSetsTheFoldersAndFindsTheResourceArchive) {
  cat.settings.ResourceFile = "res.zip";
  cat.settings.ResourcePassword = "pw";
  Resources r(cat, session, os.services());
  r.Start();
  EXPECT_EQ(session.TempDir, "C:\\Temp\\");
  EXPECT_EQ(session.StartDir, "E:\\");
  // The relative ResourceFile is resolved against the start folder.
  EXPECT_EQ(cat.settings.ResourceFile, "E:\\res.zip");
  EXPECT_EQ(r.Zip().ZipFileName, "E:\\res.zip");
  EXPECT_EQ(r.Zip().Password, "pw");
  EXPECT_TRUE(session.TempFileList.empty());
}

TEST_F(ResourcesTest, AMissingResourceArchiveIsDroppedAndALongTempPathReplaced) {
  cat.settings.ResourceFile = "gone.zip";
  // A temp path of 302 characters is expected to be replaced by "c:\temp\".
  os.tempDir = "C:\\" + std::string(300, 'x');
  Resources r(cat, session, os.services());
  r.Start();
  EXPECT_EQ(cat.settings.ResourceFile, "");
  EXPECT_EQ(r.Zip().ZipFileName, "");
  EXPECT_EQ(session.TempDir, "c:\\temp\\");
}

TEST_F(ResourcesTest, OnACdTheArchiveIsCopiedAndTheCopyRemovedAtTheEnd) {
  cat.settings.ResourceFile = "res.zip";
  os.driveKinds["E:\\"] = platform::DriveType::CdRom;
  {
    // The inner scope ends Resources before the last checks, which expect the temp copy removed
    // and the archive on the disc kept.
    Resources r(cat, session, os.services());
    r.Start();
    EXPECT_EQ(cat.settings.ResourceFile, "C:\\Temp\\tmp1.TMP");
    EXPECT_EQ(os.files["C:\\Temp\\tmp1.TMP"], "PK");
    EXPECT_EQ(session.TempFileList, std::vector<std::string>{"C:\\Temp\\tmp1.TMP"});
  }
  EXPECT_EQ(os.files.count("C:\\Temp\\tmp1.TMP"), 0u);
  EXPECT_EQ(os.files.count("E:\\res.zip"), 1u);
}

}  // namespace
}  // namespace qm::session
