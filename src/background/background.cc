#include "background/background.h"

#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "game/game.h"
#include "gamesettings/gamesettings.h"
#include "plog/plog.h"

namespace orvik::background {
namespace {

constexpr std::chrono::seconds kStartPollInterval{1};
constexpr std::chrono::seconds kChampionRetryInterval{1};
constexpr std::chrono::seconds kEndPollInterval{10};

void RealSleep(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace

Background::Background(const lolclient::LoLClient& lolClient, settingsdb::SettingsDB& settingsDB,
                       const summoner::Summoner& summoner,
                       const datadragon::ChampionMap& championMap, SleepFn sleep)
    : lolClient_(lolClient),
      settingsDB_(settingsDB),
      summoner_(summoner),
      championMap_(championMap),
      sleep_(sleep ? std::move(sleep) : SleepFn(RealSleep)) {}

Background NewBackground(const lolclient::LoLClient& lolClient,
                         settingsdb::SettingsDB& settingsDB,
                         const summoner::Summoner& summoner,
                         const datadragon::ChampionMap& championMap, SleepFn sleep) {
  return Background(lolClient, settingsDB, summoner, championMap, std::move(sleep));
}

Status Background::Loop() {
  for (;;) {
    Result<const datadragon::models::Champion*> champion = WaitForGameStart();
    if (!champion) {
      return Errorf("failed to wait for game start: %s", champion.error().message());
    }

    Result<std::optional<gamesettings::GameSettings>> settings =
        settingsDB_.GetSettings((*champion)->Name);
    if (!settings) {
      return Errorf("unable to get settings for chosen champion: %s", settings.error().message());
    }
    std::optional<gamesettings::GameSettings> document = std::move(*settings);
    if (document.has_value()) {
      // Logged before the patch, so that it shows also when the patch fails.
      plog::Infof("Champion settings applied\n");
    } else {
      Result<std::optional<gamesettings::GameSettings>> defaults =
          settingsDB_.GetDefaultSettings();
      if (!defaults) {
        return Errorf("unable to get settings for chosen champion: %s",
                      defaults.error().message());
      }
      plog::Infof("No champion-specific settings: using default settings\n");
      // May be no document either: the patch then sends null.
      document = std::move(*defaults);
    }

    Status patched = lolClient_.PatchGameSettingsMultiple(document);
    if (!patched) {
      return Errorf("unable to change game settings: %s", patched.error().message());
    }

    Status ended = WaitForGameEnd();
    if (!ended) {
      return Errorf("failed to wait for game to end: %s", ended.error().message());
    }
  }
}

Result<const datadragon::models::Champion*> Background::WaitForGameStart() {
  Result<game::Game> session = lolClient_.GetGameSession();
  for (;;) {
    if (!session) return session.error();
    if (session->GetPhase() == game::Phase_IN_PROGRESS) break;
    plog::Periodicf("No game started\n");
    sleep_(kStartPollInterval);
    session = lolClient_.GetGameSession();
  }

  std::string championNumber =
      session->GetChampionNumberForSummoner(summoner_.InternalName, summoner_.Puuid);
  while (championNumber.empty()) {
    // The pick may show only in a later session; its phase is not looked at.
    plog::Debugf("Failed to get current champion: trying again in 1 second");
    sleep_(kChampionRetryInterval);
    session = lolClient_.GetGameSession();
    if (!session) return session.error();
    championNumber =
        session->GetChampionNumberForSummoner(summoner_.InternalName, summoner_.Puuid);
  }

  auto found = championMap_.find(championNumber);
  if (found == championMap_.end()) {
    return Errorf("unable to get champion from champion number %s", championNumber);
  }
  const datadragon::models::Champion& champion = found->second;
  plog::Infof("Game started. Chosen champ: %s\n", champion.Name);
  return &champion;
}

Status Background::WaitForGameEnd() {
  for (;;) {
    Result<game::Game> session = lolClient_.GetGameSession();
    if (!session) return session.error();
    if (session->GetPhase() != game::Phase_IN_PROGRESS) break;
    sleep_(kEndPollInterval);
  }
  plog::Infof("Game finished\n");
  return OkStatus();
}

}  // namespace orvik::background
