#include "platform/run_program.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <memory>

#include "platform/win32_text.h"

namespace orvik::platform {
namespace {

// Owns a HANDLE.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return h_; }
  HANDLE* out() {
    Reset();
    return &h_;
  }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void Reset() {
    if (valid()) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// Appends `arg` to a command line, quoted by the rules the C runtime and
// CommandLineToArgvW use to split it again, so that the program sees exactly
// `arg` as one argument.
void AppendQuoted(std::wstring* command_line, const std::wstring& arg) {
  if (!command_line->empty()) command_line->push_back(L' ');
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    command_line->append(arg);
    return;
  }
  command_line->push_back(L'"');
  for (auto it = arg.begin();; ++it) {
    size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      command_line->append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      command_line->append(backslashes * 2 + 1, L'\\');
    } else {
      command_line->append(backslashes, L'\\');
    }
    command_line->push_back(*it);
  }
  command_line->push_back(L'"');
}

// Finds `name` in the directories of %PATH% only (never the current
// directory), trying it as given and with ".exe" added.
bool FindOnPath(const std::wstring& name, std::wstring* full_path) {
  DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (needed == 0) return false;
  std::wstring path(needed, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), needed));
  wchar_t found[MAX_PATH * 4];
  DWORD n = SearchPathW(path.c_str(), name.c_str(), L".exe", static_cast<DWORD>(std::size(found)),
                        found, nullptr);
  if (n == 0 || n >= std::size(found)) return false;
  full_path->assign(found, n);
  return true;
}

Handle OpenNul(DWORD access, SECURITY_ATTRIBUTES* inherit) {
  return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, inherit,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

Result<std::string> RunProgram(const std::string& name, const std::vector<std::string>& args,
                               bool* started, std::chrono::milliseconds time_limit) {
  if (started != nullptr) *started = false;

  const std::wstring wide_name = Widen(name);
  std::wstring program;
  if (!FindOnPath(wide_name, &program)) {
    return Errorf("exec: \"%s\": executable file not found in %%PATH%%", name);
  }

  std::wstring command_line;
  AppendQuoted(&command_line, wide_name);
  for (const std::string& arg : args) AppendQuoted(&command_line, Widen(arg));

  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle read_end, write_end;
  if (!CreatePipe(read_end.out(), write_end.out(), &inherit, 0)) {
    return Errorf("pipe: %s", WindowsErrorText(GetLastError()));
  }
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nul_in = OpenNul(GENERIC_READ, &inherit);
  Handle nul_err = OpenNul(GENERIC_WRITE, &inherit);
  if (!nul_in.valid() || !nul_err.valid()) {
    return Errorf("open NUL: %s", WindowsErrorText(GetLastError()));
  }

  // Hand the child exactly these three handles, so that a program started by
  // another thread at the same time cannot inherit our pipe.
  HANDLE inherited[3] = {nul_in.get(), write_end.get(), nul_err.get()};
  SIZE_T attr_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  auto attr_storage = std::make_unique<char[]>(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.get());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) {
    return Errorf("fork/exec %s: %s", name, WindowsErrorText(GetLastError()));
  }
  std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, decltype(&DeleteProcThreadAttributeList)> attr_guard(
      attrs, &DeleteProcThreadAttributeList);
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    return Errorf("fork/exec %s: %s", name, WindowsErrorText(GetLastError()));
  }

  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul_in.get();
  startup.StartupInfo.hStdOutput = write_end.get();
  startup.StartupInfo.hStdError = nul_err.get();
  startup.lpAttributeList = attrs;

  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, nullptr, &startup.StartupInfo, &info)) {
    return Errorf("fork/exec %s: %s", Narrow(program), WindowsErrorText(GetLastError()));
  }
  if (started != nullptr) *started = true;
  Handle process(info.hProcess);
  Handle thread(info.hThread);

  // Only the child may hold the write end now, so reading ends at its exit.
  write_end.Reset();
  nul_in.Reset();
  nul_err.Reset();

  // An anonymous pipe offers no wait with a time limit: look at it with
  // PeekNamedPipe, read only what is there, and otherwise wait a little on
  // the process, until the end of the output or the deadline.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(time_limit.count());
  auto left = [deadline]() -> DWORD {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 60000));
  };
  std::string output;
  DWORD read_error = 0;
  bool timed_out = false;
  char buffer[16384];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available, nullptr)) {
      DWORD err = GetLastError();
      if (err != ERROR_BROKEN_PIPE) read_error = err;
      break;
    }
    if (available == 0) {
      if (left() == 0) {
        timed_out = true;
        break;
      }
      // Once the program has ended, something it started may still hold the
      // pipe open: pause rather than spin.
      if (WaitForSingleObject(process.get(), std::min<DWORD>(left(), 10)) == WAIT_OBJECT_0) {
        Sleep(std::min<DWORD>(left(), 10));
      }
      continue;
    }
    DWORD n = 0;
    const DWORD wanted = std::min<DWORD>(available, sizeof buffer);
    if (!ReadFile(read_end.get(), buffer, wanted, &n, nullptr)) {
      DWORD err = GetLastError();
      if (err != ERROR_BROKEN_PIPE) read_error = err;
      break;
    }
    output.append(buffer, n);
  }
  read_end.Reset();

  while (!timed_out && WaitForSingleObject(process.get(), left()) == WAIT_TIMEOUT) {
    timed_out = left() == 0;
  }
  if (timed_out) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
    return Error(TimedOutMessage(name, time_limit));
  }
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.get(), &exit_code)) {
    return Errorf("wait: %s", WindowsErrorText(GetLastError()));
  }
  if (read_error != 0) return Errorf("read |0: %s", WindowsErrorText(read_error));
  if (exit_code != 0) return Errorf("exit status %d", exit_code);
  return output;
}

}  // namespace orvik::platform
