// The champion catalogue records of the static-data service (Data Dragon).
#ifndef ORVIK_DATADRAGON_MODELS_CHAMPIONS_H_
#define ORVIK_DATADRAGON_MODELS_CHAMPIONS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/record.h"
#include "json/value.h"

namespace orvik::datadragon::models {

// The champion list as the service sends it. Only Data is used: one member
// per champion, whose value is that champion's JSON object.
struct ChampionListUnformatted {
  std::string Type;
  std::string Format;
  std::string Version;
  std::map<std::string, json::Value> Data;
};

struct ChampionInfo {
  std::int64_t Attack = 0;
  std::int64_t Defense = 0;
  std::int64_t Magic = 0;
  std::int64_t Difficulty = 0;
};

struct ChampionImage {
  std::string Full;
  std::string Sprite;
  std::string Group;
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::int64_t W = 0;
  std::int64_t H = 0;
};

struct ChampionStats {
  std::int64_t Hp = 0;
  std::int64_t Hpperlevel = 0;
  std::int64_t Mp = 0;
  std::int64_t Mpperlevel = 0;
  std::int64_t Movespeed = 0;
  std::int64_t Armor = 0;
  double Armorperlevel = 0;
  std::int64_t Spellblock = 0;
  double Spellblockperlevel = 0;
  std::int64_t Attackrange = 0;
  std::int64_t Hpregen = 0;
  std::int64_t Hpregenperlevel = 0;
  std::int64_t Mpregen = 0;
  std::int64_t Mpregenperlevel = 0;
  std::int64_t Crit = 0;
  std::int64_t Critperlevel = 0;
  std::int64_t Attackdamage = 0;
  std::int64_t Attackdamageperlevel = 0;
  double Attackspeedperlevel = 0;
  double Attackspeed = 0;
};

// One champion. Key (its number in decimal, as the service writes it) keys
// the champion map; Name is the display name that names its settings.
struct Champion {
  std::string Version;
  std::string ID;
  std::string Key;
  std::string Name;
  std::string Title;
  std::string Blurb;
  ChampionInfo Info;
  ChampionImage Image;
  std::vector<std::string> Tags;
  std::string Partype;
  ChampionStats Stats;
};

// Builds a Champion from one value of ChampionListUnformatted::Data, of any
// kind. The value is written in the canonical encoding and read back
// leniently: a member whose value does not fit its field (a fraction for an
// integer, a number for a text, ...) leaves that field, or that list
// element, at its zero value without stopping the others; a value that is
// not an object gives an all-zero champion. Fails only when the value cannot
// be encoded.
Result<Champion> BuildChampion(const json::Value& obj);

}  // namespace orvik::datadragon::models

namespace orvik::json {

template <>
struct RecordTraits<datadragon::models::ChampionListUnformatted> {
  static const FieldTable<datadragon::models::ChampionListUnformatted>& Fields();
};

template <>
struct RecordTraits<datadragon::models::ChampionInfo> {
  static const FieldTable<datadragon::models::ChampionInfo>& Fields();
};

template <>
struct RecordTraits<datadragon::models::ChampionImage> {
  static const FieldTable<datadragon::models::ChampionImage>& Fields();
};

template <>
struct RecordTraits<datadragon::models::ChampionStats> {
  static const FieldTable<datadragon::models::ChampionStats>& Fields();
};

template <>
struct RecordTraits<datadragon::models::Champion> {
  static const FieldTable<datadragon::models::Champion>& Fields();
};

}  // namespace orvik::json

#endif  // ORVIK_DATADRAGON_MODELS_CHAMPIONS_H_
