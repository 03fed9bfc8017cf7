// The field tables of the gameflow session record: the JSON key of every
// field, in field order.
#include "game/game.h"

namespace orvik::json {

using game::EmptyRecord;
using game::Game;
using game::GameClient;
using game::GameCustomization;
using game::GameData;
using game::GameDodge;
using game::GameTypeConfig;
using game::Map;
using game::MapAssets;
using game::MapProperties;
using game::PlayerChampionSelection;
using game::Queue;
using game::QueueRewards;
using game::TeamOneMember;
using game::TeamTwoMember;

// EmptyRecord has no members to bind, hence no entries. The specialisation is still needed as the
// record type of TeamTwoMember::GameCustomization and of three Map fields; whatever those objects
// contain has nowhere to be kept.
const FieldTable<EmptyRecord>& RecordTraits<EmptyRecord>::Fields() {
  // A function-local static is built on the first call, once even if several threads arrive
  // together, and lasts until program exit, so the returned reference stays valid. No table
  // depends on the initialisation order of other source files. Each Fields() here follows this
  // pattern.
  static const FieldTable<EmptyRecord> table{};
  return table;
}

// The root of the session. Four of the five entries bind nested records, each with a table of its
// own below; only the phase is plain text. A Game that has had nothing stored in it keeps an empty
// Phase, which GetPhase reports as Phase_NO_GAME.
const FieldTable<Game>& RecordTraits<Game>::Fields() {
  // An entry pairs a key string with a pointer to member, so the member's declared type settles
  // which type of value the entry is for. Renaming a member leaves the JSON side alone, while
  // editing a string changes the key.
  static const FieldTable<Game> table{
      Field("gameClient", &Game::GameClient), Field("gameData", &Game::GameData),
      Field("gameDodge", &Game::GameDodge),   Field("map", &Game::Map),
      Field("phase", &Game::Phase),
  };
  return table;
}

// The addresses are text and the ports 64-bit integers. The keys end in "Ip" where the members end
// in "IP", so a key cannot be had by merely lowering a member's first letter.
const FieldTable<GameClient>& RecordTraits<GameClient>::Fields() {
  static const FieldTable<GameClient> table{
      Field("observerServerIp", &GameClient::ObserverServerIP),
      Field("observerServerPort", &GameClient::ObserverServerPort),
      Field("running", &GameClient::Running),
      Field("serverIp", &GameClient::ServerIP),
      Field("serverPort", &GameClient::ServerPort),
      Field("visible", &GameClient::Visible),
  };
  return table;
}

// The selections bound here are what GetChampionNumberForSummoner searches, and their order in the
// vector matters because the first match wins. The two teams bind to vectors of different element
// types, so each goes through its own table; neither is consulted by the champion lookup.
const FieldTable<GameData>& RecordTraits<GameData>::Fields() {
  static const FieldTable<GameData> table{
      Field("gameId", &GameData::GameID),
      Field("gameName", &GameData::GameName),
      Field("isCustomGame", &GameData::IsCustomGame),
      Field("password", &GameData::Password),
      Field("playerChampionSelections", &GameData::PlayerChampionSelections),
      Field("queue", &GameData::Queue),
      Field("spectatorsAllowed", &GameData::SpectatorsAllowed),
      Field("teamOne", &GameData::TeamOne),
      Field("teamTwo", &GameData::TeamTwo),
  };
  return table;
}

// The numbers are held as double, so an id such as 12.5 is stored whole and cut to 12 only when
// the lookup formats it. The last two entries supply the identities that the lookup compares: with
// no puuid stored, a selection can be matched by name alone. FormatSelections writes these six
// values in the same order but does not use this table, so a new field has to be added in both
// places to show up in the log.
const FieldTable<PlayerChampionSelection>& RecordTraits<PlayerChampionSelection>::Fields() {
  static const FieldTable<PlayerChampionSelection> table{
      Field("championId", &PlayerChampionSelection::ChampionID),
      Field("selectedSkinIndex", &PlayerChampionSelection::SelectedSkinIndex),
      Field("spell1Id", &PlayerChampionSelection::Spell1ID),
      Field("spell2Id", &PlayerChampionSelection::Spell2ID),
      Field("summonerInternalName", &PlayerChampionSelection::SummonerInternalName),
      Field("puuid", &PlayerChampionSelection::Puuid),
  };
  return table;
}

// Counts, levels, ids and toggle times all go into 64-bit integers, unlike the double members of
// the team and selection records. The premade sizes are kept as raw json::Value elements, so no
// single C++ element type is imposed on them. The game type configuration and the rewards are
// nested records with their own tables.
const FieldTable<Queue>& RecordTraits<Queue>::Fields() {
  static const FieldTable<Queue> table{
      Field("allowablePremadeSizes", &Queue::AllowablePremadeSizes),
      Field("areFreeChampionsAllowed", &Queue::AreFreeChampionsAllowed),
      Field("assetMutator", &Queue::AssetMutator),
      Field("category", &Queue::Category),
      Field("championsRequiredToPlay", &Queue::ChampionsRequiredToPlay),
      Field("description", &Queue::Description),
      Field("detailedDescription", &Queue::DetailedDescription),
      Field("gameMode", &Queue::GameMode),
      Field("gameTypeConfig", &Queue::GameTypeConfig),
      Field("id", &Queue::ID),
      Field("isRanked", &Queue::IsRanked),
      Field("isTeamBuilderManaged", &Queue::IsTeamBuilderManaged),
      Field("isTeamOnly", &Queue::IsTeamOnly),
      Field("lastToggledOffTime", &Queue::LastToggledOffTime),
      Field("lastToggledOnTime", &Queue::LastToggledOnTime),
      Field("mapId", &Queue::MapID),
      Field("maxLevel", &Queue::MaxLevel),
      Field("maxSummonerLevelForFirstWinOfTheDay", &Queue::MaxSummonerLevelForFirstWinOfTheDay),
      Field("maximumParticipantListSize", &Queue::MaximumParticipantListSize),
      Field("minLevel", &Queue::MinLevel),
      Field("minimumParticipantListSize", &Queue::MinimumParticipantListSize),
      Field("name", &Queue::Name),
      Field("numPlayersPerTeam", &Queue::NumPlayersPerTeam),
      Field("queueAvailability", &Queue::QueueAvailability),
      Field("queueRewards", &Queue::QueueRewards),
      Field("removalFromGameAllowed", &Queue::RemovalFromGameAllowed),
      Field("removalFromGameDelayMinutes", &Queue::RemovalFromGameDelayMinutes),
      Field("shortName", &Queue::ShortName),
      Field("showPositionSelector", &Queue::ShowPositionSelector),
      Field("spectatorEnabled", &Queue::SpectatorEnabled),
      Field("type", &Queue::Type),
  };
  return table;
}

// Both mode entries are text here, whereas "pickMode" in the two team tables is a number. The same
// key can bind differently because a table belongs to one record type; the entries cannot be
// copied from one table to another without checking the member's type.
const FieldTable<GameTypeConfig>& RecordTraits<GameTypeConfig>::Fields() {
  static const FieldTable<GameTypeConfig> table{
      Field("advancedLearningQuests", &GameTypeConfig::AdvancedLearningQuests),
      Field("allowTrades", &GameTypeConfig::AllowTrades),
      Field("banMode", &GameTypeConfig::BanMode),
      Field("banTimerDuration", &GameTypeConfig::BanTimerDuration),
      Field("battleBoost", &GameTypeConfig::BattleBoost),
      Field("crossTeamChampionPool", &GameTypeConfig::CrossTeamChampionPool),
      Field("deathMatch", &GameTypeConfig::DeathMatch),
      Field("doNotRemove", &GameTypeConfig::DoNotRemove),
      Field("duplicatePick", &GameTypeConfig::DuplicatePick),
      Field("exclusivePick", &GameTypeConfig::ExclusivePick),
      Field("id", &GameTypeConfig::ID),
      Field("learningQuests", &GameTypeConfig::LearningQuests),
      Field("mainPickTimerDuration", &GameTypeConfig::MainPickTimerDuration),
      Field("maxAllowableBans", &GameTypeConfig::MaxAllowableBans),
      Field("name", &GameTypeConfig::Name),
      Field("onboardCoopBeginner", &GameTypeConfig::OnboardCoopBeginner),
      Field("pickMode", &GameTypeConfig::PickMode),
      Field("postPickTimerDuration", &GameTypeConfig::PostPickTimerDuration),
      Field("reroll", &GameTypeConfig::Reroll),
      Field("teamChampionPool", &GameTypeConfig::TeamChampionPool),
  };
  return table;
}

// As with the client addresses, the keys write "Ip" where the members write "IP": IsIPEnabled goes
// with "isIpEnabled". The party size rewards stay as json::Value elements, so code that starts
// using them must look at the kind of each element itself.
const FieldTable<QueueRewards>& RecordTraits<QueueRewards>::Fields() {
  static const FieldTable<QueueRewards> table{
      Field("isChampionPointsEnabled", &QueueRewards::IsChampionPointsEnabled),
      Field("isIpEnabled", &QueueRewards::IsIPEnabled),
      Field("isXpEnabled", &QueueRewards::IsXpEnabled),
      Field("partySizeIpRewards", &QueueRewards::PartySizeIPRewards),
  };
  return table;
}

// Ids, ratings and three of the time fields are double, which holds whole numbers exactly up to
// 2^53 (9007199254740992); beyond that, neighbouring ids can fall together. Locale, position,
// role, participant id and the time added to the queue are bound to json::Value instead, so
// whoever reads them has to check what they hold. The puuid and names here are separate from those
// in the champion selections, and the lookup does not read them.
const FieldTable<TeamOneMember>& RecordTraits<TeamOneMember>::Fields() {
  static const FieldTable<TeamOneMember> table{
      Field("accountId", &TeamOneMember::AccountID),
      Field("adjustmentFlags", &TeamOneMember::AdjustmentFlags),
      Field("botDifficulty", &TeamOneMember::BotDifficulty),
      Field("clientInSynch", &TeamOneMember::ClientInSynch),
      Field("gameCustomization", &TeamOneMember::GameCustomization),
      Field("index", &TeamOneMember::Index),
      Field("lastSelectedSkinIndex", &TeamOneMember::LastSelectedSkinIndex),
      Field("locale", &TeamOneMember::Locale),
      Field("minor", &TeamOneMember::Minor),
      Field("originalAccountNumber", &TeamOneMember::OriginalAccountNumber),
      Field("originalPlatformId", &TeamOneMember::OriginalPlatformID),
      Field("partnerId", &TeamOneMember::PartnerID),
      Field("pickMode", &TeamOneMember::PickMode),
      Field("pickTurn", &TeamOneMember::PickTurn),
      Field("profileIconId", &TeamOneMember::ProfileIconID),
      Field("puuid", &TeamOneMember::Puuid),
      Field("queueRating", &TeamOneMember::QueueRating),
      Field("rankedTeamGuest", &TeamOneMember::RankedTeamGuest),
      Field("selectedPosition", &TeamOneMember::SelectedPosition),
      Field("selectedRole", &TeamOneMember::SelectedRole),
      Field("summonerId", &TeamOneMember::SummonerID),
      Field("summonerInternalName", &TeamOneMember::SummonerInternalName),
      Field("summonerName", &TeamOneMember::SummonerName),
      Field("teamOwner", &TeamOneMember::TeamOwner),
      Field("teamParticipantId", &TeamOneMember::TeamParticipantID),
      Field("teamRating", &TeamOneMember::TeamRating),
      Field("timeAddedToQueue", &TeamOneMember::TimeAddedToQueue),
      Field("timeChampionSelectStart", &TeamOneMember::TimeChampionSelectStart),
      Field("timeGameCreated", &TeamOneMember::TimeGameCreated),
      Field("timeMatchmakingStart", &TeamOneMember::TimeMatchmakingStart),
      Field("voterRating", &TeamOneMember::VoterRating),
  };
  return table;
}

// "Regalia" is spelled with a capital while the other three keys start in lower case, so the
// strings should not be made uniform without checking the data. This record serves TeamOne only;
// the member of the same name in TeamTwo is an EmptyRecord.
const FieldTable<GameCustomization>& RecordTraits<GameCustomization>::Fields() {
  static const FieldTable<GameCustomization> table{
      Field("Regalia", &GameCustomization::Regalia),
      Field("perks", &GameCustomization::Perks),
      Field("summonerEmotes", &GameCustomization::SummonerEmotes),
      Field("wardSkin", &GameCustomization::WardSkin),
  };
  return table;
}

// Several keys are shared with other records but bind to other types. The champion and spell ids
// are json::Value here and double in PlayerChampionSelection, and the customization object is an
// EmptyRecord. There is no puuid entry, so code that identifies players by puuid cannot treat the
// two teams alike.
const FieldTable<TeamTwoMember>& RecordTraits<TeamTwoMember>::Fields() {
  static const FieldTable<TeamTwoMember> table{
      Field("botDifficulty", &TeamTwoMember::BotDifficulty),
      Field("botSkillLevel", &TeamTwoMember::BotSkillLevel),
      Field("championId", &TeamTwoMember::ChampionID),
      Field("gameCustomization", &TeamTwoMember::GameCustomization),
      Field("lastSelectedSkinIndex", &TeamTwoMember::LastSelectedSkinIndex),
      Field("locale", &TeamTwoMember::Locale),
      Field("pickMode", &TeamTwoMember::PickMode),
      Field("pickTurn", &TeamTwoMember::PickTurn),
      Field("role", &TeamTwoMember::Role),
      Field("spell1Id", &TeamTwoMember::Spell1ID),
      Field("spell2Id", &TeamTwoMember::Spell2ID),
      Field("summonerInternalName", &TeamTwoMember::SummonerInternalName),
      Field("summonerName", &TeamTwoMember::SummonerName),
      Field("teamId", &TeamTwoMember::TeamID),
  };
  return table;
}

// The "phase" key also occurs at the top of the session, but the two bind to separate strings.
// GetPhase reads Game::Phase and is not affected by the one stored here.
const FieldTable<GameDodge>& RecordTraits<GameDodge>::Fields() {
  static const FieldTable<GameDodge> table{
      Field("dodgeIds", &GameDodge::DodgeIds),
      Field("phase", &GameDodge::Phase),
      Field("state", &GameDodge::State),
  };
  return table;
}

// The categorized bundles and both per-position spell objects bind to EmptyRecord, so they take
// part in decoding without their contents being kept. Spelling of abbreviations is mixed: "isRGM"
// keeps its capitals while the id keys end in "Id".
const FieldTable<Map>& RecordTraits<Map>::Fields() {
  static const FieldTable<Map> table{
      Field("assets", &Map::Assets),
      Field("categorizedContentBundles", &Map::CategorizedContentBundles),
      Field("description", &Map::Description),
      Field("gameMode", &Map::GameMode),
      Field("gameModeName", &Map::GameModeName),
      Field("gameModeShortName", &Map::GameModeShortName),
      Field("gameMutator", &Map::GameMutator),
      Field("id", &Map::ID),
      Field("isRGM", &Map::IsRGM),
      Field("mapStringId", &Map::MapStringID),
      Field("name", &Map::Name),
      Field("perPositionDisallowedSummonerSpells", &Map::PerPositionDisallowedSummonerSpells),
      Field("perPositionRequiredSummonerSpells", &Map::PerPositionRequiredSummonerSpells),
      Field("platformId", &Map::PlatformID),
      Field("platformName", &Map::PlatformName),
      Field("properties", &Map::Properties),
  };
  return table;
}

// The keys are hyphenated, unlike the camel case of the other tables, and word breaks vary:
// "game-select-icon-hover" splits what "gameselect-button-hover-sound" joins. The member names
// follow the same split, GameSelectIconHover against GameselectButtonHoverSound, which helps when
// matching one to the other. All the values are text.
const FieldTable<MapAssets>& RecordTraits<MapAssets>::Fields() {
  static const FieldTable<MapAssets> table{
      Field("champ-select-background-sound", &MapAssets::ChampSelectBackgroundSound),
      Field("champ-select-flyout-background", &MapAssets::ChampSelectFlyoutBackground),
      Field("champ-select-planning-intro", &MapAssets::ChampSelectPlanningIntro),
      Field("game-select-icon-active", &MapAssets::GameSelectIconActive),
      Field("game-select-icon-active-video", &MapAssets::GameSelectIconActiveVideo),
      Field("game-select-icon-default", &MapAssets::GameSelectIconDefault),
      Field("game-select-icon-disabled", &MapAssets::GameSelectIconDisabled),
      Field("game-select-icon-hover", &MapAssets::GameSelectIconHover),
      Field("game-select-icon-intro-video", &MapAssets::GameSelectIconIntroVideo),
      Field("gameflow-background", &MapAssets::GameflowBackground),
      Field("gameselect-button-hover-sound", &MapAssets::GameselectButtonHoverSound),
      Field("icon-defeat", &MapAssets::IconDefeat),
      Field("icon-defeat-video", &MapAssets::IconDefeatVideo),
      Field("icon-empty", &MapAssets::IconEmpty),
      Field("icon-hover", &MapAssets::IconHover),
      Field("icon-leaver", &MapAssets::IconLeaver),
      Field("icon-victory", &MapAssets::IconVictory),
      Field("icon-victory-video", &MapAssets::IconVictoryVideo),
      Field("map-north", &MapAssets::MapNorth),
      Field("map-south", &MapAssets::MapSouth),
      Field("music-inqueue-loop-sound", &MapAssets::MusicInqueueLoopSound),
      Field("parties-background", &MapAssets::PartiesBackground),
      Field("postgame-ambience-loop-sound", &MapAssets::PostgameAmbienceLoopSound),
      Field("ready-check-background", &MapAssets::ReadyCheckBackground),
      Field("ready-check-background-sound", &MapAssets::ReadyCheckBackgroundSound),
      Field("sfx-ambience-pregame-loop-sound", &MapAssets::SfxAmbiencePregameLoopSound),
      Field("social-icon-leaver", &MapAssets::SocialIconLeaver),
      Field("social-icon-victory", &MapAssets::SocialIconVictory),
  };
  return table;
}

// A record with a single flag still needs its own table, because Map binds it as a nested object
// and not as a plain bool.
const FieldTable<MapProperties>& RecordTraits<MapProperties>::Fields() {
  static const FieldTable<MapProperties> table{
      Field("suppressRunesMasteriesPerks", &MapProperties::SuppressRunesMasteriesPerks),
  };
  return table;
}

}  // namespace orvik::json
