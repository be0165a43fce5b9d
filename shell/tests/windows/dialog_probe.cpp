// Plays the user in front of a native message box: waits for a dialog with the given title,
// prints its texts (one line each), then presses the button with the given id.
//   dialog_probe.exe <title> <button-id> <seconds>     (button ids: 6 Yes, 7 No, 1 OK)
// Ends with 0 once it has answered, 1 when no such dialog came up in time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string narrow(const wchar_t* s) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 1 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}

BOOL CALLBACK print_text(HWND child, LPARAM) {
  wchar_t kind[64] = {};
  GetClassNameW(child, kind, 64);
  if (lstrcmpiW(kind, L"Static") != 0) return TRUE;
  wchar_t text[4096] = {};
  GetWindowTextW(child, text, 4096);
  if (text[0] != L'\0') std::printf("text: %s\n", narrow(text).c_str());
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: dialog_probe <title> <button-id> <seconds>\n");
    return 2;
  }
  std::wstring title(argv[1], argv[1] + std::char_traits<char>::length(argv[1]));
  const int button = std::atoi(argv[2]);
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(std::atoi(argv[3])) * 1000;
  while (GetTickCount() < deadline) {
    if (HWND dialog = FindWindowW(L"#32770", title.c_str())) {
      DWORD process = 0;
      GetWindowThreadProcessId(dialog, &process);
      std::printf("dialog of process %lu\n", static_cast<unsigned long>(process));
      EnumChildWindows(dialog, print_text, 0);
      std::fflush(stdout);
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
      std::printf("answered %d\n", button);
      return 0;
    }
    Sleep(100);
  }
  std::printf("no dialog titled %s\n", argv[1]);
  return 1;
}
