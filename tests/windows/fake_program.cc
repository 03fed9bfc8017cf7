// A stand-in for the system programs that the Windows process listing runs
// (wmic.exe, powershell.exe). Tests copy it under the name to imitate.
//
// Run as <dir>\<name>.exe, it:
//   - creates <dir>\<name>.asked, so a test can tell whether it was run;
//   - writes the content of <dir>\<name>.out to standard output when that
//     file exists, else each of its arguments followed by "|";
//   - then, when <dir>\<name>.hang exists, never ends (a hung program);
//   - exits with the number in <dir>\<name>.code when that file exists,
//     else with 0.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::string Narrow(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

bool ReadFileText(const std::wstring& path, std::string* text) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void WriteAll(const std::string& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(out, p, static_cast<DWORD>(left), &written, nullptr)) return;
    p += written;
    left -= written;
  }
}

}  // namespace

int main() {
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring stem(self, n);
  if (stem.size() > 4 && _wcsicmp(stem.c_str() + stem.size() - 4, L".exe") == 0) {
    stem.resize(stem.size() - 4);
  }

  std::ofstream((stem + L".asked").c_str()) << "asked\n";

  std::string output;
  if (!ReadFileText(stem + L".out", &output)) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv != nullptr && i < argc; ++i) output += Narrow(argv[i]) + "|";
    if (argv != nullptr) LocalFree(argv);
  }
  WriteAll(output);
  if (GetFileAttributesW((stem + L".hang").c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(INFINITE);

  std::string code;
  if (ReadFileText(stem + L".code", &code)) return std::atoi(code.c_str());
  return 0;
}
