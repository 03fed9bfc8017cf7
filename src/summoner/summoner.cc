/*
 * Links the JSON keys of the two records to their members, one table per record. Summoner has a
 * member that is itself a RerollPoints record, so the two tables together describe the nested
 * object.
 */
#include "summoner/summoner.h"

namespace orvik::json {

using summoner::RerollPoints;
using summoner::Summoner;

const FieldTable<RerollPoints>& RecordTraits<RerollPoints>::Fields() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; C++ makes this first initialisation safe across threads.
  static const FieldTable<RerollPoints> table{
      Field("currentPoints", &RerollPoints::CurrentPoints),
      Field("maxRolls", &RerollPoints::MaxRolls),
      Field("numberOfRolls", &RerollPoints::NumberOfRolls),
      Field("pointsCostToRoll", &RerollPoints::PointsCostToRoll),
      Field("pointsToReroll", &RerollPoints::PointsToReroll),
  };
  return table;
}

const FieldTable<Summoner>& RecordTraits<Summoner>::Fields() {
  // Keys are spelled out because they differ from the member names, as "accountId" does from
  // AccountID; renaming a member must leave its key alone.
  static const FieldTable<Summoner> table{
      Field("accountId", &Summoner::AccountID),
      Field("displayName", &Summoner::DisplayName),
      Field("internalName", &Summoner::InternalName),
      Field("nameChangeFlag", &Summoner::NameChangeFlag),
      Field("percentCompleteForNextLevel", &Summoner::PercentCompleteForNextLevel),
      Field("profileIconId", &Summoner::ProfileIconID),
      Field("puuid", &Summoner::Puuid),
      Field("rerollPoints", &Summoner::RerollPoints),
      Field("summonerId", &Summoner::SummonerID),
      Field("summonerLevel", &Summoner::SummonerLevel),
      Field("unnamed", &Summoner::Unnamed),
      Field("xpSinceLastLevel", &Summoner::XpSinceLastLevel),
      Field("xpUntilNextLevel", &Summoner::XpUntilNextLevel),
  };
  return table;
}

}  // namespace orvik::json
