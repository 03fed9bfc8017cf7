// The canonical JSON encoding.
//
// The same value always gives the same bytes:
//  - no white space anywhere, no line end after the last byte;
//  - object members in ascending order of their names, compared byte by byte
//    as unsigned values (the order of Value::Object);
//  - strings in text form (AppendQuoted), numbers in number form
//    (AppendNumber);
//  - null, true, false as such; [] and {} for empty containers.
// Equal documents therefore compare equal as bytes, which callers rely on.
#ifndef ORVIK_JSON_WRITER_H_
#define ORVIK_JSON_WRITER_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace orvik::json {

// The canonical encoding of `value`. Fails only when it holds a number that
// is not finite (NaN or infinite).
Result<std::string> Encode(const Value& value);

// Appends the canonical encoding of `value` to *out. On failure *out holds
// part of the encoding; callers discard it.
Status AppendValue(std::string* out, const Value& value);

// Appends the canonical encoding of an object (members in name order).
Status AppendObject(std::string* out, const Value::Object& object);

// Appends `text` in text form: a double quote, the text, a double quote, with
//   "  \  -> \" \\            line feed, carriage return, tab -> \n \r \t
//   other U+0000..U+001F -> \u00xx (lower-case hex)
//   < > & -> \u003c \u003e \u0026     U+2028 U+2029 -> \u2028 \u2029
//   each byte not part of a valid UTF-8 sequence -> \ufffd
// and every other character (U+007F and all non-ASCII included) unchanged.
void AppendQuoted(std::string* out, std::string_view text);

// The number form of `number`: the shortest digit string that reads back as
// the same double (the nearest one when several qualify), written plainly
// for zero and 1e-6 <= |x| < 1e21 ("0", "-0", "0.5", "0.000001",
// "100000000000000000000") and in exponent form otherwise ("1e-7", "1e+21",
// "1.5e-10", "-2.5e+300"). Fails for NaN and infinities.
Result<std::string> FormatNumber(double number);

// As FormatNumber, appending to *out; on failure *out is unchanged.
Status AppendNumber(std::string* out, double number);

}  // namespace orvik::json

#endif  // ORVIK_JSON_WRITER_H_
