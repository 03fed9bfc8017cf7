// Errors as values.
//
// Error carries only a message text. Result<T> holds either a value or an
// Error and offers the interface of std::expected (has_value, value, error,
// operator*, operator->, explicit operator bool), so that it can become
// std::expected once every compiler we build with supports it. Status is
// Result<void>.
//
// Messages nest: a caller that passes an error on wraps it once in its own
// printf-style format whose last "%s" takes the cause's message.
#ifndef ORVIK_BASE_RESULT_H_
#define ORVIK_BASE_RESULT_H_

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/printf.h>

namespace orvik {

class [[nodiscard]] Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
};

// Formats a message printf-style ("%s", "%d", ...), type-checked by {fmt}.
template <typename... Args>
Error Errorf(const char* format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return Error(format);
  } else {
    return Error(fmt::sprintf(format, args...));
  }
}

template <typename T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  template <typename U = T, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                        !std::is_same_v<std::decay_t<U>, Error> &&
                                                        !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return check(), std::get<0>(state_); }
  const T& value() const& { return check(), std::get<0>(state_); }
  T&& value() && { return check(), std::get<0>(std::move(state_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const {
    assert(!has_value());
    return std::get<1>(state_);
  }

 private:
  void check() const { assert(has_value()); }

  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void value() const { assert(ok_); }
  const Error& error() const {
    assert(!ok_);
    return error_;
  }

 private:
  Error error_{std::string()};
  bool ok_ = true;
};

using Status = Result<void>;

inline Status OkStatus() { return Status(); }

}  // namespace orvik

#endif  // ORVIK_BASE_RESULT_H_
