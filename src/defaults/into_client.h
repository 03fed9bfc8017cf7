// A new default reaching the client between games.
//
// Between games the client holds the default that Orvik put back after the
// last game (and the account keeps it). A default changed from the console
// then ("/keep default", "/undo default") would stay out of the client, and
// off the account, until the next game put a set in; so it goes in at once
// and is saved to the account, as after a game. Only over the default it
// replaces: a champion's set in the client (a game on, a lock-in, "/apply")
// or settings the player changed there are left alone.
#ifndef ORVIK_DEFAULTS_INTO_CLIENT_H_
#define ORVIK_DEFAULTS_INTO_CLIENT_H_

#include <optional>

#include "aftergame/kept.h"
#include "base/result.h"
#include "gamesettings/gamesettings.h"
#include "lolclient/lolclient.h"

namespace orvik::defaults {

enum class IntoClient {
  kLeft,          // not written: see PutNewDefaultIn
  kConfirmed,     // written, and the client read back holds it
  kNotConfirmed,  // written, but the read-back does not show it (or failed)
};

// Writes `fresh` into the client with one PATCH and one read-back, then
// asks the client to save its settings to the account (a failure there is
// logged only), and notes the write in `kept` as the default put in. Only
// when no game is on, the last set Orvik put in is none or the default (both
// as `kept` says; no `kept`: neither), `fresh` differs from `replaced`, and
// the client holds `replaced` (gamesettings::Holds); else kLeft, writing
// nothing. Errors: the client's settings cannot be read, or the PATCH fails.
Result<IntoClient> PutNewDefaultIn(const lolclient::LoLClient& client,
                                   aftergame::KeptSettings* kept,
                                   const std::optional<gamesettings::GameSettings>& replaced,
                                   const gamesettings::GameSettings& fresh);

}  // namespace orvik::defaults

#endif  // ORVIK_DEFAULTS_INTO_CLIENT_H_
