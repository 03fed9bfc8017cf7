#include "iopublisher/line_reader.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvik::iopublisher {
namespace {

// Hands out its chunks one Read at a time (each cut to the size asked for),
// then the end of input, or an error when `fail` is set.
class ChunkSource : public InputSource {
 public:
  ChunkSource(std::vector<std::string> chunks, bool fail)
      : chunks_(chunks.begin(), chunks.end()), fail_(fail) {}

  // Bytes beyond `n` stay at the front of the queue for the next call. An empty chunk would return
  // 0, which the reader takes for the end of input.
  Result<size_t> Read(char* buf, size_t n) override {
    if (chunks_.empty()) {
      if (fail_) return Errorf("device gone");
      return size_t{0};
    }
    std::string& c = chunks_.front();
    const size_t take = std::min(n, c.size());
    c.copy(buf, take);
    c.erase(0, take);
    if (c.empty()) chunks_.pop_front();
    return take;
  }

 private:
  std::deque<std::string> chunks_;
  bool fail_;
};

// The result holds at least one element, because the failing read is stored before the loop ends.
std::vector<LineRead> ReadAll(LineReader& r) {
  std::vector<LineRead> out;
  for (;;) {
    out.push_back(r.ReadLine());
    if (out.back().error) return out;
  }
}

TEST(LineReaderTest, SplitsChunksIntoLinesAsRead) {
  const std::string long_line = std::string(3 * LineReader::kBufferSize + 7, 'x') + "\n";
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    bool fail;
    std::vector<std::string> lines;  // each line read, the last one with an error
    std::string last_error;
  };
  const Case cases[] = {
      {"lines in one chunk", {"ahri\nzed\n"}, false, {"ahri\n", "zed\n", ""}, "EOF"},
      {"line split over chunks", {"ka", "i'sa", "\n"}, false, {"kai'sa\n", ""}, "EOF"},
      {"crlf and empty lines kept",
       {"ahri\r\n\n \t\n"},
       false,
       {"ahri\r\n", "\n", " \t\n", ""},
       "EOF"},
      {"last line without line end", {"zed\nlux"}, false, {"zed\n", "lux"}, "EOF"},
      {"nothing at all", {}, false, {""}, "EOF"},
      {"longer than the buffer", {long_line, "b\n"}, false, {long_line, "b\n", ""}, "EOF"},
      {"error mid-line", {"ok\nhal"}, true, {"ok\n", "hal"}, "device gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineReader r(std::make_unique<ChunkSource>(c.chunks, c.fail));
    std::vector<LineRead> got = ReadAll(r);
    ASSERT_EQ(got.size(), c.lines.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.lines[i]) << "line " << i;
      if (i + 1 < got.size()) {
        EXPECT_FALSE(got[i].error) << "line " << i;
      }
    }
    EXPECT_EQ(got.back().error.value_or("(none)"), c.last_error);
  }
}

// A line over the cap is read to its end and dropped, never held whole; the
// lines around it are read as ever.
TEST(LineReaderTest, LinesOverTheCapAreDropped) {
  const size_t cap = LineReader::kMaxLineBytes;
  const std::string at_cap = std::string(cap - 1, 'a') + "\n";
  const std::string huge(8 * cap, 'x');
  LineReader r(std::make_unique<ChunkSource>(
      std::vector<std::string>{at_cap, std::string(cap, 'b') + "\nzed\n", huge, "\n", huge},
      false));
  const std::vector<LineRead> got = ReadAll(r);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].text, at_cap);
  EXPECT_FALSE(got[0].too_long);
  for (size_t i : {1, 3, 4}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(got[i].too_long);
    EXPECT_EQ(got[i].text, "");
    EXPECT_LT(got[i].text.capacity(), cap);
  }
  EXPECT_EQ(got[2].text, "zed\n");
  EXPECT_FALSE(got[3].error);
  EXPECT_EQ(got[4].error.value_or(""), "EOF");  // the last, cut short by the end
}

// Standard input as a POSIX file descriptor.
#if !defined(_WIN32)
TEST(LineReaderTest, ReadsAPipeToItsEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string input = "Ahri\r\n\nNunu & Willump";
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);

  LineReader r(NewFdSource(fds[0]));
  std::vector<LineRead> got = ReadAll(r);
  ::close(fds[0]);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "Ahri\r\n");
  EXPECT_EQ(got[1].text, "\n");
  EXPECT_EQ(got[2].text, "Nunu & Willump");
  EXPECT_EQ(got[2].error.value_or(""), "EOF");
}

TEST(LineReaderTest, ReportsAnUnreadableDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  LineReader r(NewFdSource(fds[1]));  // the write end cannot be read
  LineRead got = r.ReadLine();
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(got.text, "");
  ASSERT_TRUE(got.error);
  EXPECT_NE(*got.error, "EOF");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the system's own error text open.
  EXPECT_EQ(got.error->rfind("read /dev/stdin: ", 0), 0u) << *got.error;
}
#endif  // !defined(_WIN32)

}  // namespace
}  // namespace orvik::iopublisher
