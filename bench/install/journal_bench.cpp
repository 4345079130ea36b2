// What the journal of an installation costs, and how long its undo takes, measured on the
// installation itself (the windows left out) under Wine; run by run_journal_bench.sh:
//   journal_bench DISC FOLDER RUNS
// DISC holds Data\package.zip. In turns, RUNS times each after one untimed round: the package
// is installed into FOLDER with the journal and without it, then installed with the journal
// and cancelled once 95 % of it is unpacked. Prints the median times and the two ratios.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/line_reader.h"
#include "catalogue/loader.h"
#include "engines/readers.h"
#include "install/installation.h"
#include "install/unattended.h"
#include "win32/kit/wide.h"
#include "win32/services/services_win32.h"

namespace {

using namespace qm;

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class NoMain : public install::MainView {
 public:
  void Show() override {}
  void Hide() override {}
};

class NoChooseDrive : public install::ChooseDriveView {
 public:
  Answer Ask(const std::string&, char drive) override { return {drive, false}; }
};

class NoDestination : public install::DestinationView {
 public:
  void ShowTexts(const std::string&, const std::string&, const std::string&) override {}
  void ShowDesktopBox(bool, const std::string&, bool) override {}
  void ShowFolder(const std::string&) override {}
  void SetFolderEditable(bool) override {}
  void BrowseTo(const std::string&) override {}
  void ShowSpaceAvailable(const std::string&) override {}
  void ShowSpaceRequired(const std::string&) override {}
  void EnableFinish(bool) override {}
  void EnableCancel(bool) override {}
  void SetTimer(bool) override {}
  void Show() override {}
  void Hide() override {}
  void Repaint() override {}
};

// Cancels the installation once its total bar reaches `cancelAt` percent, and notes when.
class Progress : public install::ProgressView {
 public:
  void ShowTexts(const std::string&, const std::string&, const std::string&) override {}
  void ShowCurrentFile(const std::string&) override {}
  void ShowFileBytes(const std::string&) override {}
  void ShowFileBar(int) override {}
  void ShowTotal(const std::string&) override {}
  void ShowTotalBar(int percent) override {
    if (installation && percent >= cancelAt && cancelledAt == 0) {
      cancelledAt = Now();
      installation->Cancel();
    }
  }
  void ShowElapsed(const std::string&) override {}
  void ShowEstimated(const std::string&) override {}
  void ShowStatus(const std::string&) override {}
  void ShowUndoing(const std::string&, int) override {}
  void EnableCancel(bool) override {}
  void Show() override {}
  void Hide() override {}
  void Repaint() override {}

  install::Installation* installation = nullptr;
  int cancelAt = 101;  // never
  double cancelledAt = 0;
};

class Yes : public install::Prompts {
 public:
  bool Confirm(const std::string&, const std::string&) override { return true; }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  bool AskYesNoDefaultNo(const std::string&, const std::string&) override { return true; }
  Choice AskYesNoCancel(const std::string&, const std::string&, Choice) override {
    return Choice::Yes;
  }
  std::optional<std::string> AskPassword(const std::string&, const std::string&,
                                         const std::string&) override {
    return std::nullopt;
  }
};

struct Run {
  bool ok = false;
  double seconds = 0;  // installing; or from the cancel to the end of the undo
};

Run Install(const std::string& disc, const std::string& folder, bool journal, bool cancel) {
  std::error_code ec;
  std::filesystem::remove_all(win32::Wide(folder), ec);
  catalogue::Catalogue cat;
  catalogue::PlainLineSource source(
      "<PROGRAM>\r\n<NAME>Bench</NAME>\r\n<PGMNAME>package.zip</PGMNAME>\r\n<SIZE>1</SIZE>\r\n"
      "</PROGRAM>\r\n");
  catalogue::CatalogueReader reader(source);
  catalogue::LoadCatalogue(reader, cat);
  session::Session session;
  session.StartDir = disc;
  session.ZipAvailable = true;
  install::InstallLog log;
  install::LoggedServices logged(win32::Win32Services(), log, false);
  const platform::Services os = logged.Services();
  script::ScriptState script;
  engines::PackageReaders readers = engines::BuiltinReaders();
  NoMain main;
  NoChooseDrive chooser;
  NoDestination destination;
  Progress progress;
  Yes prompts;
  install::Installation installation(cat, session, os, script,
                                     {&main, &chooser, &destination, &progress, &prompts}, readers);
  installation.SetJournalling(journal);
  installation.Begin(0);
  installation.Activate();
  installation.TypeFolder(folder);
  if (cancel) {
    progress.installation = &installation;
    progress.cancelAt = 95;
  }
  const double start = Now();
  installation.Start();
  const double end = Now();
  Run run;
  const install::Outcome want = cancel ? install::Outcome::Cancelled : install::Outcome::Done;
  run.ok = installation.State().outcome == want;
  run.seconds = cancel ? end - progress.cancelledAt : end - start;
  if (!run.ok)
    for (const std::string& line : log.Lines()) std::fprintf(stderr, "%s\n", line.c_str());
  if (cancel && std::filesystem::exists(win32::Wide(folder))) {
    std::fprintf(stderr, "journal_bench: the cancelled installation left its folder\n");
    run.ok = false;
  }
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: journal_bench DISC FOLDER RUNS\n");
    return 2;
  }
  const std::string disc = win32::Utf8(argv[1]), folder = win32::Utf8(argv[2]);
  const int runs = std::max(1, _wtoi(argv[3]));
  std::vector<double> with, without, undo;
  for (int i = 0; i <= runs; ++i) {
    const Run a = Install(disc, folder, true, false);
    const Run b = Install(disc, folder, false, false);
    const Run c = Install(disc, folder, true, true);
    if (!a.ok || !b.ok || !c.ok) {
      std::fprintf(stderr, "journal_bench: a run failed\n");
      return 1;
    }
    if (i == 0) continue;  // warms the page cache
    with.push_back(a.seconds);
    without.push_back(b.seconds);
    undo.push_back(c.seconds);
    std::printf("run %d: with %.3f s, without %.3f s, cancel to undone %.3f s\n", i, a.seconds,
                b.seconds, c.seconds);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(win32::Wide(folder));
  const double w = Median(with), wo = Median(without), u = Median(undo);
  std::printf("median: with the journal %.3f s, without %.3f s, undo %.3f s\n", w, wo, u);
  std::printf("with / without = %.3f   (goal: at most 1.10)\n", w / wo);
  std::printf("undo / install = %.3f   (goal: at most 0.30)\n", u / w);
  return 0;
}
