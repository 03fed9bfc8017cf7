/*
 * Replaces the old default in the client with a new one after a chain of tests, each of which
 * returns kLeft before the PATCH. The tests on the arguments and on `kept` come first, so the
 * client is read only when they pass.
 */
#include "defaults/into_client.h"

#include <string>

#include "gamesettings/helpers.h"
#include "http/client.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"

namespace orvik::defaults {

using gamesettings::GameSettings;

Result<IntoClient> PutNewDefaultIn(const lolclient::LoLClient& client,
                                   aftergame::KeptSettings* kept,
                                   const std::optional<GameSettings>& replaced,
                                   const GameSettings& fresh) {
  // A first default has nothing it could replace, hence kLeft for an empty `replaced`.
  if (!replaced.has_value() || *replaced == fresh) return IntoClient::kLeft;
  if (kept != nullptr) {
    if (kept->GameOn()) return IntoClient::kLeft;
    const std::optional<aftergame::PutIn> last = kept->LastPutIn();
    if (last.has_value() && last->set != settingsdb::kDefaultName) return IntoClient::kLeft;
  }
  Result<std::optional<GameSettings>> held = client.GetGameSettings();
  if (!held) return held.error();
  if (!gamesettings::Holds(*held, replaced)) return IntoClient::kLeft;

  Result<lolclient::LoLClient::ReadBack> written =
      client.PatchGameSettingsOnce(fresh, http::kLocalApiTimeout);
  if (!written) return written.error();
  // Noted even when the read-back did not confirm the write: the PATCH itself went through, and a
  // later call asks `kept` what went in last.
  if (kept != nullptr) {
    kept->NotePutIn({"", std::string(settingsdb::kDefaultName), fresh, "the console"});
  }
  if (Status saved = client.SaveGameSettings(http::kLocalApiTimeout); !saved) {
    plog::ErrorfWithBackup("Unable to save settings to the account: %s\n", saved.error().message());
  }
  return written->took ? IntoClient::kConfirmed : IntoClient::kNotConfirmed;
}

}  // namespace orvik::defaults
