/*
 * Serves lines out of a fixed buffer and refills it only once it is used up, joining the pieces of
 * a line that spans several refills.
 */
#include "iopublisher/line_reader.h"

#include <cstring>
#include <utility>

namespace orvik::iopublisher {

LineReader::LineReader(std::unique_ptr<InputSource> source) : source_(std::move(source)) {}

LineRead LineReader::ReadLine() {
  LineRead out;
  for (;;) {
    if (begin_ < end_) {
      const char* start = buf_ + begin_;
      const void* lf = std::memchr(start, '\n', end_ - begin_);
      const size_t n = lf != nullptr ? static_cast<const char*>(lf) - start + 1 : end_ - begin_;
      if (!out.too_long && out.text.size() + n > kMaxLineBytes) {
        out.too_long = true;
        // Swapping with an empty string gives the memory back; clear() would keep the capacity
        // grown so far.
        std::string().swap(out.text);
      }
      if (!out.too_long) out.text.append(start, n);
      begin_ += n;
      if (lf != nullptr) return out;
    }
    begin_ = end_ = 0;
    Result<size_t> got = source_->Read(buf_, kBufferSize);
    if (!got) {
      out.error = got.error().message();
      return out;
    }
    if (*got == 0) {
      out.error = kEndOfInput;
      return out;
    }
    end_ = *got;
  }
}

}  // namespace orvik::iopublisher
