// Turning the response to one request into a value, the same way for every
// client built on Client.
#ifndef ORVIK_HTTP_DECODE_H_
#define ORVIK_HTTP_DECODE_H_

#include <string_view>
#include <utility>

#include "base/result.h"
#include "http/client.h"

namespace orvik::http {

// The value that `decode`, called as decode(body, &value) and returning a
// Status, makes of the body of `response`; the status code is not looked at.
// A response that did not arrive gives its error unchanged (the caller has
// already wrapped it in its sending message); a body that `decode` rejects
// gives `decode_format`, whose one "%s" takes the decoder's message.
template <typename T, typename Decode>
Result<T> DecodeResponse(const Result<Response>& response, const char* decode_format,
                         Decode&& decode) {
  if (!response) return response.error();
  T value{};
  Status decoded = std::forward<Decode>(decode)(std::string_view(response->body), &value);
  if (!decoded) return Errorf(decode_format, decoded.error().message());
  return value;
}

}  // namespace orvik::http

#endif  // ORVIK_HTTP_DECODE_H_
