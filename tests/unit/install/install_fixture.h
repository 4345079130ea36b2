// An installation over the fake platform with recording windows: the main window, the
// choose-drive dialog, the destination and progress windows and the prompts. The windows only
// record what they were told; the tests act as the user through the installation's intent
// methods.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "install/installation.h"
#include "unit/catalogue/load_text.h"
#include "unit/platform/fake_platform.h"

namespace qm::testing {

class FakeMainView : public install::MainView {
 public:
  void Show() override { visible = true; }
  void Hide() override { visible = false; }
  bool visible = true;
};

class FakeChooseDrive : public install::ChooseDriveView {
 public:
  Answer Ask(const std::string& caption, char drive) override {
    captions.push_back(caption);
    offered.push_back(drive);
    return answer ? answer(drive) : Answer{drive, false};
  }
  std::vector<std::string> captions;
  std::vector<char> offered;                 // the drive selected when the dialog opened
  std::function<Answer(char drive)> answer;  // what the user does in the dialog
};

class FakeDestination : public install::DestinationView {
 public:
  void ShowTexts(const std::string& c, const std::string& a, const std::string& b) override {
    caption = c;
    headline1 = a;
    headline2 = b;
  }
  void ShowDesktopBox(bool v, const std::string& c, bool t) override {
    boxVisible = v;
    boxCaption = c;
    boxTicked = t;
  }
  void ShowFolder(const std::string& t) override { folder = t; }
  void SetFolderEditable(bool e) override { editable = e; }
  void BrowseTo(const std::string& f) override { browsed.push_back(f); }
  void ShowSpaceAvailable(const std::string& t) override { spaceAvailable = t; }
  void ShowSpaceRequired(const std::string& t) override { spaceRequired = t; }
  void EnableFinish(bool e) override { finishEnabled = e; }
  void EnableCancel(bool e) override { cancelEnabled = e; }
  void SetTimer(bool running) override { timer = running; }
  void Show() override { visible = true; }
  void Hide() override { visible = false; }
  void Repaint() override {}

  std::string caption, headline1, headline2, boxCaption, folder = "EInstallPath";
  std::string spaceAvailable, spaceRequired;
  bool boxVisible = false, boxTicked = false, visible = false, editable = true;
  bool finishEnabled = false, cancelEnabled = false, timer = false;
  std::vector<std::string> browsed;
};

class FakeProgress : public install::ProgressView {
 public:
  void ShowTexts(const std::string& c, const std::string& a, const std::string& b) override {
    caption = c;
    headline1 = a;
    headline2 = b;
  }
  void ShowCurrentFile(const std::string& n) override {
    currentFile = n;
    files.push_back(n);
    fileBytes.push_back({n, ""});
  }
  void ShowFileBytes(const std::string& t) override {
    bytes = t;
    if (!fileBytes.empty()) fileBytes.back().second = t;
    if (onFileBytes) onFileBytes();
  }
  void ShowFileBar(int p) override { currentBar = p; }
  void ShowTotal(const std::string& t) override { total = t; }
  void ShowTotalBar(int p) override { totalBar = p; }
  void ShowElapsed(const std::string& t) override {
    elapsed = t;
    ++elapsedWrites;
  }
  void ShowEstimated(const std::string& t) override {
    estimated = t;
    ++estimatedWrites;
  }
  void ShowStatus(const std::string& t) override { status = t; }
  void ShowUndoing(const std::string& item, int percent) override {
    undone.push_back(item);
    undoPercent = percent;
  }
  void EnableCancel(bool e) override { cancelEnabled = e; }
  void Show() override {
    visible = true;
    ++shown;
  }
  void Hide() override { visible = false; }
  void Repaint() override {}

