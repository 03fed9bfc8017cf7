// Decoding JSON straight into C++ records, without building a tree.
//
// A record type gets one field table, written once beside the type:
//
//   template <>
//   struct orvik::json::RecordTraits<Summoner> {
//     static const FieldTable<Summoner>& Fields();
//   };
//
//   const json::FieldTable<Summoner>& json::RecordTraits<Summoner>::Fields() {
//     static const json::FieldTable<Summoner> table{
//         json::Field("accountId", &Summoner::AccountID),
//         json::Field("displayName", &Summoner::DisplayName),
//         ...
//     };
//     return table;
//   }
//
// (The specialization must be declared at global scope or inside orvik or
// orvik::json, as C++ requires.) A record with no fields is an "empty
// record": `static const FieldTable<T> table{}`.
//
// Member types and what each takes:
//   int64_t              a number written without fraction or exponent that
//                        fits in 64 bits ("-0" gives 0; "1.0", "1e2" do not
//                        fit)
//   double               any number within a double's range
//   bool                 true or false
//   std::string          a string
//   a record type        an object (any type with RecordTraits)
//   std::vector<E>       an array, each element by the rule of E
//   std::map<std::string, E>
//                        an object, each member's value by the rule of E
//   json::Value          any value (generic)
//   std::optional<E>     null (giving nullopt), or what E takes
//
// The rules:
//  - An object member is matched to the field whose key equals its name;
//    when none does, to the first field, in table order, whose key equals it
//    without regard to case (Unicode simple case folding, see fold.h). A
//    member that matches no field is skipped, whatever its value.
//  - A missing member, or a null value, leaves a field as it was; for a
//    list, a map, a generic field or an optional, null resets it to empty /
//    null / nullopt.
//  - When two members match the same field, the later one is decoded over
//    the earlier one: scalars, lists and generic values are replaced,
//    records and maps are decoded into (members of both remain).
//  - A value of another kind than the field takes (a string for an integer,
//    a fraction for an integer, an array for a record, ...) is a mismatch. It
//    leaves that field as it was (a list element or map entry at its zero
//    value) and decoding reads on to the end of the value, so a syntax error
//    anywhere in the value still wins.
//
// Field tables are immutable once built and may be shared between threads;
// each decode reads with its own Reader.
//
// Strict decoding (DecodeRecord) fails on any mismatch; lenient decoding
// (DecodeRecordLenient) ignores mismatches and fails only on syntax errors.
// Neither ever hands back a half-decoded record: on failure *out is left
// exactly as it was passed in.
#ifndef ORVIK_JSON_RECORD_H_
#define ORVIK_JSON_RECORD_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/parse.h"
#include "json/reader.h"
#include "json/value.h"

namespace orvik::json {

// Specialize for each record type; see the top of this file.
template <typename T>
struct RecordTraits;

template <typename T>
class FieldTable;

// One entry of a field table: a JSON key and how to decode into the member.
// Made by Field().
template <typename T>
class FieldSpec {
 public:
  // Decodes the value starting with the given token into the record's
  // member; `key` names the field in error messages. Returns false on a
  // syntax error.
  using DecodeFn = std::function<bool(Reader&, Token, T*, std::string_view key)>;

  FieldSpec(std::string_view key, DecodeFn decode) : key_(key), decode_(std::move(decode)) {}

  const std::string& key() const { return key_; }

 private:
  friend class FieldTable<T>;
  std::string key_;
  DecodeFn decode_;
};

namespace internal {

// Key lookup of one field table (exact match, else the first match without
// regard to case, in field order).
class FieldIndex {
 public:
  explicit FieldIndex(std::vector<std::string_view> keys_in_order);

  // The field's position in the table, or -1 when no field matches.
  int Find(std::string_view name) const;

