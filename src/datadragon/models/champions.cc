/*
 * Turns one champion's JSON value into a Champion and supplies the tables that tie JSON member
 * names to record fields. BuildChampion encodes the value to text and has the record decoder read
 * it back through these tables. The Champion table leads on to the info, image and stats records,
 * each with a table of its own.
 */
#include "datadragon/models/champions.h"

#include <string>

#include "json/writer.h"

namespace orvik::datadragon::models {

// Encoding covers the whole value, so a single number that JSON cannot write, such as a NaN under
// "stats", fails the build even when the other members are good. A member of the wrong kind is no
// error: it only leaves its field at zero.
Result<Champion> BuildChampion(const json::Value& obj) {
  Result<std::string> encoded = json::Encode(obj);
  if (!encoded) return Errorf("Unable to format champion into champion object");
  Champion champion;
  // Lenient: a member that does not fit its field leaves it at zero.
  if (!json::DecodeRecordLenient(*encoded, json::Mode::kWholeText, &champion)) {
    // The canonical encoding always reads back; this guards the impossible.
    return Errorf("Unable to format champion into champion object");
  }
  return champion;
}

}  // namespace orvik::datadragon::models

namespace orvik::json {

using datadragon::models::Champion;
using datadragon::models::ChampionImage;
using datadragon::models::ChampionInfo;
using datadragon::models::ChampionListUnformatted;
using datadragon::models::ChampionStats;

// Data keeps its members as plain json::Value, so decoding the list does not judge the champions:
// {"data":{"B":5}} decodes, and the 5 is first fitted to a record in BuildChampion.
const FieldTable<ChampionListUnformatted>& RecordTraits<ChampionListUnformatted>::Fields() {
  // A local static is built once, on the first call, even with several threads, and the returned
  // reference stays valid until the program ends. The tables below rely on the same rule.
  static const FieldTable<ChampionListUnformatted> table{
      Field("type", &ChampionListUnformatted::Type),
      Field("format", &ChampionListUnformatted::Format),
      Field("version", &ChampionListUnformatted::Version),
      Field("data", &ChampionListUnformatted::Data),
  };
  return table;
}

const FieldTable<ChampionInfo>& RecordTraits<ChampionInfo>::Fields() {
  static const FieldTable<ChampionInfo> table{
      Field("attack", &ChampionInfo::Attack),
      Field("defense", &ChampionInfo::Defense),
      Field("magic", &ChampionInfo::Magic),
      Field("difficulty", &ChampionInfo::Difficulty),
  };
  return table;
}

const FieldTable<ChampionImage>& RecordTraits<ChampionImage>::Fields() {
  static const FieldTable<ChampionImage> table{
      Field("full", &ChampionImage::Full),   Field("sprite", &ChampionImage::Sprite),
      Field("group", &ChampionImage::Group), Field("x", &ChampionImage::X),
      Field("y", &ChampionImage::Y),         Field("w", &ChampionImage::W),
      Field("h", &ChampionImage::H),
  };
  return table;
}

// The field's C++ type decides which numbers fit. The double fields, such as armorperlevel and
// attackspeed, keep fractions; the integer ones take whole numbers only, so hp 345.0 reads as 345
// but hpregen 3.5 leaves 0.
const FieldTable<ChampionStats>& RecordTraits<ChampionStats>::Fields() {
  static const FieldTable<ChampionStats> table{
      Field("hp", &ChampionStats::Hp),
      Field("hpperlevel", &ChampionStats::Hpperlevel),
      Field("mp", &ChampionStats::Mp),
      Field("mpperlevel", &ChampionStats::Mpperlevel),
      Field("movespeed", &ChampionStats::Movespeed),
      Field("armor", &ChampionStats::Armor),
      Field("armorperlevel", &ChampionStats::Armorperlevel),
      Field("spellblock", &ChampionStats::Spellblock),
      Field("spellblockperlevel", &ChampionStats::Spellblockperlevel),
      Field("attackrange", &ChampionStats::Attackrange),
      Field("hpregen", &ChampionStats::Hpregen),
      Field("hpregenperlevel", &ChampionStats::Hpregenperlevel),
      Field("mpregen", &ChampionStats::Mpregen),
      Field("mpregenperlevel", &ChampionStats::Mpregenperlevel),
      Field("crit", &ChampionStats::Crit),
      Field("critperlevel", &ChampionStats::Critperlevel),
      Field("attackdamage", &ChampionStats::Attackdamage),
      Field("attackdamageperlevel", &ChampionStats::Attackdamageperlevel),
      Field("attackspeedperlevel", &ChampionStats::Attackspeedperlevel),
      Field("attackspeed", &ChampionStats::Attackspeed),
  };
  return table;
}

// A new field needs both a struct member and an entry here; without the entry it would keep its
// initial value and raise no error.
const FieldTable<Champion>& RecordTraits<Champion>::Fields() {
  static const FieldTable<Champion> table{
      Field("version", &Champion::Version), Field("id", &Champion::ID),
      Field("key", &Champion::Key),         Field("name", &Champion::Name),
      Field("title", &Champion::Title),     Field("blurb", &Champion::Blurb),
      Field("info", &Champion::Info),       Field("image", &Champion::Image),
      Field("tags", &Champion::Tags),       Field("partype", &Champion::Partype),
      Field("stats", &Champion::Stats),
  };
  return table;
}

}  // namespace orvik::json
