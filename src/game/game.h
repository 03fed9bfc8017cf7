// The gameflow session record: the game client's account of where the player
// stands (lobby, champion select, a game in progress, ...) together with the
// game's data once one exists.
//
// Every field takes part in decoding, so a value of the wrong kind anywhere
// in a session fails the decode (the field tables are in game_fields.cc);
// only `Phase` and the player champion selections are read by the program.
#ifndef ORVIK_GAME_GAME_H_
#define ORVIK_GAME_GAME_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "json/value.h"

namespace orvik::game {

// A record without fields: takes an object and skips all its members.
struct EmptyRecord {};

struct GameClient {
  std::string ObserverServerIP;
  std::int64_t ObserverServerPort = 0;
  bool Running = false;
  std::string ServerIP;
  std::int64_t ServerPort = 0;
  bool Visible = false;
};

// One player's pick (an element of GameData.PlayerChampionSelections).
struct PlayerChampionSelection {
  double ChampionID = 0;
  double SelectedSkinIndex = 0;
  double Spell1ID = 0;
  double Spell2ID = 0;
  std::string SummonerInternalName;
  // The player's unique id. Current clients identify players by it; their
  // names are empty text there.
  std::string Puuid;
};

// GameData.Queue.GameTypeConfig.
struct GameTypeConfig {
  bool AdvancedLearningQuests = false;
  bool AllowTrades = false;
  std::string BanMode;
  std::int64_t BanTimerDuration = 0;
  bool BattleBoost = false;
  bool CrossTeamChampionPool = false;
  bool DeathMatch = false;
  bool DoNotRemove = false;
  bool DuplicatePick = false;
  bool ExclusivePick = false;
  std::int64_t ID = 0;
  bool LearningQuests = false;
  std::int64_t MainPickTimerDuration = 0;
  std::int64_t MaxAllowableBans = 0;
  std::string Name;
  bool OnboardCoopBeginner = false;
  std::string PickMode;
  std::int64_t PostPickTimerDuration = 0;
  bool Reroll = false;
  bool TeamChampionPool = false;
};

// GameData.Queue.QueueRewards.
struct QueueRewards {
  bool IsChampionPointsEnabled = false;
  bool IsIPEnabled = false;
  bool IsXpEnabled = false;
  std::vector<json::Value> PartySizeIPRewards;
};

// GameData.Queue.
struct Queue {
  std::vector<json::Value> AllowablePremadeSizes;
  bool AreFreeChampionsAllowed = false;
  std::string AssetMutator;
  std::string Category;
  std::int64_t ChampionsRequiredToPlay = 0;
  std::string Description;
  std::string DetailedDescription;
  std::string GameMode;
  game::GameTypeConfig GameTypeConfig;
  std::int64_t ID = 0;
  bool IsRanked = false;
  bool IsTeamBuilderManaged = false;
  bool IsTeamOnly = false;
  std::int64_t LastToggledOffTime = 0;
  std::int64_t LastToggledOnTime = 0;
  std::int64_t MapID = 0;
  std::int64_t MaxLevel = 0;
  std::int64_t MaxSummonerLevelForFirstWinOfTheDay = 0;
  std::int64_t MaximumParticipantListSize = 0;
  std::int64_t MinLevel = 0;
  std::int64_t MinimumParticipantListSize = 0;
  std::string Name;
  std::int64_t NumPlayersPerTeam = 0;
  std::string QueueAvailability;
  game::QueueRewards QueueRewards;
  bool RemovalFromGameAllowed = false;
  std::int64_t RemovalFromGameDelayMinutes = 0;
  std::string ShortName;
  bool ShowPositionSelector = false;
  bool SpectatorEnabled = false;
  std::string Type;
};

// GameData.TeamOne.GameCustomization.
struct GameCustomization {
  std::string Regalia;
  std::string Perks;
  std::string SummonerEmotes;
  std::string WardSkin;
};

// One element of GameData.TeamOne.
struct TeamOneMember {
  double AccountID = 0;
  double AdjustmentFlags = 0;
  std::string BotDifficulty;
  bool ClientInSynch = false;
  game::GameCustomization GameCustomization;
  double Index = 0;
  double LastSelectedSkinIndex = 0;
  json::Value Locale;
  bool Minor = false;
  double OriginalAccountNumber = 0;
  std::string OriginalPlatformID;
  std::string PartnerID;
  double PickMode = 0;
  double PickTurn = 0;
  double ProfileIconID = 0;
  std::string Puuid;
  double QueueRating = 0;
  bool RankedTeamGuest = false;
  json::Value SelectedPosition;
  json::Value SelectedRole;
  double SummonerID = 0;
  std::string SummonerInternalName;
  std::string SummonerName;
  bool TeamOwner = false;
  json::Value TeamParticipantID;
  double TeamRating = 0;
  json::Value TimeAddedToQueue;
  double TimeChampionSelectStart = 0;
  double TimeGameCreated = 0;
  double TimeMatchmakingStart = 0;
  double VoterRating = 0;
};

// One element of GameData.TeamTwo: a shape of its own, not that of TeamOne.
struct TeamTwoMember {
  std::string BotDifficulty;
  double BotSkillLevel = 0;
  json::Value ChampionID;
  EmptyRecord GameCustomization;
  double LastSelectedSkinIndex = 0;
  json::Value Locale;
  double PickMode = 0;
  double PickTurn = 0;
  json::Value Role;
  json::Value Spell1ID;
  json::Value Spell2ID;
  std::string SummonerInternalName;
  std::string SummonerName;
  std::string TeamID;
};

struct GameData {
  std::int64_t GameID = 0;
  std::string GameName;
  bool IsCustomGame = false;
  std::string Password;
  std::vector<PlayerChampionSelection> PlayerChampionSelections;
  game::Queue Queue;
  bool SpectatorsAllowed = false;
  std::vector<TeamOneMember> TeamOne;
  std::vector<TeamTwoMember> TeamTwo;
};

struct GameDodge {
  std::vector<json::Value> DodgeIds;
  std::string Phase;
  std::string State;
};

// Map.Assets.
struct MapAssets {
  std::string ChampSelectBackgroundSound;
  std::string ChampSelectFlyoutBackground;
  std::string ChampSelectPlanningIntro;
  std::string GameSelectIconActive;
  std::string GameSelectIconActiveVideo;
  std::string GameSelectIconDefault;
  std::string GameSelectIconDisabled;
  std::string GameSelectIconHover;
  std::string GameSelectIconIntroVideo;
  std::string GameflowBackground;
  std::string GameselectButtonHoverSound;
  std::string IconDefeat;
  std::string IconDefeatVideo;
  std::string IconEmpty;
  std::string IconHover;
  std::string IconLeaver;
  std::string IconVictory;
  std::string IconVictoryVideo;
  std::string MapNorth;
  std::string MapSouth;
  std::string MusicInqueueLoopSound;
  std::string PartiesBackground;
  std::string PostgameAmbienceLoopSound;
  std::string ReadyCheckBackground;
  std::string ReadyCheckBackgroundSound;
  std::string SfxAmbiencePregameLoopSound;
  std::string SocialIconLeaver;
  std::string SocialIconVictory;
};

// Map.Properties.
struct MapProperties {
  bool SuppressRunesMasteriesPerks = false;
};

struct Map {
  MapAssets Assets;
  EmptyRecord CategorizedContentBundles;
  std::string Description;
  std::string GameMode;
  std::string GameModeName;
  std::string GameModeShortName;
  std::string GameMutator;
  std::int64_t ID = 0;
  bool IsRGM = false;
  std::string MapStringID;
  std::string Name;
  EmptyRecord PerPositionDisallowedSummonerSpells;
  EmptyRecord PerPositionRequiredSummonerSpells;
  std::string PlatformID;
  std::string PlatformName;
  MapProperties Properties;
};

// The phase values that GetPhase gives.
inline constexpr int Phase_UNKNOWN = 0;
inline constexpr int Phase_IN_PROGRESS = 1;
inline constexpr int Phase_NO_GAME = 2;
inline constexpr int Phase_CHAMP_SELECT = 3;
inline constexpr int Phase_LOBBY = 4;
inline constexpr int Phase_MATCHMAKING = 5;

struct Game {
  game::GameClient GameClient;
  game::GameData GameData;
  game::GameDodge GameDodge;
  game::Map Map;
  std::string Phase;

