// Standard input on Windows.
//
// A console hands out UTF-16 through ReadConsoleW; reading it as bytes would
// give text in the console's code page, so console input is converted to
// UTF-8 here. Redirected input (a pipe or a file) is read as bytes unchanged.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "iopublisher/input_source.h"

namespace orvik::iopublisher {
namespace {

constexpr wchar_t kCtrlZ = 0x1A;

class StdinSource : public InputSource {
 public:
  StdinSource() : handle_(::GetStdHandle(STD_INPUT_HANDLE)) {
    DWORD mode = 0;
    console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
               ::GetConsoleMode(handle_, &mode) != 0;
  }

  Result<size_t> Read(char* buf, size_t n) override {
    if (n == 0) return size_t{0};
    return console_ ? ReadFromConsole(buf, n) : ReadPipe(buf, n);
  }

 private:
  Result<size_t> ReadPipe(char* buf, size_t n) {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return size_t{0};
    const DWORD want = n > 0x10000 ? 0x10000 : static_cast<DWORD>(n);
    DWORD got = 0;
    if (::ReadFile(handle_, buf, want, &got, nullptr) == 0) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return size_t{0};
      return Errorf("read stdin: Windows error %d", static_cast<int>(err));
    }
    return static_cast<size_t>(got);
  }

  Result<size_t> ReadFromConsole(char* buf, size_t n) {
    while (pending_.empty()) {
      if (at_end_) return size_t{0};
      wchar_t wide[1024];
      DWORD got = 0;
      if (::ReadConsoleW(handle_, wide, 1024, &got, nullptr) == 0) {
        return Errorf("read stdin: Windows error %d", static_cast<int>(::GetLastError()));
      }
      if (got == 0) return size_t{0};
      // Ctrl+Z typed at the start of a line ends console input.
      if (wide[0] == kCtrlZ) {
        at_end_ = true;
        return size_t{0};
      }
      carry_.append(wide, got);
      // A surrogate pair may be split across two reads: keep a trailing high
      // surrogate for the next one.
      size_t complete = carry_.size();
      const wchar_t last = carry_[complete - 1];
      if (last >= 0xD800 && last <= 0xDBFF) --complete;
      if (complete == 0) continue;
      const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, carry_.data(), static_cast<int>(complete),
                                              nullptr, 0, nullptr, nullptr);
      if (bytes <= 0) {
        return Errorf("read stdin: Windows error %d", static_cast<int>(::GetLastError()));
      }
      pending_.resize(static_cast<size_t>(bytes));
      ::WideCharToMultiByte(CP_UTF8, 0, carry_.data(), static_cast<int>(complete), pending_.data(),
                            bytes, nullptr, nullptr);
      carry_.erase(0, complete);
      offset_ = 0;
    }
    const size_t take = std::min(n, pending_.size() - offset_);
    std::memcpy(buf, pending_.data() + offset_, take);
    offset_ += take;
    if (offset_ == pending_.size()) {
      pending_.clear();
      offset_ = 0;
    }
    return take;
  }

  HANDLE handle_;
  bool console_ = false;
  bool at_end_ = false;
  std::wstring carry_;   // UTF-16 not yet converted (a lone high surrogate)
  std::string pending_;  // UTF-8 converted but not yet handed out
  size_t offset_ = 0;
};

}  // namespace

std::unique_ptr<InputSource> NewStdinSource() { return std::make_unique<StdinSource>(); }

}  // namespace orvik::iopublisher
