// The connection to the game client's local HTTPS API.
//
// One LoLClient is built per client cycle from the port and the API password
// found on the client's command line, and is then shared by the game watcher
// (main thread) and the settings editor (console thread). It never changes
// after construction and its HTTPS client is safe for concurrent use, so two
// requests may be in flight at once; no lock is taken.
//
// Every operation follows one pattern:
//  1. the address is the base url followed by the operation's path;
//  2. the request is built; an address that does not parse fails with the
//     operation's creation message around the cause, and nothing is sent;
//  3. the Authorization header "Basic " + base64("riot:" + password) is
//     added, built afresh each time; no other header of our own is sent;
//  4. the request is sent; when no response arrives (refused, TLS or
//     certificate failure, lost connection, time-out) the operation fails
//     with its sending message around the cause;
//  5. a reading operation ignores the status code and decodes the body as
//     the first JSON value of a stream into a new record; a body that does
//     not decode fails with its decoding message around the decoder's, and
//     no record is returned.
// Each message names the operation (and, for decoding, the record), so a
// failure tells which request and which step went wrong.
// Record decoding follows json/record.h: exact key match, else a match
// without regard to case; unknown members skipped; missing and null members
// leave the initial value; any value of the wrong kind fails the decode.
#ifndef ORVIK_LOLCLIENT_LOLCLIENT_H_
#define ORVIK_LOLCLIENT_LOLCLIENT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "champselect/champselect.h"
#include "game/game.h"
#include "gamesettings/gamesettings.h"
#include "http/client.h"
#include "lolclient/event_stream.h"
#include "summoner/summoner.h"

namespace orvik::lolclient {

// The longest OpenEventStream takes: a client that accepts connections but
// does not answer must not hold up the caller for long.
inline constexpr std::chrono::milliseconds kEventStreamOpenTimeout{5000};

// How long the ready question may take: the client answers it from memory,
// so one that takes longer is still busy loading.
inline constexpr std::chrono::milliseconds kReadyTimeout{5000};

// Waits for the given time; PatchGameSettingsMultiple pauses through it.
using SleepFn = std::function<void(std::chrono::seconds)>;

// How the connection is made. NewLoLClient(authToken, clientURL, port) uses
// the defaults; tests supply their own trust anchor and pause.
struct LoLClientOptions {
  // PEM certificate that the API's certificate must chain to.
  std::string ca_pem;
  // The pause between patch attempts; empty means a real sleep.
  SleepFn sleep;
  // Time allowed for one whole request.
  std::chrono::milliseconds request_timeout = http::kLocalApiTimeout;
};

class LoLClient {
 public:
  LoLClient(std::string_view authToken, std::string url, LoLClientOptions options);

  LoLClient(const LoLClient&) = delete;
  LoLClient& operator=(const LoLClient&) = delete;

  // The base address: scheme, host, port and a closing "/".
  const std::string& url() const { return url_; }

  // GET "lol-summoner/v1/current-summoner", decoded into a new Summoner.
  // An error answer (404 with an error object) gives a Summoner with every
  // field at its initial value and no error.
  Result<summoner::Summoner> GetCurrentSummoner() const;

  // GET "lol-gameflow/v1/session", decoded into a new Game. A reply that
  // there is no session (404) gives a Game whose phase is empty text; any
  // other status outside 2xx fails, as a read that did not arrive does.
  Result<game::Game> GetGameSession() const;

  // GET "lol-game-settings/v1/input-settings", decoded as a settings
  // document in stream mode. A body of null gives no document (nullopt) and
  // no error.
  Result<std::optional<gamesettings::GameSettings>> GetGameSettings() const;

  // One PATCH of "lol-game-settings/v1/input-settings" whose body is the
  // canonical encoding of `gameSettings` ("null" for no document), with its
  // length and no content type. Succeeds only on status 200; any other
  // status fails with a message that holds the status line's text (e.g.
  // "204 No Content").
  Status PatchGameSettings(const std::optional<gamesettings::GameSettings>& gameSettings) const;

  // Writes `gameSettings` and confirms it by reading back. Reads the current
  // settings first; when they already hold `gameSettings` (equal canonical
  // encoding, or every setting of it with an equal value:
  // gamesettings::Holds), sends one PATCH and reports success at once. Otherwise, for
  // attempts 1 to 50: patches, reads back, and stops with success as soon as
  // the canonical encoding of the read-back differs from that of the first
  // reading (so also when it equals that of `gameSettings`); otherwise pauses
  // 1 second. Each outcome is logged at debug level. After 50 unconfirmed
  // read-backs it reports success all the same. The first error of any step
  // is returned unchanged.
  // When `readBack` is given, it receives the client's settings as last
  // read: the last read-back, or the first reading when the document was
  // already in place. When `held` is given, it is that first reading (the
  // caller read the settings just before), which is then not made again.
  Status PatchGameSettingsMultiple(
      const std::optional<gamesettings::GameSettings>& gameSettings,
      std::optional<gamesettings::GameSettings>* readBack = nullptr,
      const std::optional<gamesettings::GameSettings>* held = nullptr) const;

