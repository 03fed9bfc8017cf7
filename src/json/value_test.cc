/*
 * Builds JSON values and checks their kinds, member lookup, equality, copying, moving and
 * destruction. Equality is tried in both directions over a table of pairs. A helper nests
 * containers hundreds of thousands of levels deep, so that copying, comparing and destroying them
 * would exhaust the stack if any of it recursed.
 */
#include "json/value.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace orvik::json {
namespace {

TEST(ValueTest, KindsAndAccessors) {
  EXPECT_TRUE(Value().is_null());
  EXPECT_TRUE(Value(nullptr).is_null());
  EXPECT_EQ(Value(true).kind(), Value::Kind::kBool);
  // Integers are numbers, never bools; string literals are strings.
  EXPECT_EQ(Value(1).kind(), Value::Kind::kNumber);
  EXPECT_EQ(Value(int64_t{-7}).as_number(), -7.0);
  EXPECT_EQ(Value("x").kind(), Value::Kind::kString);
  EXPECT_EQ(Value(std::string_view("y")).as_string(), "y");
  Value object(Value::Object{{"a", Value(1)}});
  EXPECT_EQ(object.Find("a")->as_number(), 1);
  EXPECT_EQ(object.Find("b"), nullptr);
  EXPECT_EQ(Value(1).Find("a"), nullptr);
}

TEST(ValueTest, Equality) {
  struct Case {
    Value a;
    Value b;
    bool equal;
  };
  // Object members compare by name whatever order they were written in, and 0.0 equals -0.0 even
  // inside containers. A key holding null is not the same as a missing key.
  const Case cases[] = {
      {Value(), Value(), true},
      {Value(), Value(false), false},
      {Value(0.0), Value(-0.0), true},
      {Value(1), Value("1"), false},
      {Value(1), Value(true), false},
      {Value("a"), Value("a"), true},
      {Value("a"), Value("A"), false},
      {Value(Value::Array{Value(1), Value(2)}), Value(Value::Array{Value(1), Value(2)}), true},
      {Value(Value::Array{Value(1), Value(2)}), Value(Value::Array{Value(2), Value(1)}), false},
      {Value(Value::Array{Value(1)}), Value(Value::Array{Value(1), Value()}), false},
      {Value(Value::Array{}), Value(Value::Object{}), false},
      {Value(Value::Object{{"a", Value(1)}, {"b", Value(2)}}),
       Value(Value::Object{{"b", Value(2)}, {"a", Value(1)}}), true},
      {Value(Value::Object{{"a", Value(1)}}), Value(Value::Object{{"b", Value(1)}}), false},
      {Value(Value::Object{{"a", Value()}}), Value(Value::Object{}), false},
      {Value(Value::Object{{"a", Value(Value::Array{Value(0.0)})}}),
       Value(Value::Object{{"a", Value(Value::Array{Value(-0.0)})}}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

// Wraps from the inside out, with arrays on even steps and objects on odd ones: Nested(3) is
// [{"k": ["leaf"]}]. The moves matter, as copying a Value copies its whole tree and would make the
// work quadratic in depth.
Value Nested(int depth) {
  Value value("leaf");
  for (int i = 0; i < depth; ++i) {
    if (i % 2 == 0) {
      Value::Array array;
      array.push_back(std::move(value));
      value = Value(std::move(array));
    } else {
      Value::Object object;
      object.emplace("k", std::move(value));
      value = Value(std::move(object));
    }
  }
  return value;
}

TEST(ValueTest, DeepValuesCopyCompareAndDestroyWithoutRecursion) {
  // Deep enough to overflow the stack of any recursive implementation.
  constexpr int kDepth = 300000;
  Value original = Nested(kDepth);
  Value copy = original;
  EXPECT_TRUE(copy == original);

  // Change the innermost leaf of the copy.
  Value* cursor = &copy;
  // Each level has one child, so this walk ends at the string leaf. The copy is deep, so changing
  // it leaves original alone.
  while (!cursor->is_string()) {
    cursor = cursor->is_array() ? &cursor->as_array()[0] : &cursor->as_object().begin()->second;
  }
  *cursor = Value("other");
  EXPECT_FALSE(copy == original);

  Value assigned;
  assigned = original;
  EXPECT_TRUE(assigned == original);
  // Moving a child over its own parent keeps the child.
  Value parent(Value::Array{Value(Value::Array{Value(1)})});
  // The source lives inside the target's old contents, so those must outlive the move; freeing
  // them first would destroy the child before it is read.
  parent = std::move(parent.as_array()[0]);
  EXPECT_TRUE(parent == Value(Value::Array{Value(1)}));
}

}  // namespace
}  // namespace orvik::json