  std::string caption, headline1, headline2, currentFile, bytes, total, elapsed, estimated, status;
  std::vector<std::string> files;
  std::vector<std::string> undone;  // what the undo showed, in order
  int undoPercent = -1;
  // Each file shown, with the last count of its bytes shown while it was current.
  std::vector<std::pair<std::string, std::string>> fileBytes;
  std::function<void()> onFileBytes;  // what the user does when a file's count moves
  int currentBar = 0, totalBar = 0, elapsedWrites = 0, estimatedWrites = 0, shown = 0;
  bool cancelEnabled = false, visible = false;
};

class FakePrompts : public install::Prompts {
 public:
  bool Confirm(const std::string&, const std::string& text) override {
    asked.push_back("confirm:" + text);
    if (onConfirm) onConfirm();
    return Next(confirmAnswers);
  }
  bool AskYesNo(const std::string&, const std::string& text) override {
    asked.push_back("yesno:" + text);
    return Next(yesNoAnswers);
  }
  bool AskYesNoDefaultNo(const std::string&, const std::string& text) override {
    asked.push_back("yesno, no by default:" + text);
    if (onDefaultNo) onDefaultNo();
    return Next(defaultNoAnswers);
  }
  // Answers from `choices`; the preset answer when none is left.
  Choice AskYesNoCancel(const std::string&, const std::string& text, Choice preset) override {
    asked.push_back("yesnocancel:" + text);
    if (choices.empty()) return preset;
    Choice c = choices.front();
    choices.pop_front();
    return c;
  }
  std::optional<std::string> AskPassword(const std::string& caption, const std::string& prompt,
                                         const std::string& initial) override {
    asked.push_back("password:" + caption + "|" + prompt + "|" + initial);
    if (passwords.empty()) return std::nullopt;
    std::optional<std::string> a = passwords.front();
    passwords.pop_front();
    return a;
  }
  std::vector<std::string> asked;
  std::deque<bool> confirmAnswers, yesNoAnswers, defaultNoAnswers;
  std::deque<Choice> choices;
  std::deque<std::optional<std::string>> passwords;
  std::function<void()> onConfirm;  // what the user does before answering
  std::function<void()> onDefaultNo;

 private:
  static bool Next(std::deque<bool>& q) {
    if (q.empty()) return false;
    bool a = q.front();
    q.pop_front();
    return a;
  }
};

// A catalogue, the session on drive D: and the fake windows, with an installation over them.
struct InstallFixture {
  static constexpr char kLocalAppData[] = "C:\\Users\\Tester\\AppData\\Local";
  static constexpr char kJournals[] = "C:\\Users\\Tester\\AppData\\Local\\Quillmarsh\\Journals";
  explicit InstallFixture(const std::string& catalogueText) : cat(catalogue::Load(catalogueText)) {
    session.StartDir = "D:\\";
    session.TempDir = "C:\\Temp\\";
    session.CatalogueFile = "install.xml";
    session.ZipAvailable = true;
    os.currentDir = "D:\\";
    os.tempDir = "C:\\Temp\\";
    for (const char* d : {"C:", "C:\\", "D:", "D:\\", "C:\\Program Files", "C:\\Temp"})
      os.dirs.insert(d);
    // The user's folder for the journals of installations, there from an earlier one.
    os.env["LOCALAPPDATA"] = kLocalAppData;
    os.dirs.insert(kLocalAppData);
    os.dirs.insert(std::string(kLocalAppData) + "\\Quillmarsh");
    os.dirs.insert(kJournals);
    os.SetValue(platform::RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                "ProgramFilesPath", "C:\\Program Files");
    os.freeBytes["C:\\"] = 5000ull * 1024 * 1024;
  }
  // Builds the installation; tests set the readers first when they need them.
  install::Installation& Make() {
    install::Views views{&main, &chooser, &dest, &progress, &prompts};
    platform::Services services = os.services();
    if (files) services.files = files;
    installation =
        std::make_unique<install::Installation>(cat, session, services, state, views, readers);
    installation->SetMessageTitle("Setup");
    installation->SetClock([this] { return now; });
    installation->SetToday([] { return std::string("20240131"); });
    return *installation;
  }
  // The tree node with this caption.
  int Node(const std::string& caption) const {
    for (size_t i = 0; i < cat.tree.nodes.size(); ++i)
      if (cat.tree.nodes[i].text == caption) return static_cast<int>(i);
    return -1;
  }
  // The action button on the program with this caption.
  void Begin(const std::string& caption) { installation->Begin(Node(caption)); }

  catalogue::Catalogue cat;
  session::Session session;
  FakePlatform os;
  script::ScriptState state;
  FakeMainView main;
  FakeChooseDrive chooser;
  FakeDestination dest;
  FakeProgress progress;
  FakePrompts prompts;
  engines::PackageReaders readers;
  platform::FileSystem* files = nullptr;  // in place of the fake's files when set
  double now = 1000;
  std::unique_ptr<install::Installation> installation;
};

}  // namespace qm::testing
