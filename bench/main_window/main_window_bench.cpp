// Main window speed under Wine:
//  - start-up: from starting the program to its window being visible, for Setup.exe with
//    catalogues of 10, 10,000 and 100,000 programs and for a bare window that only opens;
//  - search: a catalogue of 20,000 programs, the time from pressing the dialog's Search button
//    until the results are in the list and painted, for searches with 20,000, 2,000 and no
//    hits; and the time a click on a result takes until the tree shows it selected, for the
//    first, a middle and the last of 20,000 results.
// Usage: main_window_bench [Setup.exe [startup|search]] (default: the one built beside it, both
// parts). Medians of several runs are printed.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "driver/gui_driver.h"
#include "win32/control_ids.h"

namespace {

using qm::gui::Control;
using qm::gui::FindWindowOf;

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::wstring Widen(const char* ascii) {
  return std::wstring(ascii, ascii + strlen(ascii));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Join(const std::vector<double>& v) {
  std::string out;
  char buf[32];
  for (double x : v) {
    snprintf(buf, sizeof buf, "%s%.3f", out.empty() ? "" : " ", x);
    out += buf;
  }
  return out;
}

const char* const kWords[] = {"Alpha",   "Bravo", "Charlie", "Delta", "Echo",
                              "Foxtrot", "Golf",  "Hotel",   "India", "Juliet"};

// A catalogue of `programs` programs in categories of 50, each with a description of about 250
// characters and a short note. Program i's title holds kWords[i % 10], so one word in ten hits
// a tenth of them; "utility" is in every description and "zebra" nowhere.
std::string MakeCatalogue(int programs) {
  std::string out;
  out.reserve(static_cast<size_t>(programs) * 420);
  for (int i = 0; i < programs; ++i) {
    if (i % 50 == 0) {
      if (i > 0) out += "</CATEGORY>\r\n";
      out += "<CATEGORY>\r\n<NAME>Category " + std::to_string(i / 50 + 1) + "</NAME>\r\n";
    }
    std::string n = std::to_string(i + 1);
    out += "<PROGRAM>\r\n<NAME>Program " + n + " " + kWords[i % 10] + "</NAME>\r\n";
    out += "<PGMNAME>p" + n + ".zip</PGMNAME>\r\n<SIZE>" + std::to_string(1000 + i) + "</SIZE>\r\n";
    out += "<DESCR>A small utility number " + n +
           " that keeps lists of books, records and stamps in order, prints labels for "
           "shelves and boxes, finds double entries, and exports everything to text files "
           "that other programs read; it also sorts by author, title, year and " +
           kWords[(i + 3) % 10] + ".</DESCR>\r\n";
    out += "<NOTE>Needs 4 MB of memory and a mouse. Runs from the disc.</NOTE>\r\n";
    out += "</PROGRAM>\r\n";
  }
  if (programs > 0) out += "</CATEGORY>\r\n";
  return out;
}

bool WriteText(const std::wstring& path, const std::string& text) {
  std::ofstream f(path.c_str(), std::ios::binary);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  return f.good();
}

// A disc folder with Setup.exe and a catalogue of `programs` programs.
std::wstring MakeDisc(const std::wstring& setup, int programs) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring dir = std::wstring(temp) + L"qm_bench_" + std::to_wstring(programs);
  CreateDirectoryW(dir.c_str(), nullptr);
  if (!CopyFileW(setup.c_str(), (dir + L"\\Setup.exe").c_str(), FALSE)) {
    fwprintf(stderr, L"cannot copy %ls\n", setup.c_str());
    return {};
  }
  if (!WriteText(dir + L"\\install.xml", MakeCatalogue(programs))) return {};
  return dir;
}

struct Started {
  PROCESS_INFORMATION pi{};
  double seconds = -1;  // until the window was visible
};

// Starts `exe` in `dir` and waits for its visible top-level window of class `cls`.
Started StartAndTime(const std::wstring& exe, const std::wstring& dir, const wchar_t* cls) {
  Started s;
  std::wstring cmd = L"\"" + exe + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  const double t0 = Now();
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                      &si, &s.pi))
    return s;
  for (;;) {
    HWND w = FindWindowOf(s.pi.dwProcessId, cls);
    if (w && IsWindowVisible(w)) {
      s.seconds = Now() - t0;
      break;
    }
    if (WaitForSingleObject(s.pi.hProcess, 1) == WAIT_OBJECT_0) break;
    if (Now() - t0 > 600) break;
  }
  return s;
}

void End(Started& s) {
  if (!s.pi.hProcess) return;
  TerminateProcess(s.pi.hProcess, 0);
  WaitForSingleObject(s.pi.hProcess, 30000);
  CloseHandle(s.pi.hProcess);
  CloseHandle(s.pi.hThread);
  s.pi = {};
}

double TimeStartup(const std::wstring& exe, const std::wstring& dir, const wchar_t* cls, int runs,
                   const char* what) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    Started s = StartAndTime(exe, dir, cls);
    End(s);
    if (s.seconds < 0) {
      printf("%-28s did not open its window\n", what);
      return -1;
    }
    times.push_back(s.seconds);
  }
  double m = Median(times);
  printf("%-28s median %.3f s   (%s)\n", what, m, Join(times).c_str());
  fflush(stdout);
  return m;
}

