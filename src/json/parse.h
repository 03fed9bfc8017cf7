// Decoding JSON into generic values.
#ifndef ORVIK_JSON_PARSE_H_
#define ORVIK_JSON_PARSE_H_

#include <string_view>

#include "base/result.h"
#include "json/reader.h"
#include "json/value.h"

namespace orvik::json {

// Decodes one JSON value from `bytes`, delimited as `mode` says (reader.h).
// Numbers become the nearest double; a number too large for a double is an
// error, one too small becomes zero. When an object holds a name twice, the
// later member wins. Invalid UTF-8 and unpaired surrogate escapes in strings
// become U+FFFD. On error nothing but the error is returned.
Result<Value> Parse(std::string_view bytes, Mode mode);

// Builds the generic value that starts with the token `first`, which the
// caller has just read from `reader`, into *out. Used by consumers that meet
// a generic value in the middle of their own reading (record fields of type
// Value, settings in a settings document). A number too large for a double
// is deferred on the reader (reader.h) and leaves null in its place. Returns
// false on a syntax error, which the reader holds.
bool ReadValue(Reader& reader, Token first, Value* out);

}  // namespace orvik::json

#endif  // ORVIK_JSON_PARSE_H_
