/*
 * Splits JSON text into tokens, one for each call of Next, without building values. It is a state
 * machine: state_ says what may come next, while depth_ and kinds_ record the open containers, so
 * nesting uses no recursion. A string, name or number leaves its content in text_, which a later
 * token replaces, so callers use or copy it before reading on. The first syntax error stops the
 * reader for good, whereas a deferred error lets it go on. Finish reads what is left and then
 * decides which of the two to report.
 */
#include "json/reader.h"

#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

#include "json/utf8.h"

namespace orvik::json {

namespace {

// Bytes that end the fast scan of a string: the quote, the backslash,
// control characters and every non-ASCII byte.
constexpr auto kStringStop = [] {
  std::array<bool, 256> table{};
  // Bytes left false are ASCII and can be taken as they are; 0x7F is one of them.
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// What PassOverMemberValue looks for: quotes, brackets, and what ends a
// scalar (a comma, white space).
constexpr uint8_t kPassPlain = 0;
constexpr uint8_t kPassQuote = 1;
constexpr uint8_t kPassOpen = 2;
constexpr uint8_t kPassClose = 3;
constexpr uint8_t kPassSeparator = 4;
// Both kinds of bracket share a class because PassOverMemberValue keeps a single depth count for
// them. Digits, letters, colons and the rest stay plain.
constexpr std::array<uint8_t, 256> kPassClass = [] {
  std::array<uint8_t, 256> table{};
  table['"'] = kPassQuote;
  table['{'] = table['['] = kPassOpen;
  table['}'] = table[']'] = kPassClose;
  table[','] = table[' '] = table['\t'] = table['\n'] = table['\r'] = kPassSeparator;
  return table;
}();

// Whether any of the eight bytes at p is a quote or a backslash. May report
// one where there is none, never the reverse.
bool HasQuoteOrBackslash(const char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x8080808080808080;
  uint64_t v;
  // Copying with memcpy lets p have any alignment. The caller must make sure that eight bytes are
  // there.
  std::memcpy(&v, p, sizeof v);
  // The exclusive or turns each byte equal to the quote into zero, which reduces the question to
  // finding a zero byte.
  const uint64_t quote = v ^ (kOnes * '"');
  const uint64_t backslash = v ^ (kOnes * '\\');
  // Subtracting 1 from a zero byte gives 0xFF and so sets its high bit. For the letter a, 0x61 ^
  // 0x22 is 0x43, and 0x42 leaves the bit clear. The masks with the complement drop bytes whose
  // high bit was set beforehand.
  return (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHigh;
}

// Whether any of the eight bytes at p is a string stop byte. May report one
// where there is none (then the caller looks byte by byte), never the
// reverse.
bool HasStringStop(const char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x8080808080808080;
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  uint64_t quote = v ^ (kOnes * '"');
  uint64_t backslash = v ^ (kOnes * '\\');
  // Three tests in one word. A tab, 0x09, minus 0x20 wraps to 0xE9 and has its high bit set; the
  // letter a, 0x61, gives 0x41 and does not. Quote and backslash become zero first and wrap when 1
  // is taken away.
  uint64_t stops = (v - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes);
  // A byte below 0x20 or equal to '"' or '\\' borrows into its high bit;
  // bytes of 0x80 and above have it set anyway.
  return ((stops & ~v) | v) & kHigh;
}

// Exactly the four bytes that JSON allows between tokens. The library's isspace would also take
// vertical tab and form feed.
bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at p (p + 4 <= end is checked by the caller), or -1.
int Hex4(const char* p) {
  // Builds the value from the left: "20AC" goes through 2, 32 and 522 to 8364, which is 0x20AC.
  // Four digits reach 0xFFFF at most, so -1 cannot be mistaken for a value.
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = HexDigit(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Shows a byte in single quotes for an error message. Bytes outside printable ASCII appear in hex,
// so 0xEF becomes '\xef' and the message stays ASCII.
std::string QuoteByte(char c) {
  // Where char is signed, bytes from 0x80 up would be negative and fail the range tests below.
  auto u = static_cast<unsigned char>(c);
  if (u == '\'') return "'\\''";
  if (u == '\\') return "'\\\\'";
  if (u == '"') return "'\"'";
  if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
  return fmt::sprintf("'\\x%02x'", u);
}

}  // namespace

// The input is not copied, so its bytes must stay in place for as long as the reader is used.
Reader::Reader(std::string_view input, Mode mode)
    : begin_(input.data()), pos_(input.data()), end_(input.data() + input.size()), mode_(mode) {}

Token Reader::Fail(std::string message) {
  // The first error is kept, since later ones would just be consequences of it. The failed state
  // makes Next return kError from now on.
  if (!error_) error_.emplace(std::move(message));
  state_ = State::kFailed;
  text_ = {};
  return Token::kError;
}

// Expects pos_ to be on the byte that could not be accepted, as both the character and the offset
// in the message come from there. The context completes the sentence between them.
Token Reader::FailAtByte(const char* context) {
  if (pos_ >= end_) return Fail("unexpected end of JSON input");
  return Fail(
      fmt::sprintf("invalid character %s %s at offset %d", QuoteByte(*pos_), context, offset()));
}

void Reader::SkipWhiteSpace() {
  while (pos_ < end_ && IsWhiteSpace(*pos_)) ++pos_;
}

bool Reader::InObject() const {
  // Needs at least one open container. The innermost one has index depth_ - 1: at depth 66 that is
  // 65, kept in word 1, bit 1.
  int level = depth_ - 1;
  return (kinds_[static_cast<size_t>(level) / 64] >> (level % 64)) & 1;
}

Token Reader::Push(bool is_object) {
  // Checked before pos_ moves, so the offset in the message is that of the bracket that went too
  // deep.
  if (depth_ >= kMaxDepth) {
    return Fail(fmt::sprintf("exceeded max depth of %d at offset %d", kMaxDepth, offset()));
  }
  ++pos_;
  size_t word = static_cast<size_t>(depth_) / 64;
  uint64_t bit = uint64_t{1} << (depth_ % 64);
  // A new word is needed when the 65th container opens for the first time, and so on by 64. Pop
  // does not shrink the vector, so later containers at the same depth reuse the word.
  if (word == kinds_.size()) kinds_.push_back(0);
  if (is_object) {
    kinds_[word] |= bit;
  } else {
    // The bit may still be set from an object that was open at this depth before, so an array has
    // to clear it.
    kinds_[word] &= ~bit;
  }
  ++depth_;
  state_ = is_object ? State::kObjectFirst : State::kArrayFirst;
  return is_object ? Token::kBeginObject : Token::kBeginArray;
}

// The caller has already matched the closing byte to the innermost container. A closed container
// is itself a finished value, hence the state.
Token Reader::Pop(bool is_object) {
  ++pos_;
  --depth_;
  state_ = State::kAfterValue;
  return is_object ? Token::kEndObject : Token::kEndArray;
}

// Takes one step of the state machine. The loop goes round again just after a comma, which yields
// no token of its own.
Token Reader::Next() {
  for (;;) {
    switch (state_) {
      case State::kFailed:
        return Token::kError;
      case State::kDone:
        return Token::kEnd;
      case State::kStart:
      case State::kValue:
        SkipWhiteSpace();
        return ReadValueToken();
      case State::kArrayFirst:
        SkipWhiteSpace();
        // A closing bracket is accepted here, right after the opening one, and in kAfterValue.
        // After a comma the state is kValue, where it is an error, and that is what rules out
        // "[1,]". Objects work the same way with kObjectFirst and kName.
        if (pos_ < end_ && *pos_ == ']') return Pop(false);
        return ReadValueToken();
      case State::kObjectFirst:
        SkipWhiteSpace();
        if (pos_ < end_ && *pos_ == '}') return Pop(true);
        [[fallthrough]];
      case State::kName:
        SkipWhiteSpace();
        if (pos_ >= end_ || *pos_ != '"') {
          return FailAtByte("looking for beginning of object key string");
        }
        // The name and its colon are consumed in one call, so a kName token promises that the
        // colon was there and that a value must follow.
        if (!ReadString()) return Token::kError;
        SkipWhiteSpace();
        if (pos_ >= end_ || *pos_ != ':') return FailAtByte("after object key");
        ++pos_;
        state_ = State::kValue;
        return Token::kName;
      case State::kAfterValue: {
        if (depth_ == 0) {
          // Whole-text mode allows nothing but white space after the value. A stream stops right
          // behind it without looking further, so "{}x" ends normally there.
          if (mode_ == Mode::kWholeText) {
            SkipWhiteSpace();
            if (pos_ < end_) return FailAtByte("after top-level value");
          }
          state_ = State::kDone;
          return Token::kEnd;
        }
        SkipWhiteSpace();
        bool in_object = InObject();
        if (pos_ < end_ && *pos_ == ',') {
          ++pos_;
          state_ = in_object ? State::kName : State::kValue;
          continue;
        }
        // The closing byte must fit the innermost container, so "[1}" fails here.
        if (pos_ < end_ && *pos_ == (in_object ? '}' : ']')) {
          return Pop(in_object);
        }
        return FailAtByte(in_object ? "after object key:value pair" : "after array element");
      }
    }
  }
}

// The first byte alone decides what kind of value this is. Callers have already skipped white
// space.
Token Reader::ReadValueToken() {
  if (pos_ >= end_) return Fail("unexpected end of JSON input");
  switch (*pos_) {
    case '{':
      return Push(true);
    case '[':
      return Push(false);
    case '"':
      // ReadString leaves state_ alone on success because names use it too, and those are followed
      // by a different state.
      if (!ReadString()) return Token::kError;
      state_ = State::kAfterValue;
      return Token::kString;
    case 't':
      return ReadLiteral("true", Token::kTrue);
    case 'f':
      return ReadLiteral("false", Token::kFalse);
    case 'n':
      return ReadLiteral("null", Token::kNull);
    default:
      if (*pos_ == '-' || IsDigit(*pos_)) return ReadNumber();
      return FailAtByte("looking for beginning of value");
  }
}

// Does not look at the byte after the word. "nulls" gives a null token, and the s is left to the
// next call, which refuses it or, at the end of a stream's value, does not look at it.
Token Reader::ReadLiteral(std::string_view word, Token token) {
  for (char c : word) {
    if (pos_ >= end_ || *pos_ != c) {
      return FailAtByte(fmt::sprintf("in literal %s (expecting %s)", word, QuoteByte(c)).c_str());
    }
    ++pos_;
  }
  state_ = State::kAfterValue;
  return token;
}

// Checks the grammar and marks the extent of the number, but converts nothing; NumberAsDouble and
// NumberAsInt64 work from text_ later.
Token Reader::ReadNumber() {
  const char* start = pos_;
  bool integer = true;
  if (*pos_ == '-') ++pos_;
  // A leading zero is the whole integer part, so "01" reads as 0 and the 1 is left over for the
  // next call to judge.
  if (pos_ < end_ && *pos_ == '0') {
    ++pos_;
  } else if (pos_ < end_ && IsDigit(*pos_)) {
    while (pos_ < end_ && IsDigit(*pos_)) ++pos_;
  } else {
    return FailAtByte("in numeric literal");
  }
  if (pos_ < end_ && *pos_ == '.') {
    integer = false;
    ++pos_;
    if (pos_ >= end_ || !IsDigit(*pos_)) {
      return FailAtByte("after decimal point in numeric literal");
    }
    while (pos_ < end_ && IsDigit(*pos_)) ++pos_;
  }
  if (pos_ < end_ && (*pos_ == 'e' || *pos_ == 'E')) {
    integer = false;
    ++pos_;
    if (pos_ < end_ && (*pos_ == '+' || *pos_ == '-')) ++pos_;
    if (pos_ >= end_ || !IsDigit(*pos_)) {
      return FailAtByte("in exponent of numeric literal");
    }
    while (pos_ < end_ && IsDigit(*pos_)) ++pos_;
  }
  text_ = std::string_view(start, static_cast<size_t>(pos_ - start));
  number_is_integer_ = integer;
  state_ = State::kAfterValue;
  return Token::kNumber;
}

// Starts on the opening quote and ends behind the closing one. As long as the content needs no
// change, text_ is taken straight from the input; ReadStringSlow takes over at the first byte that
// does.
bool Reader::ReadString() {
  ++pos_;  // the opening quote
  const char* start = pos_;
  const auto* end = reinterpret_cast<const unsigned char*>(end_);
  while (pos_ < end_) {
    // Eight bytes at a time while none of them needs a closer look.
    while (end_ - pos_ >= 8 && !HasStringStop(pos_)) pos_ += 8;
    if (pos_ >= end_) break;
    auto c = static_cast<unsigned char>(*pos_);
    // The eight-byte test says that a stop is somewhere in the block, not where, so the plain
    // bytes before it are stepped over singly.
    if (!kStringStop[c]) {
      ++pos_;
      continue;
    }
    if (c == '"') {
      text_ = std::string_view(start, static_cast<size_t>(pos_ - start));
      ++pos_;
      return true;
    }
    if (c >= 0x80) {
      size_t length =
          internal::ValidMultiByteLength(reinterpret_cast<const unsigned char*>(pos_), end);
      // A valid character needs no copy and stays part of the span.
      if (length != 0) {
        pos_ += length;
        continue;
      }
    }
    // An escape, a control character or an invalid byte: copy from here on.
    return ReadStringSlow(start);
  }
  Fail("unexpected end of JSON input");
  return false;
}

bool Reader::ReadStringSlow(const char* start) {
  // The bytes from start to pos_ have been examined by ReadString and can be copied unchanged. The
  // assignment also discards what the previous string left in the buffer.
  scratch_.assign(start, static_cast<size_t>(pos_ - start));
  const auto* end = reinterpret_cast<const unsigned char*>(end_);
  while (pos_ < end_) {
    auto c = static_cast<unsigned char>(*pos_);
    if (c == '"') {
      text_ = scratch_;
      ++pos_;
      return true;
    }
    if (c < 0x20) {
      FailAtByte("in string literal");
      return false;
    }
    if (c < 0x80 && c != '\\') {
      scratch_.push_back(static_cast<char>(c));
      ++pos_;
      continue;
    }
    if (c >= 0x80) {
      size_t length =
          internal::ValidMultiByteLength(reinterpret_cast<const unsigned char*>(pos_), end);
      if (length == 0) {
        // Moves on by one byte only, so the next byte is judged afresh: a truncated E2 82 becomes
        // two replacement characters.
        scratch_.append(internal::kReplacementUtf8);
        ++pos_;
      } else {
        scratch_.append(pos_, length);
        pos_ += length;
      }
      continue;
    }
    // A backslash escape.
    ++pos_;
    if (pos_ >= end_) break;
    char escape = *pos_;
    switch (escape) {
      case '"':
      case '\\':
      case '/':
        scratch_.push_back(escape);
        break;
      case 'b':
        scratch_.push_back('\b');
        break;
      case 'f':
        scratch_.push_back('\f');
        break;
      case 'n':
        scratch_.push_back('\n');
        break;
      case 'r':
        scratch_.push_back('\r');
        break;
      case 't':
        scratch_.push_back('\t');
        break;
      case 'u': {
        ++pos_;
        for (int i = 0; i < 4; ++i) {
          if (pos_ + i >= end_ || HexDigit(pos_[i]) < 0) {
            pos_ += i;
            FailAtByte("in \\u hexadecimal character escape");
            return false;
          }
        }
        auto code = static_cast<uint32_t>(Hex4(pos_));
        pos_ += 4;
        if (code >= 0xD800 && code < 0xE000) {
          // A surrogate: only a high one directly followed by an escaped low
          // one makes a character; each other one is U+FFFD on its own.
          if (code < 0xDC00 && end_ - pos_ >= 6 && pos_[0] == '\\' && pos_[1] == 'u') {
            int low = Hex4(pos_ + 2);
            if (low >= 0xDC00 && low < 0xE000) {
              code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
              pos_ += 6;
              internal::AppendUtf8(&scratch_, code);
              continue;
            }
          }
          scratch_.append(internal::kReplacementUtf8);
          continue;
        }
        internal::AppendUtf8(&scratch_, code);
        continue;
      }
      default:
        FailAtByte("in string escape code");
        return false;
    }
    ++pos_;
  }
  Fail("unexpected end of JSON input");
  return false;
}

// Finds the end of a member's value by counting brackets and stepping over strings, which is less
// work than reading tokens. What lies between is not checked as JSON, so the span is text still to
// be parsed.
bool Reader::PassOverMemberValue(std::string_view* span) {
  if (state_ == State::kFailed) return false;
  // kValue also follows a comma in an array, so the container is checked too. That state occurs
  // just inside a container, which is what InObject needs.
  if (state_ != State::kValue || !InObject()) {
    Fail("passing over a value: not after an object member's name");
    return false;
  }
  SkipWhiteSpace();
  const char* start = pos_;
  // Counts the brackets opened within this value. The reader's own depth_ and kinds_ stay as they
  // are, since the value closes whatever it opens.
  int depth = 0;
  for (;;) {
    while (pos_ < end_ && kPassClass[static_cast<unsigned char>(*pos_)] == kPassPlain) ++pos_;
    if (pos_ >= end_) break;
    const uint8_t kind = kPassClass[static_cast<unsigned char>(*pos_)];
    if (kind == kPassQuote) {
      // To the closing quote; an escaped character is passed over whole.
      bool closed = false;
      ++pos_;
      while (pos_ < end_) {
        while (end_ - pos_ >= 8 && !HasQuoteOrBackslash(pos_)) pos_ += 8;
        while (pos_ < end_ && *pos_ != '"' && *pos_ != '\\') ++pos_;
        if (pos_ >= end_) break;
        // Steps over the quote or backslash it stopped at. After a backslash the next character is
        // skipped as well, so neither an escaped quote nor the second of two backslashes is taken
        // for something else.
        if (*pos_++ == '"') {
          closed = true;
          break;
        }
        if (pos_ >= end_) break;
        ++pos_;  // the escaped character
      }
      if (!closed) {
        Fail("unexpected end of JSON input");
        return false;
      }
      // Outside any bracket a string is the whole value; inside one it is just content.
      if (depth == 0) break;
    } else if (kind == kPassOpen) {
      ++depth;
      ++pos_;
    } else if (kind == kPassClose) {
      if (depth == 0) break;  // the object's end: a scalar ended before it
      ++pos_;
      // For [1,[2]] the count goes 1, 2, 1, 0, and the value ends with the bracket that brings it
      // to zero.
      if (--depth == 0) break;
    } else {  // a comma or white space: the end of a scalar
      if (depth == 0) break;
      ++pos_;
    }
  }
  // The input ended inside a bracket. A scalar that runs up to the end of the input gets through
  // here, and the next call of Next reports that the object was not closed.
  if (depth > 0) {
    Fail("unexpected end of JSON input");
    return false;
  }
  // Nothing stood between the colon and the byte that ended the scan, as in {"a":}.
  if (pos_ == start) {
    if (pos_ >= end_) {
      Fail("unexpected end of JSON input");
    } else {
      FailAtByte("looking for beginning of value");
    }
    return false;
  }
  *span = std::string_view(start, static_cast<size_t>(pos_ - start));
  state_ = State::kAfterValue;
  return true;
}

bool Reader::SkipValue(Token first) {
  if (first == Token::kError) return false;
  if (first != Token::kBeginArray && first != Token::kBeginObject) return true;
  // The opening token has already raised depth_, so this is the depth around the value. Tokens are
  // read until depth_ is back there. Next cannot return kEnd while a container is open, so the
  // loop ends by depth or by error.
  int outer = depth_ - 1;
  while (depth_ > outer) {
    if (Next() == Token::kError) return false;
  }
  return true;
}

// Keeps the first deferred error and leaves state_ alone, so reading continues as if nothing had
// happened.
void Reader::Defer(Error error) {
  if (!deferred_) deferred_.emplace(std::move(error));
}

// May be called part way through: it reads the remaining tokens so that a syntax error further on
// is still found. Such an error takes precedence over a deferred one.
Status Reader::Finish() {
  for (;;) {
    Token token = Next();
    if (token == Token::kEnd || token == Token::kError) break;
  }
  if (error_) return *error_;
  if (deferred_) return *deferred_;
  return OkStatus();
}

// Meant to be called while text_ still holds a number token, whose grammar ReadNumber has checked.
Result<double> Reader::NumberAsDouble() const {
  double value = 0;
  const char* first = text_.data();
  const char* last = first + text_.size();
  std::from_chars_result r = std::from_chars(first, last, value);
  if (r.ec == std::errc()) return value;
  // Out of range: too large (an error) or too small (zero). The power of
  // ten of the first significant digit tells which.
  const char* p = first;
  bool negative = *p == '-';
  if (negative) ++p;
  // The power of ten is integer_digits - 1 - first_significant + exponent, with digits indexed as
  // if there were no point. For 123e400 that is 3 - 1 - 0 + 400 = 402, too large; for 1e-400 it is
  // -400, too small. With 400 zeros after "0." and then 1e800 it is 1 - 1 - 401 + 800 = 399.
  int64_t integer_digits = 0;
  int64_t digit_index = 0;
  int64_t first_significant = -1;
  bool in_fraction = false;
  for (; p < last && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      in_fraction = true;
      continue;
    }
    if (!in_fraction) ++integer_digits;
    if (first_significant < 0 && *p != '0') first_significant = digit_index;
    ++digit_index;
  }
  int64_t exponent = 0;
  if (p < last) {
    ++p;  // 'e' or 'E'
    bool exponent_negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    for (; p < last; ++p) {
      // Digits stop counting once the exponent has reached a thousand million, so it cannot
      // overflow however long it is written; its size is beyond doubt by then.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  // The sign is enough to decide, because numbers with a power near zero fit a double and never
  // get this far. If no digit is significant the number is zero, whatever its exponent.
  if (first_significant >= 0 && integer_digits - 1 - first_significant + exponent > 0) {
    return Errorf("number %s is out of range for a double", std::string(text_));
  }
  // Keeps the sign of a number that vanished, so -1e-400 becomes negative zero.
  return negative ? -0.0 : 0.0;
}

// Empty for a number written with a fraction or exponent, even a whole one such as 1e2, and for an
// integer outside the int64 range. "-0" gives plain 0.
std::optional<int64_t> Reader::NumberAsInt64() const {
  if (!number_is_integer_) return std::nullopt;
  int64_t value = 0;
  const char* last = text_.data() + text_.size();
  std::from_chars_result r = std::from_chars(text_.data(), last, value);
  if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
  return value;
}

}  // namespace orvik::json
