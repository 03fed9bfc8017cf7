// The Windows probe's system calls: the process list from a Toolhelp
// snapshot, command lines read with the limited query right, the folder of
// a process's executable, the lockfile and the running test of a process.
// No program is started.
#include "discovery/process_reader.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/win32_text.h"

namespace orvik::discovery {
namespace {

// Compared, ignoring case, with the bare file name of a snapshot entry, so a folder in this text
// would make it match nothing.
constexpr wchar_t kClientImage[] = L"LeagueClientUx.exe";

// NTSTATUS values (ntstatus.h clashes with windows.h).
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
// Treated like the length mismatch and the too-small code: QueryCommandLine enlarges its buffer
// and asks again. The top bit is set in all three, so they are negative as LONG and fail the
// status >= 0 test.
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005);
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);
constexpr LONG kStatusAccessDenied = static_cast<LONG>(0xC0000022);
// Like the two codes after it, this says that the system lacks the information class, so
// QueryCommandLine returns no value rather than a failure of the one process.
constexpr LONG kStatusInvalidInfoClass = static_cast<LONG>(0xC0000003);
constexpr LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002);
constexpr LONG kStatusNotSupported = static_cast<LONG>(0xC00000BB);
constexpr ULONG kProcessBasicInformation = 0;
constexpr ULONG kProcessCommandLineInformation = 60;  // Windows 8.1 and later

using NtQueryInformationProcessFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

// NtQueryInformationProcess, looked up in ntdll at first use.
NtQueryInformationProcessFn NtQuery() {
  // The static is initialised once, even when several threads call at the same time, and a null
  // result is kept as well. Callers must test for null before they call through it.
  static const NtQueryInformationProcessFn fn = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return NtQueryInformationProcessFn{nullptr};
    return reinterpret_cast<NtQueryInformationProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
  }();
  return fn;
}

