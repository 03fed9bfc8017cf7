#include "json/parse.h"

#include <utility>
#include <vector>

namespace orvik::json {

namespace {

// The value a scalar token stands for, or an empty container for an opening
// token.
Value StartValue(Reader& reader, Token token) {
  switch (token) {
    case Token::kTrue:
      return Value(true);
    case Token::kFalse:
      return Value(false);
    case Token::kNumber: {
      Result<double> number = reader.NumberAsDouble();
      if (!number) {
        reader.Defer(number.error());
        return Value();
      }
      return Value(*number);
    }
    case Token::kString:
      return Value(std::string(reader.text()));
    case Token::kBeginArray:
      return Value(Value::Array());
    case Token::kBeginObject:
      return Value(Value::Object());
    default:
      return Value();
  }
}

bool Opens(Token token) { return token == Token::kBeginArray || token == Token::kBeginObject; }

}  // namespace

bool ReadValue(Reader& reader, Token first, Value* out) {
  if (first == Token::kError) return false;
  *out = StartValue(reader, first);
  if (!Opens(first)) return true;

  // The open containers, innermost last. Only the innermost one grows, so
  // pointers to the others (elements of their parents) stay valid.
  std::vector<Value*> open{out};
  std::string name;
  while (!open.empty()) {
    Value* container = open.back();
    Token token = reader.Next();
    if (token == Token::kEndArray || token == Token::kEndObject) {
      open.pop_back();
      continue;
    }
    Value* slot;
    if (container->is_array()) {
      if (token == Token::kError) return false;
      Value::Array& array = container->as_array();
      array.push_back(StartValue(reader, token));
      slot = &array.back();
    } else {
      if (token != Token::kName) return false;
      name.assign(reader.text());
      token = reader.Next();
      if (token == Token::kError) return false;
      Value::Object& object = container->as_object();
      Value value = StartValue(reader, token);
      size_t size_before = object.size();
      // try_emplace leaves `value` alone when the name is already there.
      auto it = object.try_emplace(object.end(), std::move(name), std::move(value));
      if (object.size() == size_before) {
        // A repeated name: the later member wins.
        it->second = std::move(value);
      }
      slot = &it->second;
    }
    if (Opens(token)) open.push_back(slot);
  }
  return true;
}

Result<Value> Parse(std::string_view bytes, Mode mode) {
  Reader reader(bytes, mode);
  Value value;
  ReadValue(reader, reader.Next(), &value);
  Status status = reader.Finish();
  if (!status) return status.error();
  return value;
}

}  // namespace orvik::json
