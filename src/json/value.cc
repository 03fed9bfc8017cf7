#include "json/value.h"

#include <utility>

namespace orvik::json {

namespace {

bool HasChildren(const Value& v) {
  return (v.is_array() && !v.as_array().empty()) || (v.is_object() && !v.as_object().empty());
}

// A container of the same kind as `v`, empty; or a copy of `v` when it is a
// scalar.
Value ShallowCopy(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kArray:
      return Value(Value::Array());
    case Value::Kind::kObject:
      return Value(Value::Object());
    case Value::Kind::kNull:
      return Value();
    case Value::Kind::kBool:
      return Value(v.as_bool());
    case Value::Kind::kNumber:
      return Value(v.as_number());
    case Value::Kind::kString:
      return Value(v.as_string());
  }
  return Value();
}

// Copies the tree under `from` into `to`, which is an empty container of the
// same kind (or a finished scalar), without recursion.
void DeepCopy(const Value& from, Value* to) {
  std::vector<std::pair<const Value*, Value*>> pending;
  pending.emplace_back(&from, to);
  while (!pending.empty()) {
    auto [src, dst] = pending.back();
    pending.pop_back();
    if (src->is_array()) {
      const Value::Array& in = src->as_array();
      Value::Array& out = dst->as_array();
      out.reserve(in.size());  // element addresses stay valid below
      for (const Value& element : in) {
        out.push_back(ShallowCopy(element));
        if (HasChildren(element)) pending.emplace_back(&element, &out.back());
      }
    } else if (src->is_object()) {
      Value::Object& out = dst->as_object();
      for (const auto& [name, member] : src->as_object()) {
        auto it = out.emplace_hint(out.end(), name, ShallowCopy(member));
        if (HasChildren(member)) pending.emplace_back(&member, &it->second);
      }
    }
  }
}

}  // namespace

Value::Value(const Value& other) : data_(nullptr) {
  if (HasChildren(other)) {
    *this = ShallowCopy(other);
    DeepCopy(other, this);
  } else {
    data_ = other.data_;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Destroy the old contents through ~Value, which does not recurse.
    Value old(std::move(*this));
    data_ = std::move(other.data_);
  }
  return *this;
}

Value::~Value() {
  if (!HasChildren(*this)) return;
  std::vector<Value> pending;
  TakeNestedChildren(&pending);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    v.TakeNestedChildren(&pending);
    // v now holds only leaves; destroying it recurses one level at most.
  }
}

void Value::TakeNestedChildren(std::vector<Value>* out) {
  if (is_array()) {
    for (Value& element : as_array()) {
      if (HasChildren(element)) out->push_back(std::move(element));
    }
  } else if (is_object()) {
    for (auto& [name, member] : as_object()) {
      if (HasChildren(member)) out->push_back(std::move(member));
    }
  }
}

const Value* Value::Find(std::string_view name) const {
  if (!is_object()) return nullptr;
  const Object& object = as_object();
  auto it = object.find(std::string(name));
  return it == object.end() ? nullptr : &it->second;
}

bool operator==(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> pending;
  pending.emplace_back(&a, &b);
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case Value::Kind::kNull:
        break;
      case Value::Kind::kBool:
        if (x->as_bool() != y->as_bool()) return false;
        break;
      case Value::Kind::kNumber:
        if (x->as_number() != y->as_number()) return false;
        break;
      case Value::Kind::kString:
        if (x->as_string() != y->as_string()) return false;
        break;
      case Value::Kind::kArray: {
        const Value::Array& xs = x->as_array();
        const Value::Array& ys = y->as_array();
        if (xs.size() != ys.size()) return false;
        for (size_t i = 0; i < xs.size(); ++i) pending.emplace_back(&xs[i], &ys[i]);
        break;
      }
      case Value::Kind::kObject: {
        const Value::Object& xs = x->as_object();
        const Value::Object& ys = y->as_object();
        if (xs.size() != ys.size()) return false;
        // Both maps are ordered by name, so equal name sets line up.
        for (auto i = xs.begin(), j = ys.begin(); i != xs.end(); ++i, ++j) {
          if (i->first != j->first) return false;
          pending.emplace_back(&i->second, &j->second);
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace orvik::json