// Owns a HANDLE.
class Handle {
 public:
  // Takes over failed handles too, so the result of an open call can be wrapped directly and
  // tested with valid() afterwards.
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  // OpenProcess reports failure as null, CreateFileW and CreateToolhelp32Snapshot as
  // INVALID_HANDLE_VALUE, so both must count as no handle.
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

CommandLine Failed(CommandLine::Status status, std::string error = "") {
  CommandLine result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

// The outcome of OpenProcess failing with `err`.
CommandLine OpenFailed(DWORD err) {
  if (err == ERROR_ACCESS_DENIED) return Failed(CommandLine::Status::kAccessDenied);
  // A process id that names no process any more.
  if (err == ERROR_INVALID_PARAMETER) return Failed(CommandLine::Status::kGone);
  return Failed(CommandLine::Status::kUnreadable, platform::WindowsErrorText(err));
}

// A failed exit code query counts as not ended. The read functions call this after an error to
// tell a process that exited midway from one that cannot be read.
bool Ended(HANDLE process) {
  DWORD code = 0;
  return GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
}

// Both ways of reading a command line end here. Empty text gives kRead with no arguments, not a
// failure, and ProbeWindows then turns to the lockfile.
CommandLine Split(const std::wstring& text) {
  CommandLine result;
  result.status = CommandLine::Status::kRead;
  result.args = SplitCommandLine(platform::Narrow(text));
  return result;
}

// The command line through ProcessCommandLineInformation: a UNICODE_STRING
// followed by its text. None when the system does not offer the class.
std::optional<CommandLine> QueryCommandLine(uint32_t pid) {
  NtQueryInformationProcessFn query = NtQuery();
  // No value makes ReadCommandLine give up this route for good, so trouble with a single process
  // must be returned as a CommandLine instead.
  if (query == nullptr) return std::nullopt;
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return OpenFailed(GetLastError());

  std::vector<std::byte> buffer(2048);
  for (int attempt = 0; attempt < 4; ++attempt) {
    ULONG needed = 0;
    const LONG status = query(process.get(), kProcessCommandLineInformation, buffer.data(),
                              static_cast<ULONG>(buffer.size()), &needed);
    if (status >= 0) {
      // The structure lies at the start of the buffer and its Buffer pointer leads into the same
      // vector, so the text has to be copied out before the vector is resized or destroyed.
      const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
      const auto* begin = reinterpret_cast<const std::byte*>(text->Buffer);
      if (text->Length == 0 || text->Buffer == nullptr) return Split(std::wstring());
      // The text must begin after the header and end inside the buffer. With a 16-byte header, a
      // Length of 40 and the first buffer of 2048 bytes, it may start at offsets 16 to 2008.
      if (begin < buffer.data() + sizeof(UNICODE_STRING) ||
          begin + text->Length > buffer.data() + buffer.size()) {
        return Failed(CommandLine::Status::kUnreadable, "malformed command line information");
      }
      // Length counts bytes and leaves out any terminator: 40 bytes make 20 characters.
      return Split(std::wstring(text->Buffer, text->Length / sizeof(wchar_t)));
    }
    if (status == kStatusInfoLengthMismatch || status == kStatusBufferOverflow ||
        status == kStatusBufferTooSmall) {
      // Doubling guarantees growth even when needed comes back as 0 or too low. In that case the
      // four attempts use 2048, 4096, 8192 and 16384 bytes.
      buffer.resize(std::max<size_t>(needed, buffer.size() * 2));
      continue;
    }
    if (status == kStatusInvalidInfoClass || status == kStatusNotImplemented ||
        status == kStatusNotSupported) {
      return std::nullopt;
    }
    if (status == kStatusAccessDenied) return Failed(CommandLine::Status::kAccessDenied);
    if (Ended(process.get())) return Failed(CommandLine::Status::kGone);
    return Failed(CommandLine::Status::kUnreadable,
                  "NtQueryInformationProcess: status " + std::to_string(status));
  }
  return Failed(CommandLine::Status::kUnreadable, "command line keeps growing");
}

// Copies `size` bytes at `address` in `process`.
bool ReadMemory(HANDLE process, const void* address, void* out, size_t size) {
  // A partial copy counts as failure, so the callers do not go on with a half-filled structure.
  SIZE_T read = 0;
  return ReadProcessMemory(process, address, out, size, &read) && read == size;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  // CommandLineToArgvW makes the calling program's own path of an empty
  // text.
  if (command_line.empty()) return {};
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(platform::Widen(command_line).c_str(), &argc);
  if (argv == nullptr) return {};
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(platform::Narrow(argv[i]));
  // The pointer array and the strings are one allocation, so a single call frees both, and only
  // after the arguments have been copied.
  LocalFree(argv);
  return args;
}

std::optional<CommandLine> ReadCommandLineByQuery(uint32_t pid) { return QueryCommandLine(pid); }

// Follows a chain of pointers: the basic information gives the address of the PEB, the PEB that of
// the process parameters, and these hold the length and address of the text. The addresses belong
// to the other process, so they go through ReadMemory and must not be dereferenced here.
CommandLine ReadCommandLineFromEnvironmentBlock(uint32_t pid) {
  NtQueryInformationProcessFn query = NtQuery();
  if (query == nullptr)
    return Failed(CommandLine::Status::kUnreadable, "no NtQueryInformationProcess");
  // Reading memory takes stronger rights than the query route, so this open can be refused for a
  // process that QueryCommandLine can read.
  Handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process.valid()) return OpenFailed(GetLastError());

  PROCESS_BASIC_INFORMATION basic = {};
  ULONG size = 0;
  const LONG status = query(process.get(), kProcessBasicInformation, &basic, sizeof basic, &size);
  if (status < 0) {
    if (status == kStatusAccessDenied) return Failed(CommandLine::Status::kAccessDenied);
    return Failed(CommandLine::Status::kUnreadable,
                  "NtQueryInformationProcess: status " + std::to_string(status));
  }
  PEB peb = {};
  RTL_USER_PROCESS_PARAMETERS parameters = {};
  if (basic.PebBaseAddress == nullptr ||
      !ReadMemory(process.get(), basic.PebBaseAddress, &peb, sizeof peb) ||
      peb.ProcessParameters == nullptr ||
      !ReadMemory(process.get(), peb.ProcessParameters, &parameters, sizeof parameters)) {
    // Saved before Ended, whose own system call may replace the last error.
    const DWORD err = GetLastError();
    if (Ended(process.get())) return Failed(CommandLine::Status::kGone);
    if (err == ERROR_ACCESS_DENIED) return Failed(CommandLine::Status::kAccessDenied);
    return Failed(CommandLine::Status::kUnreadable, platform::WindowsErrorText(err));
  }
  std::wstring text(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
  if (!text.empty() && !ReadMemory(process.get(), parameters.CommandLine.Buffer, text.data(),
                                   text.size() * sizeof(wchar_t))) {
    const DWORD err = GetLastError();
    if (Ended(process.get())) return Failed(CommandLine::Status::kGone);
    return Failed(CommandLine::Status::kUnreadable, platform::WindowsErrorText(err));
  }
  return Split(text);
}

namespace {

// Each method opens and closes its own handle, so a process can end between two calls. Only
// query_available_ carries over from one call to the next.
class Win32ProcessReader : public ProcessReader {
 public:
  Result<std::vector<uint32_t>> ListClientProcesses() override {
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) {
      return Errorf("CreateToolhelp32Snapshot: %s", platform::WindowsErrorText(GetLastError()));
    }
    std::vector<uint32_t> pids;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
      if (CompareStringOrdinal(entry.szExeFile, -1, kClientImage, -1, TRUE) == CSTR_EQUAL) {
        pids.push_back(entry.th32ProcessID);
      }
    }
    // The loop stops in the same way at the end of the list and on an error. Only the error code
    // tells them apart, and a list cut short must not pass for a complete one.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
      return Errorf("Process32NextW: %s", platform::WindowsErrorText(GetLastError()));
    }
    return pids;
  }

