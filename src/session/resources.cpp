#include "session/resources.h"

#include "catalogue/startup.h"
#include "engines/zip/resource_temp.h"

namespace qm::session {

namespace {

// The system reports the temporary folder in a buffer of this many characters.
constexpr size_t kTempPathLimit = 255;

// The fixed name of the resource archive's copy: the system's temporary-name pattern with
// the prefix "tmp" and the number 1.
constexpr const char* kResourceCopyName = "tmp1.TMP";

}  // namespace

Resources::Resources(catalogue::Catalogue& catalogue, Session& session, platform::Services os)
    : catalogue_(catalogue), session_(session), os_(os) {
  zip_.PumpMessages = [pump = os_.pump] { pump->ProcessMessages(); };
  zip_.ShowError = [this](const std::string& text) {
    os_.dialogs->ShowError(catalogue::ApplicationTitle(catalogue_), text);
  };
}

Resources::~Resources() {
  for (const std::string& f : session_.TempFileList) os_.files->Delete(f);
}

void Resources::Start() {
  std::string temp = os_.system->TempDirectory();
  if (temp.size() >= kTempPathLimit) temp.clear();
  session_.TempDir = catalogue::CompleteTempDir(temp);

  // The probe runs unattended: a failure shows nothing and only marks ZIP support unavailable.
  zip_.Unattended = true;
  session_.ZipAvailable = zip_.Load();
  zip_.Unattended = false;
  session_.StartDir = os_.files->CurrentDir();
  PointAtResourceArchive();
}

void Resources::PointAtResourceArchive() {
  catalogue::CatalogueSettings& s = catalogue_.settings;
  if (!s.ResourceFile.empty()) {
    s.ResourceFile = catalogue::ResourcePath(s.ResourceFile, session_.StartDir);
    const std::string& start = session_.StartDir;
    if (!os_.files->FileExists(s.ResourceFile)) {
      s.ResourceFile.clear();
    } else if (start.size() >= 2 &&
               os_.files->DriveKind(start.substr(0, 2) + "\\") == platform::DriveType::CdRom) {
      // Reading from a CD is slow: work on a copy with a fixed name in the temporary folder.
      std::string copy = session_.TempDir + kResourceCopyName;
      if (os_.files->Copy(s.ResourceFile, copy, true) && os_.files->FileExists(copy)) {
        s.ResourceFile = copy;
        session_.TempFileList.push_back(copy);
      }
    }
  }
  zip_.ZipFileName = s.ResourceFile;
  zip_.Password = s.ResourcePassword;
}

bool Resources::UnpackFromResToTemp(const std::string& name) {
  const catalogue::CatalogueSettings& s = catalogue_.settings;
  return engines::zip::UnpackFromResToTemp(zip_, s.ResourceFile, s.ResourcePassword,
                                           session_.TempDir, session_.TempFileList, name);
}

std::string Resources::ExtractMember(const std::string& member) {
  const catalogue::CatalogueSettings& s = catalogue_.settings;
  zip_.ZipFileName = s.ResourceFile;
  zip_.Password = s.ResourcePassword;
  zip_.FSpecArgs = {member};
  zip_.ExtrBaseDir = session_.TempDir;
  zip_.ExtrOptions = engines::zip::ExtractOptions{.dirNames = true, .overWrite = true};
  const bool unattended = zip_.Unattended;
  zip_.Unattended = true;  // extraction errors are not reported here
  zip_.Extract();
  zip_.Unattended = unattended;
  os_.pump->ProcessMessages();
  // A nested caller may have found the engine busy; give it a bounded time to finish.
  for (int i = 0; i < 10000 && zip_.Busy(); ++i) os_.pump->ProcessMessages();
  os_.pump->ProcessMessages();
  std::string path = session_.TempDir + member;
  session_.TempFileList.push_back(path);
  return path;
}

std::optional<std::string> Resources::ReadMember(const std::string& member) {
  const catalogue::CatalogueSettings& s = catalogue_.settings;
  zip_.ZipFileName = s.ResourceFile;
  zip_.Password = s.ResourcePassword;
  const bool unattended = zip_.Unattended;
  zip_.Unattended = true;
  std::optional<std::string> data = zip_.ExtractToMemory(member);
  zip_.Unattended = unattended;
  return data;
}

}  // namespace qm::session
