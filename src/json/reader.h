// The pull reader: one pass over JSON bytes (RFC 8259), token by token.
//
// Every consumer (generic values in parse.h, records in record.h, the settings
// document in gamesettings/) reads through this one class. It checks the whole
// grammar itself (commas, colons, nesting, literals, numbers, strings), so a
// consumer only reacts to the tokens it is given and never sees malformed
// input. Nothing recurses: nesting is tracked in a bit stack, limited to
// kMaxDepth levels.
//
// Strings are unescaped as they are read. Each byte that is not part of a
// valid UTF-8 sequence becomes U+FFFD (one per byte, so E2 82 followed by a
// non-continuation byte gives two), and each \u escape of an unpaired
// surrogate becomes one U+FFFD. When a string holds no escape and no invalid
// byte, text() points straight into the input and nothing is copied.
//
// Two kinds of failure:
//  - syntax errors (malformed text, input ending inside the value, nesting
//    too deep, anything but white space after the value in whole-text mode)
//    stop the reader: Next() returns Token::kError from then on;
//  - value errors (a number too large for a double, a value of the wrong
//    kind for a record field) are noted with Defer() by the consumer, which
//    reads on to the end of the value; Finish() then reports the first one,
//    unless a syntax error came later, which wins.
//
// Usage:
//   Reader reader(bytes, Mode::kStream);
//   Token t = reader.Next();
//   ... consume the value that starts with t ...
//   Status status = reader.Finish();
#ifndef ORVIK_JSON_READER_H_
#define ORVIK_JSON_READER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvik::json {

// How the input is delimited.
enum class Mode {
  // The whole input must be exactly one value, with optional white space
  // around it. Anything else after the value is a syntax error, and so is an
  // input of white space only. (Settings files.)
  kWholeText,
  // The first value of the input is read and whatever follows it is never
  // looked at. An input that ends before a value begins, or inside the value,
  // is an error. (HTTP response bodies.)
  kStream,
};

// Arrays and objects may nest this deep; one level more is a syntax error.
inline constexpr int kMaxDepth = 10000;

enum class Token : uint8_t {
  kNull,
  kFalse,
  kTrue,
  kNumber,  // text() is the literal, e.g. "-12.5e3"
  kString,  // a string value; text() is its unescaped contents
  kName,    // an object member's name; text() is its unescaped contents.
            // The member's value is the next token.
  kBeginArray,
  kEndArray,
  kBeginObject,
  kEndObject,
  kEnd,    // the top-level value is complete (and, in whole-text mode,
           // only white space follows it)
  kError,  // syntax error; see error()
};

class Reader {
 public:
  Reader(std::string_view input, Mode mode);

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads the next token. After kEnd or kError, returns the same again.
  Token Next();

  // The contents of the last kString or kName token, or the literal of the
  // last kNumber token. Valid until the next call of Next().
  std::string_view text() const { return text_; }

  // For the last kNumber: whether the literal has neither a fraction nor an
  // exponent.
  bool number_is_integer() const { return number_is_integer_; }

  // The last kNumber as the nearest double. Fails when its magnitude is too
  // large for a double; numbers too small for one become (signed) zero.
  Result<double> NumberAsDouble() const;

  // The last kNumber as an int64_t, when it is written without fraction or
  // exponent and fits; otherwise nothing. "-0" gives 0.
  std::optional<int64_t> NumberAsInt64() const;

  // Skips the rest of the value whose first token `first` was just returned
  // by Next(): for kBeginArray/kBeginObject reads up to the matching end,
  // for any other token does nothing. Returns false on a syntax error.
  bool SkipValue(Token first);

  // Passes over the value of the object member whose kName token Next()
  // just returned, finding its end by its brackets and strings only, and
  // sets *span to its text (surrounding white space left out). Nothing in
  // it is checked: this is for a value the caller reads with a Reader of its
  // own, which checks it then, and it costs a fraction of SkipValue. A
  // syntax error (false) when no value starts there or the input ends
  // inside it; a value that is not well-formed may give a span that is not
  // one value, which the caller's own read then rejects.
  bool PassOverMemberValue(std::string_view* span);

  // Notes a value error. The first one noted is kept.
  void Defer(Error error);

  // Reads to kEnd (which in whole-text mode checks that only white space
  // follows the value) and returns the outcome of the whole read: the syntax
  // error if there was one, else the first deferred value error, else OK.
  // Call it once the top-level value has been consumed.
  Status Finish();

  // Whether a syntax error has stopped the reader.
  bool syntax_failed() const { return error_.has_value(); }

  // The syntax error. Precondition: Next() returned kError.
  const Error& error() const { return *error_; }

  // Byte offset of the next unread byte.
  size_t offset() const { return static_cast<size_t>(pos_ - begin_); }

  // Current nesting depth (0 outside any array or object).
  int depth() const { return depth_; }

 private:
  enum class State : uint8_t {
    kStart,        // before the top-level value
    kArrayFirst,   // after '[': a value or ']'
    kObjectFirst,  // after '{': a name or '}'
    kValue,        // after ':' or an array's ',': a value
    kName,         // after an object's ',': a name
    kAfterValue,   // after a value: ',', the closing bracket, or the end
    kDone,         // kEnd was returned
    kFailed,       // kError was returned
  };

  Token Fail(std::string message);
  Token FailAtByte(const char* context);
  Token ReadValueToken();
  Token ReadNumber();
  bool ReadString();  // sets text_, or fails
  bool ReadStringSlow(const char* start);
  Token ReadLiteral(std::string_view word, Token token);
  Token Push(bool is_object);
  Token Pop(bool is_object);
  void SkipWhiteSpace();
  bool InObject() const;

  const char* begin_;
  const char* pos_;
  const char* end_;
  Mode mode_;
  State state_ = State::kStart;
  int depth_ = 0;
  bool number_is_integer_ = false;
  // One bit per open container: set for an object.
  std::vector<uint64_t> kinds_;
  std::string_view text_;
  std::string scratch_;  // unescaped strings live here when they need copying
  std::optional<Error> error_;
  std::optional<Error> deferred_;
};

}  // namespace orvik::json

#endif  // ORVIK_JSON_READER_H_
