// The input-settings document: section name -> setting name -> JSON value.
//
// The client keeps its key bindings and related switches as one JSON object
// of named sections. The system stores, compares, encodes and copies such
// documents whole; nothing depends on what a section or a setting means.
//
// Representation:
//   Section        setting name -> value (json::Value::Object, so settings
//                  are ordered by name byte-wise, the canonical order)
//   GameSettings   section name -> section, where std::nullopt is a null
//                  section (present under its name but holding no map; it
//                  comes from JSON null and is written back as null)
//   std::optional<GameSettings>
//                  a document or "no document". No document is distinct from
//                  an empty document (no sections): it comes from the JSON
//                  text null (and from a missing or empty settings file) and
//                  encodes as null.
// Documents are plain values; every operation hands its result to the caller
// and keeps no reference to its arguments.
#ifndef ORVIK_GAMESETTINGS_GAMESETTINGS_H_
#define ORVIK_GAMESETTINGS_GAMESETTINGS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/reader.h"
#include "json/value.h"

namespace orvik::gamesettings {

using Section = json::Value::Object;
using GameSettings = std::map<std::string, std::optional<Section>>;

// A new empty document: no sections (not "no document").
GameSettings NewGameSettings();

// Decodes a document from `bytes`, delimited as `mode` says (json/reader.h:
// a settings file is a whole text, an HTTP body a stream).
//  - null gives no document (std::nullopt); an object gives a document whose
//    sections are its members; any other top level fails;
//  - each section must be an object (its settings) or null (a null section);
//    any other kind fails;
//  - a setting's value may be of any kind and is taken whole;
//  - when a name appears twice the later member wins; a later section
//    replaces the earlier one whole;
//  - a number too large for a double fails; invalid UTF-8 and unpaired
//    surrogate escapes in names and texts become U+FFFD.
// On failure only the error is returned; its message is the JSON reader's.
Result<std::optional<GameSettings>> DecodeGameSettings(std::string_view bytes, json::Mode mode);

// The canonical encoding (json/writer.h) of a document: sections in
// ascending byte order of their names, each a canonical object or null. No
// document encodes as "null", an empty document as "{}". Fails only for a
// number that is not finite.
Result<std::string> EncodeGameSettings(const GameSettings& settings);
Result<std::string> EncodeGameSettings(const std::optional<GameSettings>& settings);

}  // namespace orvik::gamesettings

#endif  // ORVIK_GAMESETTINGS_GAMESETTINGS_H_
