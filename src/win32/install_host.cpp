#include "win32/install_host.h"

#include "catalogue/details.h"
#include "catalogue/startup.h"
#include "engines/rar/dll/unrar_library.h"
#include "engines/rar/rar_archive.h"
#include "win32/services/script_host.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {

std::string InstallHost::MainAdapter::SelectedTitle() {
  int index = w_.GetIndex();
  if (index < 0 || static_cast<size_t>(index) >= cat_.tree.nodes.size()) return {};
  return cat_.tree.nodes[static_cast<size_t>(index)].text;
}

void InstallHost::MainAdapter::ShowMain() {
  ShowWindow(w_.hwnd(), SW_SHOW);
  SetForegroundWindow(w_.hwnd());
}

InstallHost::InstallHost(catalogue::Catalogue& cat, session::Session& session,
                         session::Resources& resources, MainWindow& main)
    : cat_(cat), session_(session), resources_(resources), main_(main) {}

InstallHost::~InstallHost() {
  SetInstallWindows(nullptr);
}

ArchiveReaders::ArchiveReaders() = default;
ArchiveReaders::~ArchiveReaders() = default;

void ArchiveReaders::Prepare(session::Resources& resources, const session::Session& session) {
  std::string aceDir = resources.UnpackFromResToTemp("UNACEV2.DLL") ? session.TempDir : "";
  ace_ = engines::ace::LoadAceLibrary(aceDir);
  unrar_ = std::make_unique<engines::rar::dll::UnrarLibrary>();
  bool loaded = resources.UnpackFromResToTemp("unrar.dll")
                    ? unrar_->Load(session.TempDir + "\\unrar.dll")
                    : unrar_->LoadFromFolder("");
  if (!loaded) unrar_.reset();
}

install::Engines ArchiveReaders::Engines() {
  install::Engines readers;
  readers.ace = ace_.get();
  if (unrar_) {
    readers.newRar = [this] { return engines::rar::dll::MakeLibraryBackend(*unrar_); };
  } else {
    readers.newRar = [] { return std::make_unique<engines::rar::Archive>(); };
  }
  return readers;
}

bool InstallHost::Create(HWND owner) {
  if (!install_.Create(owner, cat_.LanguageTexts, session_.StartDir)) return false;
  if (!unpack_.Create(owner, cat_.LanguageTexts)) return false;
  if (!chooseDrive_.Create(main_.hwnd())) return false;
  readers_.Prepare(resources_, session_);
  install::Views views{&mainAdapter_, &chooseDrive_, &install_, &unpack_, &prompts_};
  installation_ =
      std::make_unique<install::Installation>(cat_, session_, resources_, Win32Services(),
                                              ScriptStateInstance(), views, readers_.Engines());
  install::Installation& i = *installation_;
  i.SetMessageTitle(catalogue::ApplicationTitle(cat_));
  i.SetNumberFormat(UserNumberFormat());
  SetInstallWindows(&i.ScriptWindows());

  auto guarded = [this](std::function<void()> handler) {
    return [this, handler] { RunGuarded(install_.hwnd(), cat_, handler); };
  };
  main_.installCommand = [this, &i] {
    RunGuarded(main_.hwnd(), cat_, [&i] { i.SBInstallClick(); });
  };
  install_.onActivate = guarded([&i] { i.FormActivate(); });
  install_.onPathChanged = [&i](const std::string& path) { i.VEComboboxChange(path); };
  install_.onFinish = guarded([&i] { i.cmdFinishClick(); });
  install_.onCancel = [&i] { i.cmdCancelClick(); };
  install_.onTimer = [&i] { i.StartTimerTimer(); };
  unpack_.onCancel = [&i] { i.DoCancel(); };
  return true;
}

std::vector<HWND> InstallHost::Windows() const {
  return {install_.hwnd(), unpack_.hwnd()};
}

}  // namespace qm::win32
