// Start-up's work that needs no window, and the resource archive afterwards: the temporary
// folder, the ZIP engine's probe and settings, the resource archive's path (and its copy when
// the program runs from a CD), the members the windows take out of the archive, and the
// temporary files removed at the end.
#pragma once

#include <optional>
#include <string>

#include "catalogue/model.h"
#include "engines/zip/zip_engine.h"
#include "platform/services.h"
#include "session/session.h"

namespace qm::session {

class Resources {
 public:
  // `catalogue` is the loaded catalogue; its ResourceFile setting is completed by Start.
  Resources(catalogue::Catalogue& catalogue, Session& session, platform::Services os);
  // Deletes the temporary files.
  ~Resources();
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;

  // Runs once after the catalogue is loaded, with the program folder as current directory:
  // TempDir, the ZIP probe (unattended), StartDir, the resource archive's full path (dropped
  // when there is no such file; a copy in TempDir when the program folder is on a CD), and the
  // engine pointed at the resource archive.
  void Start();

  // The ZIP engine that serves every caller: the resource archive, screenshots, packages.
  engines::zip::ZipEngine& Zip() { return zip_; }

  // Makes `name` of the resource archive available as TempDir + name; true when the file is
  // there (also one left by an earlier run). Recorded in TempFileList.
  bool UnpackFromResToTemp(const std::string& name);
  // Extracts a member of the resource archive under TempDir with its folders, replacing an
  // older copy; failures are not reported. Returns the member's path there, recorded in
  // TempFileList.
  std::string ExtractMember(const std::string& member);
  // A member's bytes read without any message; nothing when it is missing or unreadable.
  std::optional<std::string> ReadMember(const std::string& member);

 private:
  void PointAtResourceArchive();

  catalogue::Catalogue& catalogue_;
  Session& session_;
  platform::Services os_;
  engines::zip::ZipEngine zip_;
};

}  // namespace qm::session
