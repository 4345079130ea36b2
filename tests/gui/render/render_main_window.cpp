// Renders Setup.exe's windows in their typical states to PNG files, for the documentation: the
// main window, the search dialog and the destination window of an installation.
//   render_main_window.exe DISC_FOLDER OUT_FOLDER
// It starts DISC_FOLDER\Setup.exe, drives it through the GUI driver and captures the windows
// from the screen after each step.
#include <windows.h>

#include <wincodec.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver/gui_driver.h"
#include "win32/control_ids.h"

namespace {

using namespace qm::gui;
using namespace qm::win32;

template <typename T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Captures the screen area of the windows into a PNG file.
bool Capture(std::initializer_list<HWND> windows, const std::wstring& file) {
  RECT rc{};
  for (HWND hwnd : windows) {
    RECT r;
    GetWindowRect(hwnd, &r);
    UnionRect(&rc, &rc, &r);
  }
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);

  bool ok = false;
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE)) &&
      SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
      SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
      SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
      SUCCEEDED(frame->Initialize(nullptr)) &&
      SUCCEEDED(frame->SetSize(static_cast<UINT>(w), static_cast<UINT>(h)))) {
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    auto* pixels = static_cast<BYTE*>(bits);
    ok = SUCCEEDED(frame->SetPixelFormat(&format)) &&
         IsEqualGUID(format, GUID_WICPixelFormat32bppBGR) &&
         SUCCEEDED(frame->WritePixels(static_cast<UINT>(h), static_cast<UINT>(w) * 4,
                                      static_cast<UINT>(w * h * 4), pixels)) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  }
  Release(frame);
  Release(encoder);
  Release(stream);
  Release(factory);
  DeleteObject(bmp);
  return ok;
}

void Settle() {
  Sleep(700);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fwprintf(stderr, L"usage: render_main_window DISC_FOLDER OUT_FOLDER\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring disc = argv[1], out = argv[2];
  auto setup = Process::Start(disc + L"\\Setup.exe", L"", disc);
  if (!setup) {
    fwprintf(stderr, L"Setup.exe did not start\n");
    return 1;
  }
  HWND main = WaitForWindow(*setup, L"TfrmMain", nullptr, 30000);
  if (!main) {
    fwprintf(stderr, L"the main window did not appear\n");
    return 1;
  }
  HWND tree = Control(main, IDC_TREE);
  WaitUntil([&] { return !ReadTree(*setup, tree).empty(); }, 10000);
  SetForegroundWindow(main);
  int failures = 0;
  auto shot = [&](const wchar_t* name, std::initializer_list<HWND> windows) {
    Settle();
    std::wstring file = out + L"\\" + name;
    if (Capture(windows, file)) {
      wprintf(L"%ls\n", file.c_str());
    } else {
      fwprintf(stderr, L"could not write %ls\n", file.c_str());
      ++failures;
    }
  };

  // A category: the message panel and the category's description.
  std::vector<HTREEITEM> items = TreeHandles(tree);
  SelectTreeItem(tree, items[0]);
  shot(L"main-category.png", {main});

  // The first program of the first category, with its screenshots: the second one shown.
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(items[0]));
  items = TreeHandles(tree);
  SelectTreeItem(tree, items[1]);
  SendMessageW(main, WM_COMMAND, MAKEWPARAM(IDC_NEXT_SS, BN_CLICKED),
               reinterpret_cast<LPARAM>(Control(main, IDC_NEXT_SS)));
  shot(L"main-program.png", {main});

  // The search dialog over the main window, with the results for "reed" and one selected.
  Click(Control(main, IDC_SEARCH));
  HWND search = WaitForWindow(*setup, kSearchWindowClass, nullptr, 10000);
  if (search) {
    SetEditText(Control(search, IDC_SEARCH_TEXT), L"reed");
    PressButton(Control(search, IDC_SEARCH_GO));
    ClickListBoxLine(Control(search, IDC_SEARCH_RESULTS), 1);
    shot(L"search.png", {main, search});
    Close(search);
  } else {
    fwprintf(stderr, L"the search dialog did not appear\n");
    ++failures;
  }

  // The destination window of the first program (the action button pressed), then cancelled.
  SelectTreeItem(tree, items[1]);
  Click(Control(main, IDC_INSTALL));
  HWND install = nullptr;
  WaitUntil(
      [&] {
        install = FindWindowOf(setup->pid(), kInstallWindowClass);
        return install && Visible(install);
      },
      20000);
  if (install && Visible(install)) {
    shot(L"destination.png", {install});
    Click(Control(install, IDC_INST_CANCEL));
    WaitUntil([&] { return Visible(main); }, 10000);
  } else {
    fwprintf(stderr, L"the destination window did not appear\n");
    ++failures;
  }

  Close(main);
  setup->WaitExit(10000);
  return failures ? 1 : 0;
}