void StartupBench(const std::wstring& setup) {
  printf("== start-up to a visible window ==\n");
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring bare = Widen(QM_BARE_WINDOW_EXE);
  // Warm the file cache and Wine's own start-up first.
  std::wstring d10 = MakeDisc(setup, 10);
  TimeStartup(bare, temp, L"BareWindow", 2, "(warm-up)");
  double b = TimeStartup(bare, temp, L"BareWindow", 7, "bare window");
  double t10 = TimeStartup(d10 + L"\\Setup.exe", d10, L"TfrmMain", 7, "Setup, 10 programs");
  std::wstring d10k = MakeDisc(setup, 10000);
  double t10k = TimeStartup(d10k + L"\\Setup.exe", d10k, L"TfrmMain", 5, "Setup, 10,000 programs");
  std::wstring d100k = MakeDisc(setup, 100000);
  double t100k =
      TimeStartup(d100k + L"\\Setup.exe", d100k, L"TfrmMain", 3, "Setup, 100,000 programs");
  if (b > 0 && t10 > 0 && t10k > 0 && t100k > 0)
    printf(
        "10 programs: %.2fx the bare window; 10,000: %.2fx and 100,000: %.2fx the 10-program "
        "start (%.2f s)\n",
        t10 / b, t10k / t10, t100k / t10, t100k);
}

HWND WaitFor(const std::function<HWND()>& find, double seconds) {
  const double t0 = Now();
  while (Now() - t0 < seconds) {
    if (HWND w = find()) return w;
    Sleep(10);
  }
  return nullptr;
}

void SearchBench(const std::wstring& setup) {
  printf("== search over 20,000 programs ==\n");
  std::wstring dir = MakeDisc(setup, 20000);
  Started s = StartAndTime(dir + L"\\Setup.exe", dir, L"TfrmMain");
  if (s.seconds < 0) {
    printf("Setup did not start\n");
    return;
  }
  const DWORD pid = s.pi.dwProcessId;
  HWND main = FindWindowOf(pid, L"TfrmMain");
  HWND tree = Control(main, qm::win32::IDC_TREE);
  // Start-up is over when the first node is selected.
  WaitFor([&] { return SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0) ? tree : nullptr; }, 120);
  PostMessageW(Control(main, qm::win32::IDC_SEARCH), BM_CLICK, 0, 0);
  HWND dialog = WaitFor(
      [&] {
        HWND d = FindWindowOf(pid, qm::win32::kSearchWindowClass);
        return d && IsWindowVisible(d) ? d : nullptr;
      },
      30);
  if (!dialog) {
    printf("the search dialog did not open\n");
    End(s);
    return;
  }
  HWND edit = Control(dialog, qm::win32::IDC_SEARCH_TEXT);
  HWND titlesOnly = Control(dialog, qm::win32::IDC_TITLES_ONLY);
  HWND go = Control(dialog, qm::win32::IDC_SEARCH_GO);
  HWND list = Control(dialog, qm::win32::IDC_SEARCH_RESULTS);
  struct Query {
    const wchar_t* text;
    bool titles;
    const char* what;
  } queries[] = {
      {L"program", true, "titles, 20,000 hits"},    {L"alpha", true, "titles, 2,000 hits"},
      {L"zebra", true, "titles, no hit"},           {L"utility", false, "all texts, 20,000 hits"},
      {L"charlie", false, "all texts, 4,000 hits"}, {L"zebra", false, "all texts, no hit"},
  };
  for (const Query& q : queries) {
    std::vector<double> times;
    LRESULT hits = 0;
    for (int run = 0; run < 3; ++run) {
      SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(q.text));
      SendMessageW(titlesOnly, BM_SETCHECK, q.titles ? BST_CHECKED : BST_UNCHECKED, 0);
      const double t0 = Now();
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(qm::win32::IDC_SEARCH_GO, BN_CLICKED),
                   reinterpret_cast<LPARAM>(go));
      UpdateWindow(list);
      times.push_back(Now() - t0);
      hits = SendMessageW(list, LB_GETCOUNT, 0, 0);
    }
    printf("%-24s %6ld hits   first %.3f s   median %.3f s   (%s)\n", q.what,
           static_cast<long>(hits), times[0], Median(times), Join(times).c_str());
    fflush(stdout);
  }
  // A click on a result opens the categories on its way and selects it.
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"program"));
  SendMessageW(titlesOnly, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(qm::win32::IDC_SEARCH_GO, BN_CLICKED),
               reinterpret_cast<LPARAM>(go));
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  struct Pick {
    LRESULT line;
    const char* what;
  } picks[] = {{0, "select the first result"},
               {count / 2, "select a middle result"},
               {count - 1, "select the last result"}};
  double slowest = 0;
  for (const Pick& p : picks) {
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(p.line), 0);
    const double t0 = Now();
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(qm::win32::IDC_SEARCH_RESULTS, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    UpdateWindow(tree);
    const double t = Now() - t0;
    slowest = std::max(slowest, t);
    // Result k is program k + 1, whose description names its number.
    const std::wstring want = L"number " + std::to_wstring(p.line + 1) + L" ";
    const bool shown =
        qm::gui::Text(Control(main, qm::win32::IDC_MEMO_DESCR)).find(want) != std::wstring::npos;
    printf("%-24s %.3f s%s\n", p.what, t, shown ? "" : "   (its details are not shown!)");
  }
  printf("%-24s %.3f s\n", "slowest selection", slowest);
  End(s);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring setup = argc > 1 ? std::wstring(argv[1]) : Widen(QM_SETUP_EXE);
  wprintf(L"Setup: %ls\n", setup.c_str());
  fflush(stdout);
  const std::wstring only = argc > 2 ? std::wstring(argv[2]) : std::wstring();
  if (only.empty() || only == L"startup") StartupBench(setup);
  if (only.empty() || only == L"search") SearchBench(setup);
  return 0;
}
