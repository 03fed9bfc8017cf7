// A buffered reader that splits an InputSource into lines.
#ifndef ORVIK_IOPUBLISHER_LINE_READER_H_
#define ORVIK_IOPUBLISHER_LINE_READER_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "iopublisher/input_source.h"

namespace orvik::iopublisher {

// The end-of-input text reported by LineReader::ReadLine.
inline constexpr const char kEndOfInput[] = "EOF";

// One read: the bytes taken and, when the read stopped before a line feed,
// why.
struct LineRead {
  // Everything read, up to and including the line feed; a partial line (or
  // nothing) when `error` is set.
  std::string text;
  // Unset when `text` ends with a line feed. Otherwise kEndOfInput at the end
  // of input, or the source's error message.
  std::optional<std::string> error;
  // The line was longer than kMaxLineBytes: its bytes were dropped as they
  // came, and `text` is empty.
  bool too_long = false;
};

class LineReader {
 public:
  static constexpr size_t kBufferSize = 4096;
  // The longest line kept, its line feed included: twice the longest share
  // code ("/import NAME CODE").
  static constexpr size_t kMaxLineBytes = 128 * 1024;

  explicit LineReader(std::unique_ptr<InputSource> source);

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads up to and including the next line feed. A line longer than the
  // buffer is still returned whole, up to kMaxLineBytes; a longer one is
  // read to its end without being kept (too_long), so that it costs no
  // more memory than the buffer. Bytes after the line feed stay buffered
  // for the next call. Carriage returns and everything else are kept as
  // read. After the end of input, each further call asks the source again.
  LineRead ReadLine();

 private:
  std::unique_ptr<InputSource> source_;
  char buf_[kBufferSize];
  size_t begin_ = 0;  // unread bytes are buf_[begin_, end_)
  size_t end_ = 0;
};

}  // namespace orvik::iopublisher

#endif  // ORVIK_IOPUBLISHER_LINE_READER_H_