  // What PatchGameSettingsOnce read back after the client took the PATCH.
  struct ReadBack {
    // The client's settings right after the PATCH, or why they could not be
    // read (the messages of GetGameSettings).
    Result<std::optional<gamesettings::GameSettings>> settings;
    // Whether they hold every setting of the document sent, with an equal
    // value (gamesettings::Holds); settings the document lacks do not count.
    // False when they could not be read.
    bool took = false;
  };

  // One PATCH of `gameSettings` and one read-back, each allowed at most
  // `timeout`, for callers that must not be held up. Fails with the
  // messages of PatchGameSettings when the PATCH was not taken; a failed
  // read-back is reported inside the result, so that the caller knows the
  // client has the document either way.
  Result<ReadBack> PatchGameSettingsOnce(
      const std::optional<gamesettings::GameSettings>& gameSettings,
      std::chrono::milliseconds timeout) const;

  // POST "lol-game-settings/v1/save": the client pushes its current settings
  // to the player's account and writes its files at once. Any 2xx status
  // succeeds; another one fails with a message that holds the status line's
  // text. `timeout` zero: the connection's own.
  Status SaveGameSettings(std::chrono::milliseconds timeout = {}) const;

  // GET "lol-game-settings/v1/ready": whether the client has loaded the
  // account's settings, so that what it holds is the player's. Ready only
  // on a 2xx answer whose body is true, or on 404 (an older client without
  // the route loads the settings before it answers at all). Any other
  // answer (false, a 5xx or other status, a body that does not decode) and
  // a request that runs out of `timeout` mean not loaded yet: false, with
  // one log line saying what came. Fails only when the client cannot be
  // reached at all (refused, connection lost), with the sending message.
  Result<bool> GetGameSettingsReady(std::chrono::milliseconds timeout = kReadyTimeout) const;

  // GET "lol-champ-select/v1/session". Outside champion select the client
  // answers 404: no session (nullopt), no error. Any other answer is decoded
  // into a new Session; failures as for every operation.
  Result<std::optional<champselect::Session>> GetChampSelectSession() const;

  // Opens the client's event stream: a WebSocket to the same host and port
  // ("wss://" in place of "https://"), with the same trust and the same
  // Authorization header, asking for the subprotocol "wamp", then subscribes
  // to the gameflow and champion-select sessions. Connecting, the handshake
  // and the subscriptions take at most kEventStreamOpenTimeout. Fails when
  // the address is not https, no connection can be made, the handshake is
  // refused (401, 404, any other answer, a wrong accept value) or the
  // subscriptions cannot be sent; the message is "Error opening event
  // stream: " followed by the cause. Events flow from the subscription on:
  // read both sessions afterwards.
  Result<std::unique_ptr<EventStream>> OpenEventStream() const;

 private:
  // The Authorization value's credentials: base64 of "riot:" + authToken.
  std::string buildAuthorizationToken() const;
  void setAuthorizationHeader(http::Request* request) const;

  // Steps 1 to 4 of the pattern: builds, authorizes and sends a request,
  // failing with `create_format` or `perform_format` around the cause.
  // `timeout` zero: the connection's request_timeout. `timed_out`, when
  // given, tells whether a sending failure was the time running out.
  Result<http::Response> send(std::string_view method, std::string_view path, std::string body,
                              const char* create_format, const char* perform_format,
                              std::chrono::milliseconds timeout = {},
                              bool* timed_out = nullptr) const;

  Result<std::optional<gamesettings::GameSettings>> getGameSettings(
      std::chrono::milliseconds timeout) const;
  Status patchGameSettings(const std::optional<gamesettings::GameSettings>& gameSettings,
                           std::chrono::milliseconds timeout) const;

  const std::shared_ptr<http::Client> http_;
  const std::string authToken_;
  const std::string url_;
  const std::string caPem_;
  const SleepFn sleep_;
};

// A connection for `authToken` to the address `clientURL` with its one "%s"
// replaced by `port` (the driver passes "https://127.0.0.1:%s/"). Never
// fails: a bad port shows in the first request as its creation message.
// Trusts the game client's built-in CA certificate.
std::shared_ptr<LoLClient> NewLoLClient(std::string_view authToken, std::string_view clientURL,
                                        std::string_view port);

// As above, with the given options.
std::shared_ptr<LoLClient> NewLoLClient(std::string_view authToken, std::string_view clientURL,
                                        std::string_view port, LoLClientOptions options);

}  // namespace orvik::lolclient

#endif  // ORVIK_LOLCLIENT_LOLCLIENT_H_
