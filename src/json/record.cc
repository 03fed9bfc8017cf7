/*
 * Looks up record fields by member name and decodes scalar, string and generic JSON values into
 * them. A caller passes a token it has just read; each decoder either stores the value or defers
 * an error on the shared reader and leaves the target alone. A false return means that reading
 * must stop on a syntax error, so a mismatch still returns true and decoding goes on with the next
 * member.
 */
#include "json/record.h"

#include <algorithm>

#include "json/fold.h"

namespace orvik::json::internal {

namespace {

const char* Describe(Token token) {
  switch (token) {
    case Token::kNull:
      return "null";
    case Token::kFalse:
    case Token::kTrue:
      return "bool";
    case Token::kNumber:
      return "number";
    case Token::kString:
      return "string";
    case Token::kBeginArray:
      return "array";
    case Token::kBeginObject:
      return "object";
    default:
      return "value";
  }
}

Error MismatchError(const std::string& what, const char* expected, std::string_view key,
                    size_t offset) {
  // The key is empty for a top-level value, since DecodeInto passes {}; the message then names no
  // field.
  if (key.empty()) {
    return Errorf("cannot decode %s into %s (offset %d)", what, expected, offset);
  }
  return Errorf("cannot decode %s into %s field \"%s\" (offset %d)", what, expected,
                std::string(key), offset);
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Shorter keys first, then byte order: most comparisons stop at the length.
bool KeyLess(std::string_view a, std::string_view b) {
  // "zz" sorts before "abc" because 2 < 3. Find() must search with this same order, or its binary
  // search would miss keys.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

// The views point into strings owned by the caller, which must outlive the index and stay in
// place; FieldTable keeps them in fields_, declared before index_.
FieldIndex::FieldIndex(std::vector<std::string_view> keys_in_order)
    : keys_(std::move(keys_in_order)) {
  sorted_.reserve(keys_.size());
  for (size_t i = 0; i < keys_.size(); ++i) {
    sorted_.emplace_back(keys_[i], static_cast<int>(i));
    ascii_.push_back(IsAscii(keys_[i]));
  }
  // Stable, so that among equal keys the first field comes first.
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [](const auto& a, const auto& b) { return KeyLess(a.first, b.first); });
}

int FieldIndex::Find(std::string_view name) const {
  auto it = std::lower_bound(
      sorted_.begin(), sorted_.end(), name,
      [](const auto& entry, std::string_view n) { return KeyLess(entry.first, n); });
  if (it != sorted_.end() && it->first == name) return it->second;
  // Without regard to case. Two ASCII texts can only match at equal length.
  bool name_ascii = IsAscii(name);
  for (size_t i = 0; i < keys_.size(); ++i) {
    // With a non-ASCII side the lengths may differ: the Kelvin sign (3 bytes) folds to "k" (1
    // byte), so such pairs always reach EqualFold.
    if (name_ascii && ascii_[i] && keys_[i].size() != name.size()) continue;
    if (EqualFold(keys_[i], name)) return static_cast<int>(i);
  }
  return -1;
}

bool Mismatch(Reader& reader, Token first, const char* expected, std::string_view key) {
  // Deferred before skipping, so the offset is just past the first token: 8 for the string in
  // {"a":"x"}.
  reader.Defer(MismatchError(Describe(first), expected, key, reader.offset()));
  return reader.SkipValue(first);
}

bool Binder<int64_t>::Decode(Reader& reader, Token first, int64_t* out, std::string_view key) {
  if (first == Token::kNull) return true;
  if (first != Token::kNumber) return Mismatch(reader, first, "integer", key);
  std::optional<int64_t> value = reader.NumberAsInt64();
  // Reached by "1.0" or an integer beyond 64 bits. The number is a single token, already consumed,
  // so nothing needs skipping.
  if (!value) {
    reader.Defer(
        MismatchError("number " + std::string(reader.text()), "integer", key, reader.offset()));
    return true;
  }
  *out = *value;
  return true;
}

bool Binder<double>::Decode(Reader& reader, Token first, double* out, std::string_view key) {
  if (first == Token::kNull) return true;
  if (first != Token::kNumber) return Mismatch(reader, first, "float", key);
  Result<double> value = reader.NumberAsDouble();
  // 1e400 fails here, while 1e-400 is stored as zero.
  if (!value) {
    reader.Defer(
        MismatchError("number " + std::string(reader.text()), "float", key, reader.offset()));
    return true;
  }
  *out = *value;
  return true;
}

bool Binder<bool>::Decode(Reader& reader, Token first, bool* out, std::string_view key) {
  if (first == Token::kNull) return true;
  if (first != Token::kTrue && first != Token::kFalse) {
    return Mismatch(reader, first, "bool", key);
  }
  *out = first == Token::kTrue;
  return true;
}

bool Binder<std::string>::Decode(Reader& reader, Token first, std::string* out,
                                 std::string_view key) {
  if (first == Token::kNull) return true;
  if (first != Token::kString) return Mismatch(reader, first, "text", key);
  // Copied, because text() is valid only until the next Next().
  out->assign(reader.text());
  return true;
}

// Null gets no early return here: it goes to ReadValue like any other token.
bool Binder<Value>::Decode(Reader& reader, Token first, Value* out, std::string_view /*key*/) {
  return ReadValue(reader, first, out);
}

}  // namespace orvik::json::internal