 private:
  std::vector<std::string_view> keys_;                    // field order
  std::vector<bool> ascii_;                               // per key
  std::vector<std::pair<std::string_view, int>> sorted_;  // by length, key
};

// Binder<M>::Decode(reader, first, out, key) decodes the value that starts
// with the token `first` into *out by the rules above. Returns false on a
// syntax error (held by the reader); a mismatch is deferred on the reader and
// returns true. Only the member types listed above have a Binder.
template <typename M, typename Enable = void>
struct Binder;

// Defers "cannot decode <kind of first> into <expected>..." and skips the
// value. Returns false on a syntax error while skipping.
bool Mismatch(Reader& reader, Token first, const char* expected, std::string_view key);

template <>
struct Binder<int64_t> {
  static bool Decode(Reader& reader, Token first, int64_t* out, std::string_view key);
};

template <>
struct Binder<double> {
  static bool Decode(Reader& reader, Token first, double* out, std::string_view key);
};

template <>
struct Binder<bool> {
  static bool Decode(Reader& reader, Token first, bool* out, std::string_view key);
};

template <>
struct Binder<std::string> {
  static bool Decode(Reader& reader, Token first, std::string* out, std::string_view key);
};

template <>
struct Binder<Value> {
  static bool Decode(Reader& reader, Token first, Value* out, std::string_view key);
};

template <typename E, typename A>
struct Binder<std::vector<E, A>> {
  static bool Decode(Reader& reader, Token first, std::vector<E, A>* out, std::string_view key) {
    if (first == Token::kNull) {
      out->clear();
      return true;
    }
    if (first != Token::kBeginArray) return Mismatch(reader, first, "list", key);
    out->clear();
    for (;;) {
      Token token = reader.Next();
      if (token == Token::kEndArray) return true;
      if (token == Token::kError) return false;
      out->emplace_back();
      if (!Binder<E>::Decode(reader, token, &out->back(), key)) return false;
    }
  }
};

template <typename E>
struct Binder<std::optional<E>> {
  static bool Decode(Reader& reader, Token first, std::optional<E>* out, std::string_view key) {
    if (first == Token::kNull) {
      out->reset();
      return true;
    }
    if (!out->has_value()) out->emplace();
    return Binder<E>::Decode(reader, first, &**out, key);
  }
};

// An object whose members are entries of one kind, as maps decode: each
// member's value decoded by the rule of E (the entry names itself in
// messages) and handed to `store(name, element)`; null calls `clear()`.
template <typename E, typename Clear, typename Store>
bool DecodeEntries(Reader& reader, Token first, std::string_view key, Clear clear, Store store) {
  if (first == Token::kNull) {
    clear();
    return true;
  }
  if (first != Token::kBeginObject) return Mismatch(reader, first, "map", key);
  std::string name;
  for (;;) {
    Token token = reader.Next();
    if (token == Token::kEndObject) return true;
    if (token != Token::kName) return false;
    name.assign(reader.text());
    token = reader.Next();
    if (token == Token::kError) return false;
    E element{};
    if (!Binder<E>::Decode(reader, token, &element, name)) return false;
    store(std::move(name), std::move(element));
  }
}

template <typename E, typename C, typename A>
struct Binder<std::map<std::string, E, C, A>> {
  static bool Decode(Reader& reader, Token first, std::map<std::string, E, C, A>* out,
                     std::string_view key) {
    return DecodeEntries<E>(
        reader, first, key, [out] { out->clear(); },
        [out](std::string name, E element) {
          out->insert_or_assign(std::move(name), std::move(element));
        });
  }
};

template <typename T>
struct Binder<T, std::void_t<decltype(RecordTraits<T>::Fields())>> {
  static bool Decode(Reader& reader, Token first, T* out, std::string_view key) {
    if (first == Token::kNull) return true;
    if (first != Token::kBeginObject) {
      return Mismatch(reader, first, "record", key);
    }
    return RecordTraits<T>::Fields().DecodeMembers(reader, out);
  }
};

// Shared by the strict and lenient entry points.
template <typename T>
Status DecodeInto(std::string_view bytes, Mode mode, T* out, bool lenient) {
  T decoded = *out;
  Reader reader(bytes, mode);
  Token first = reader.Next();
  if (first != Token::kError) {
    Binder<T>::Decode(reader, first, &decoded, {});
  }
  Status status = reader.Finish();
  if (!status && !(lenient && !reader.syntax_failed())) return status;
  *out = std::move(decoded);
  return OkStatus();
}

}  // namespace internal

// The field table of record type T, in field order. Build it once (a
// function-local static) and return it from RecordTraits<T>::Fields().
template <typename T>
class FieldTable {
 public:
  FieldTable(std::initializer_list<FieldSpec<T>> fields) : fields_(fields), index_(Keys(fields_)) {}

  FieldTable(const FieldTable&) = delete;
  FieldTable& operator=(const FieldTable&) = delete;

  size_t size() const { return fields_.size(); }

  // Reads the members of an object whose '{' was just read, up to and
  // including its '}', into *out. Returns false on a syntax error.
  bool DecodeMembers(Reader& reader, T* out) const {
    for (;;) {
      Token token = reader.Next();
      if (token == Token::kEndObject) return true;
      if (token != Token::kName) return false;
      int index = index_.Find(reader.text());
      token = reader.Next();
      if (token == Token::kError) return false;
      if (index < 0) {
        if (!reader.SkipValue(token)) return false;
        continue;
      }
      const FieldSpec<T>& field = fields_[static_cast<size_t>(index)];
      if (!field.decode_(reader, token, out, field.key_)) return false;
    }
  }

 private:
  static std::vector<std::string_view> Keys(const std::vector<FieldSpec<T>>& fields) {
    std::vector<std::string_view> keys;
    keys.reserve(fields.size());
    for (const FieldSpec<T>& field : fields) keys.push_back(field.key());
    return keys;
  }

  std::vector<FieldSpec<T>> fields_;
  internal::FieldIndex index_;
};

// A field table entry: JSON key `key` decodes into `member` of record T.
template <typename T, typename M>
FieldSpec<T> Field(std::string_view key, M T::*member) {
  return FieldSpec<T>(
      key, [member](Reader& reader, Token first, T* record, std::string_view field_key) {
        return internal::Binder<M>::Decode(reader, first, &(record->*member), field_key);
      });
}

// Decodes one JSON value from `bytes` (delimited as `mode` says) into *out,
// strictly: any syntax error or mismatch fails, and *out is then left as it
// was. T is a record type or any other member type listed above (a list of
// texts, a map, ...). A null value leaves *out as it was (for a record: every
// field at its initial value).
template <typename T>
Status DecodeRecord(std::string_view bytes, Mode mode, T* out) {
  return internal::DecodeInto(bytes, mode, out, /*lenient=*/false);
}

// As DecodeRecord, but a member that does not fit its field is skipped: the
// field keeps the value it had (a list element or map entry its zero value),
// as described above, and the rest decodes. Only syntax errors fail, leaving
// *out as it was.
//
// To decode a record from an already parsed Value the way the champion
// catalogue does, encode the value canonically (writer.h) and pass the bytes
// here: whole numbers then fill integer fields however they were first
// written (345.0 gives 345).
template <typename T>
Status DecodeRecordLenient(std::string_view bytes, Mode mode, T* out) {
  return internal::DecodeInto(bytes, mode, out, /*lenient=*/true);
}

}  // namespace orvik::json

#endif  // ORVIK_JSON_RECORD_H_