  // Reduces `Phase` (compared byte for byte) to a phase value: empty text is
  // Phase_NO_GAME, "InProgress", "ChampSelect", "Lobby" and "Matchmaking"
  // their own values, any other text Phase_UNKNOWN.
  int GetPhase() const;

  // The champion number, in decimal, of the first selection that belongs to
  // the given summoner, or empty text when none does. A selection belongs to
  // the summoner when both puuids are non-empty and equal; otherwise when the
  // names are equal after Unicode simple lower-casing, an empty name never
  // matching. The id is cut toward zero; an id outside the 64-bit range gives
  // its general form (such as "1e+20"), which names no champion.
  // Logs at debug level the summoner, the selection list, and one line per
  // selection examined.
  std::string GetChampionNumberForSummoner(std::string_view summonerInternalName,
                                           std::string_view summonerPuuid) const;
};

// The general ("%v") form of the selection list, as the debug line shows it:
// "[{266 0 4 14 name puuid} {...}]".
std::string FormatSelections(const std::vector<PlayerChampionSelection>& selections);

}  // namespace orvik::game

namespace orvik::json {

template <>
struct RecordTraits<game::EmptyRecord> {
  static const FieldTable<game::EmptyRecord>& Fields();
};

template <>
struct RecordTraits<game::GameClient> {
  static const FieldTable<game::GameClient>& Fields();
};

template <>
struct RecordTraits<game::PlayerChampionSelection> {
  static const FieldTable<game::PlayerChampionSelection>& Fields();
};

template <>
struct RecordTraits<game::GameTypeConfig> {
  static const FieldTable<game::GameTypeConfig>& Fields();
};

template <>
struct RecordTraits<game::QueueRewards> {
  static const FieldTable<game::QueueRewards>& Fields();
};

template <>
struct RecordTraits<game::Queue> {
  static const FieldTable<game::Queue>& Fields();
};

template <>
struct RecordTraits<game::GameCustomization> {
  static const FieldTable<game::GameCustomization>& Fields();
};

template <>
struct RecordTraits<game::TeamOneMember> {
  static const FieldTable<game::TeamOneMember>& Fields();
};

template <>
struct RecordTraits<game::TeamTwoMember> {
  static const FieldTable<game::TeamTwoMember>& Fields();
};

template <>
struct RecordTraits<game::GameData> {
  static const FieldTable<game::GameData>& Fields();
};

template <>
struct RecordTraits<game::GameDodge> {
  static const FieldTable<game::GameDodge>& Fields();
};

template <>
struct RecordTraits<game::MapAssets> {
  static const FieldTable<game::MapAssets>& Fields();
};

template <>
struct RecordTraits<game::MapProperties> {
  static const FieldTable<game::MapProperties>& Fields();
};

template <>
struct RecordTraits<game::Map> {
  static const FieldTable<game::Map>& Fields();
};

template <>
struct RecordTraits<game::Game> {
  static const FieldTable<game::Game>& Fields();
};

}  // namespace orvik::json

#endif  // ORVIK_GAME_GAME_H_
