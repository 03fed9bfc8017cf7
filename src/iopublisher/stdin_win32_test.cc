// Standard input on Windows when it is redirected (a pipe): bytes pass
// unchanged and a closed pipe is the end of input.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "iopublisher/input_source.h"
#include "iopublisher/line_reader.h"

namespace orvik::iopublisher {
namespace {

TEST(StdinWin32Test, ReadsARedirectedInputToItsEnd) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  const HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
  ASSERT_TRUE(::SetStdHandle(STD_INPUT_HANDLE, read_end));
  std::unique_ptr<InputSource> source = NewStdinSource();
  ::SetStdHandle(STD_INPUT_HANDLE, saved);

  const std::string input = "Ahri\r\n\n\xc3\x89lise";  // "Élise" in UTF-8, no line end
  DWORD written = 0;
  ASSERT_TRUE(
      ::WriteFile(write_end, input.data(), static_cast<DWORD>(input.size()), &written, nullptr));
  ::CloseHandle(write_end);

  LineReader reader(std::move(source));
  EXPECT_EQ(reader.ReadLine().text, "Ahri\r\n");
  EXPECT_EQ(reader.ReadLine().text, "\n");
  LineRead last = reader.ReadLine();
  EXPECT_EQ(last.text, "\xc3\x89lise");
  EXPECT_EQ(last.error.value_or(""), "EOF");
  ::CloseHandle(read_end);
}

}  // namespace
}  // namespace orvik::iopublisher