  CommandLine ReadCommandLine(uint32_t pid) override {
    if (query_available_) {
      std::optional<CommandLine> read = QueryCommandLine(pid);
      if (read) return std::move(*read);
      query_available_ = false;  // the same on every later call
    }
    return ReadCommandLineFromEnvironmentBlock(pid);
  }

  Result<std::string> ImageDirectory(uint32_t pid) override {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return Error(platform::WindowsErrorText(GetLastError()));
    std::wstring path(32768, L'\0');
    // Goes in as the capacity in characters and comes back as the length without the terminator,
    // which the resize below relies on.
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) {
      return Error(platform::WindowsErrorText(GetLastError()));
    }
    path.resize(size);
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return Errorf("no folder in %s", platform::Narrow(path));
    path.resize(slash);
    return platform::Narrow(path);
  }

  Result<std::string> ReadLockfile(const std::string& path) override {
    // Sharing read, write and delete access lets the file be opened while another process has it
    // open for writing, and lets it be deleted meanwhile.
    Handle file(CreateFileW(platform::Widen(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      return Errorf("open %s: %s", path, platform::WindowsErrorText(GetLastError()));
    }
    std::string text;
    char buffer[1024];
    // A lockfile is one short line; anything far longer is not one.
    while (text.size() < 65536) {
      DWORD n = 0;
      if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
        return Errorf("read %s: %s", path, platform::WindowsErrorText(GetLastError()));
      }
      // A successful read of 0 bytes is the end of the file. Content beyond the limit is cut off
      // without an error, and since the limit is tested before each read, the text can exceed it
      // by up to 1023 bytes.
      if (n == 0) break;
      text.append(buffer, n);
    }
    return text;
  }

  bool IsRunning(uint32_t pid) override {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // Refused: it exists, under protection or another user.
    if (!process.valid()) return GetLastError() == ERROR_ACCESS_DENIED;
    // A process that has exited can still be opened while somebody holds a handle to it, so the
    // exit code has to decide.
    return !Ended(process.get());
  }

 private:
  bool query_available_ = true;
};

}  // namespace

std::unique_ptr<ProcessReader> NewProcessReader() { return std::make_unique<Win32ProcessReader>(); }

// The one shared reader is made at the first call and stays owned by this function, while
// NewProcessReader hands each caller a reader of its own.
LockfileSource& SystemLockfileSource() {
  static LockfileSource* source = new Win32ProcessReader();  // lives until the process ends
  return *source;
}

}  // namespace orvik::discovery
