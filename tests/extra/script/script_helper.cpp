// A small program that scripts start in the Windows tests:
//   script_helper exit3                  exits with code 3
//   script_helper sleep MS MARKER        sleeps MS milliseconds, then creates MARKER
//   script_helper append FILE WORD       appends WORD (ASCII) and a line break to FILE
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wcscmp(argv[1], L"exit3") == 0) return 3;
  if (argc >= 4 && std::wcscmp(argv[1], L"sleep") == 0) {
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    FILE* f = _wfopen(argv[3], L"wb");
    if (!f) return 1;
    std::fclose(f);
    return 0;
  }
  if (argc >= 4 && std::wcscmp(argv[1], L"append") == 0) {
    FILE* f = _wfopen(argv[2], L"ab");
    if (!f) return 1;
    for (const wchar_t* p = argv[3]; *p; ++p) std::fputc(static_cast<char>(*p), f);
    std::fputc('\n', f);
    std::fclose(f);
    return 0;
  }
  return 2;
}
