#include "win32/install_host.h"

#include "catalogue/details.h"
#include "catalogue/startup.h"
#include "engines/ace/ace_reader.h"
#include "engines/rar/dll/unrar_library.h"
#include "engines/rar/rar_reader.h"
#include "engines/zip/zip_reader.h"
#include "win32/services/script_host.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {

void InstallHost::MainAdapter::Show() {
  // What is installed may have changed.
  w_.RefreshDetails();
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
  readers_.zip = engines::MakeZipReader();
  std::string aceDir = resources.UnpackFromResToTemp("UNACEV2.DLL") ? session.TempDir : "";
  readers_.ace = engines::MakeAceReader(engines::ace::LoadAceLibrary(aceDir));
  unrar_ = std::make_unique<engines::rar::dll::UnrarLibrary>();
  const std::string unrarPath = session.TempDir + "\\unrar.dll";
  bool loaded = resources.UnpackFromResToTemp("unrar.dll") ? unrar_->Load(unrarPath)
                                                           : unrar_->LoadFromFolder("");
  if (loaded) {
    engines::rar::dll::UnrarLibrary* library = unrar_.get();
    readers_.rar = engines::MakeRarReader(
        [library] { return engines::rar::dll::MakeLibraryBackend(*library); }, "unrar.dll");
  } else {
    unrar_.reset();
    readers_.rar = engines::MakeRarReader();
  }
}

bool InstallHost::Create(HWND owner) {
  if (!install_.Create(owner, cat_.LanguageTexts, session_.StartDir)) return false;
  if (!unpack_.Create(owner, cat_.LanguageTexts)) return false;
  if (!chooseDrive_.Create(main_.hwnd())) return false;
  readers_.Prepare(resources_, session_);
  install::Views views{&mainAdapter_, &chooseDrive_, &install_, &unpack_, &prompts_};
  platform::Services services = Win32Services();
  if (log_) {
    loggedServices_ = std::make_unique<install::LoggedServices>(services, *log_, true);
    services = loggedServices_->Services();
    loggedProgress_ = std::make_unique<install::LoggedProgress>(unpack_, *log_);
    views.progress = loggedProgress_.get();
  }
  installation_ = std::make_unique<install::Installation>(
      cat_, session_, services, ScriptStateInstance(), views, readers_.Readers());
  install::Installation& i = *installation_;
  if (log_) {
    install::InstallLog* log = log_;
    i.SetRecord([log](const std::string& kind, const std::string& text) { log->Add(kind, text); });
  }
  main_.installedFolder = [&i](int node) { return i.InstalledFolder(node); };
  i.SetMessageTitle(catalogue::ApplicationTitle(cat_));
  i.SetNumberFormat(UserNumberFormat());
  SetInstallWindows(&i.ScriptWindows());

  auto guarded = [this](std::function<void()> handler) {
    return [this, handler] {
      RunGuarded(install_.hwnd(), cat_, handler);
      Track();
    };
  };
  main_.installCommand = [this, &i] {
    RunGuarded(main_.hwnd(), cat_, [this, &i] { i.Begin(main_.GetIndex()); });
    // An installed program may have been uninstalled instead.
    if (i.State().outcome != install::Outcome::Prepared) main_.RefreshDetails();
    Track();
  };
  install_.onActivate = guarded([&i] { i.Activate(); });
  install_.onFolderPicked = [&i](const std::string& path) { i.ChooseFolder(path); };
  install_.onFolderTyped = [&i](const std::string& text) { i.TypeFolder(text); };
  install_.onTypingPaused = [&i] { i.TypingPaused(); };
  install_.onDesktopBox = [&i](bool ticked) { i.ChooseDesktopIcon(ticked); };
  install_.onFinish = guarded([&i] { i.Start(); });
  install_.onCancel = [this, &i] {
    i.Dismiss();
    Track();
  };
  install_.onTimer = [&i] { i.TimerTick(); };
  unpack_.onCancel = [&i] { i.Cancel(); };
  return true;
}

void InstallHost::Track() {
  if (!tracking_ || !installation_) return;
  if (std::optional<int> code = install::ExitCodeOf(installation_->State().outcome)) {
    result_ = code;
    tracking_ = false;
  }
}

std::vector<HWND> InstallHost::Windows() const {
  return {install_.hwnd(), unpack_.hwnd()};
}

}  // namespace qm::win32
