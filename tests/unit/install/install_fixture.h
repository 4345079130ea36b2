// An installation over the fake platform with recording windows: the main window, the
// choose-drive dialog, the destination and progress windows and the prompts.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "install/installation.h"
#include "unit/catalogue/load_text.h"
#include "unit/platform/fake_platform.h"

namespace qm::testing {

class FakeMainView : public install::MainView {
 public:
  int SelectedIndex() override { return selected; }
  std::string SelectedTitle() override { return title; }
  void ShowMain() override { visible = true; }
  void HideMain() override { visible = false; }
  int selected = -1;
  std::string title;
  bool visible = true;
};

class FakeChooseDrive : public install::ChooseDriveView {
 public:
  char SelectedDrive() override { return drive; }
  bool Confirmed() override { return confirmed; }
  void ShowModal(const std::string& caption) override {
    captions.push_back(caption);
    if (onShow) onShow(*this);
  }
  char drive = 'C';
  bool confirmed = false;
  std::vector<std::string> captions;
  std::function<void(FakeChooseDrive&)> onShow;  // what the user does in the dialog
};

class FakeDestination : public install::DestinationView {
 public:
  explicit FakeDestination(FakePlatform& os) : os_(os) {}
  void SetCaption(const std::string& t) override { caption = t; }
  void SetHeadlines(const std::string& a, const std::string& b) override {
    headline1 = a;
    headline2 = b;
  }
  void SetDesktopBox(bool v, const std::string& c) override {
    boxVisible = v;
    boxCaption = c;
  }
  bool DesktopBoxVisible() override { return boxVisible; }
  bool DesktopBoxTicked() override { return boxTicked; }
  void ShowWindow() override { visible = true; }
  void HideWindow() override { visible = false; }
  std::string PathText() override { return path; }
  void SetPathText(const std::string& t) override { path = t; }
  void SetPathReadOnly(bool r) override { readOnly = r; }
  // The tree offers the folders the fake file system has, and reports what it selected.
  void BrowseTo(const std::string& folder) override {
    browsed.push_back(folder);
    if (os_.dirs.count(folder) && installation) installation->VEComboboxChange(folder);
  }
  void SetSpaceAvailable(const std::string& t) override { spaceAvailable = t; }
  void SetSpaceRequired(const std::string& t) override { spaceRequired = t; }
  void EnableFinish(bool e) override { finishEnabled = e; }
  void EnableCancel(bool e) override { cancelEnabled = e; }
  void SetTimer(bool running) override { timer = running; }
  void Repaint() override {}

  install::Installation* installation = nullptr;
  std::string caption, headline1, headline2, boxCaption, path = "EInstallPath";
  std::string spaceAvailable, spaceRequired;
  bool boxVisible = false, boxTicked = true, visible = false, readOnly = false;
  bool finishEnabled = false, cancelEnabled = false, timer = false;
  std::vector<std::string> browsed;

 private:
  FakePlatform& os_;
};

class FakeProgress : public install::ProgressView {
 public:
  void SetCaption(const std::string& t) override { caption = t; }
  void SetHeadlines(const std::string& a, const std::string& b) override {
    headline1 = a;
    headline2 = b;
  }
  void SetCurrentFile(const std::string& n) override {
    currentFile = n;
    files.push_back(n);
  }
  void SetBytesText(const std::string& t) override { bytes = t; }
  std::string TotalText() override { return total; }
  void SetTotalText(const std::string& t) override { total = t; }
  void SetCurrentBar(int p) override { currentBar = p; }
  int TotalBar() override { return totalBar; }
  void SetTotalBar(int p) override { totalBar = p; }
  std::string ElapsedText() override { return elapsed; }
  void SetElapsedText(const std::string& t) override {
    elapsed = t;
    ++elapsedWrites;
  }
  std::string EstimatedText() override { return estimated; }
  void SetEstimatedText(const std::string& t) override {
    estimated = t;
    ++estimatedWrites;
  }
  void SetStatusText(const std::string& t) override { status = t; }
  void EnableCancel(bool e) override { cancelEnabled = e; }
  void ShowWindow() override {
    visible = true;
    ++shown;
  }
  void HideWindow() override { visible = false; }
  void Repaint() override {}

  std::string caption, headline1, headline2, currentFile, bytes, total, elapsed, estimated, status;
  std::vector<std::string> files;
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
  std::optional<std::string> AskPassword(const std::string& caption, const std::string& prompt,
                                         const std::string& initial) override {
    asked.push_back("password:" + caption + "|" + prompt + "|" + initial);
    if (passwords.empty()) return std::nullopt;
    std::optional<std::string> a = passwords.front();
    passwords.pop_front();
    return a;
  }
  std::vector<std::string> asked;
  std::deque<bool> confirmAnswers, yesNoAnswers;
  std::deque<std::optional<std::string>> passwords;
  std::function<void()> onConfirm;  // what the user does before answering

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
  explicit InstallFixture(const std::string& catalogueText) : cat(catalogue::Load(catalogueText)) {
    session.StartDir = "D:\\";
    session.TempDir = "C:\\Temp\\";
    session.ZipAvailable = true;
    os.currentDir = "D:\\";
    os.tempDir = "C:\\Temp\\";
    for (const char* d : {"C:", "C:\\", "D:", "D:\\", "C:\\Program Files", "C:\\Temp"})
      os.dirs.insert(d);
    os.SetValue(platform::RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                "ProgramFilesPath", "C:\\Program Files");
    os.freeBytes["C:\\"] = 5000ull * 1024 * 1024;
  }
  // Builds the installation; tests set the engines first when they need them.
  install::Installation& Make() {
    resources = std::make_unique<session::Resources>(cat, session, os.services());
    install::Views views{&main, &chooser, &dest, &progress, &prompts};
    installation = std::make_unique<install::Installation>(cat, session, *resources, os.services(),
                                                           state, views, engines);
    installation->SetMessageTitle("Setup");
    installation->SetClock([this] { return now; });
    dest.installation = installation.get();
    return *installation;
  }
  // Selects the tree node with this caption.
  void Select(const std::string& caption) {
    for (size_t i = 0; i < cat.tree.nodes.size(); ++i)
      if (cat.tree.nodes[i].text == caption) {
        main.selected = static_cast<int>(i);
        main.title = caption;
      }
  }

  catalogue::Catalogue cat;
  session::Session session;
  FakePlatform os;
  script::ScriptState state;
  FakeMainView main;
  FakeChooseDrive chooser;
  FakeDestination dest{os};
  FakeProgress progress;
  FakePrompts prompts;
  install::Engines engines;
  double now = 1000;
  std::unique_ptr<session::Resources> resources;
  std::unique_ptr<install::Installation> installation;
};

}  // namespace qm::testing
