// Generic JSON values.
//
// A Value holds one of six kinds: null, bool, number (a double), string
// (UTF-8 bytes), array (an ordered list of values) or object (names to
// values). Objects are std::map, so their members are always ordered by name
// compared byte by byte as unsigned values, which is the order the canonical
// encoding writes them in (writer.h).
//
// Values of any depth are safe to copy, compare and destroy: none of these
// operations recurses, so a deeply nested value cannot overflow the stack.
#ifndef ORVIK_JSON_VALUE_H_
#define ORVIK_JSON_VALUE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvik::json {

class Value {
 public:
  enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value>;

  // Null.
  Value() = default;
  Value(std::nullptr_t) {}  // NOLINT(runtime/explicit)

  Value(bool b) : data_(b) {}    // NOLINT(runtime/explicit)
  Value(double d) : data_(d) {}  // NOLINT(runtime/explicit)
  // Any integer type becomes a number (a double), never a bool.
  template <typename N,
            typename = std::enable_if_t<std::is_integral_v<N> && !std::is_same_v<N, bool>>>
  Value(N n) : data_(static_cast<double>(n)) {}  // NOLINT(runtime/explicit)

  Value(std::string s) : data_(std::move(s)) {}         // NOLINT
  Value(std::string_view s) : data_(std::string(s)) {}  // NOLINT
  Value(const char* s) : data_(std::string(s)) {}       // NOLINT
  Value(Array a) : data_(std::move(a)) {}               // NOLINT
  Value(Object o) : data_(std::move(o)) {}              // NOLINT

  Value(const Value& other);
  Value(Value&& other) noexcept = default;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_bool() const { return kind() == Kind::kBool; }
  bool is_number() const { return kind() == Kind::kNumber; }
  bool is_string() const { return kind() == Kind::kString; }
  bool is_array() const { return kind() == Kind::kArray; }
  bool is_object() const { return kind() == Kind::kObject; }

  // Accessors. Precondition: the value is of that kind.
  bool as_bool() const { return std::get<bool>(data_); }
  double as_number() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // The member named `name` of an object, or nullptr when this is not an
  // object or has no such member.
  const Value* Find(std::string_view name) const;

  // Value equality: same kind and
  //   numbers equal as doubles (0 equals -0), strings byte-equal,
  //   arrays equal element by element in order,
  //   objects with the same names whose values are equal name by name.
  // Values of different kinds are never equal (1 != "1", null != false).
  friend bool operator==(const Value& a, const Value& b);

 private:
  // Moves the children that have children of their own into *out, leaving
  // this value's containers holding only leaves.
  void TakeNestedChildren(std::vector<Value>* out);

  // Alternatives in the order of Kind.
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data_;
};

}  // namespace orvik::json

#endif  // ORVIK_JSON_VALUE_H_
