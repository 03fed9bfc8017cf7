// The current-summoner record, as the game client's local API gives it.
//
// Only InternalName and Puuid are read by the program (the driver logs the
// player, the game watcher finds the player's pick by them); every field
// takes part in decoding all the same, so a value of the wrong kind in any
// of them fails the decode. The field table (JSON keys) is in summoner.cc.
#ifndef ORVIK_SUMMONER_SUMMONER_H_
#define ORVIK_SUMMONER_SUMMONER_H_

#include <cstdint>
#include <string>

#include "json/record.h"

namespace orvik::summoner {

struct RerollPoints {
  std::int64_t CurrentPoints = 0;
  std::int64_t MaxRolls = 0;
  std::int64_t NumberOfRolls = 0;
  std::int64_t PointsCostToRoll = 0;
  std::int64_t PointsToReroll = 0;
};

struct Summoner {
  std::int64_t AccountID = 0;
  std::string DisplayName;
  std::string InternalName;
  bool NameChangeFlag = false;
  std::int64_t PercentCompleteForNextLevel = 0;
  std::int64_t ProfileIconID = 0;
  std::string Puuid;
  summoner::RerollPoints RerollPoints;
  std::int64_t SummonerID = 0;
  std::int64_t SummonerLevel = 0;
  bool Unnamed = false;
  std::int64_t XpSinceLastLevel = 0;
  std::int64_t XpUntilNextLevel = 0;
};

}  // namespace orvik::summoner

namespace orvik::json {

template <>
struct RecordTraits<summoner::RerollPoints> {
  static const FieldTable<summoner::RerollPoints>& Fields();
};

template <>
struct RecordTraits<summoner::Summoner> {
  static const FieldTable<summoner::Summoner>& Fields();
};

}  // namespace orvik::json

#endif  // ORVIK_SUMMONER_SUMMONER_H_
