#include "lolclient/lolclient.h"

#include <string>
#include <thread>
#include <utility>

#include "base/deadline.h"
#include "gamesettings/helpers.h"
#include "http/base64.h"
#include "http/client_ca.h"
#include "http/decode.h"
#include "json/reader.h"
#include "json/record.h"
#include "lolclient/wamp.h"
#include "lolclient/websocket_event_stream.h"
#include "plog/plog.h"

namespace orvik::lolclient {
namespace {

// Paths carry no leading slash: send appends them directly to url_, which therefore has to end in
// one.
constexpr std::string_view kSettingsPath = "lol-game-settings/v1/input-settings";
// With a pause of one second after each try, a change that never shows keeps
// PatchGameSettingsMultiple busy for at least 50 seconds.
constexpr int kPatchAttempts = 50;

// `pattern` with its first "%s" replaced by `port`; the rest unchanged.
std::string FillPort(std::string_view pattern, std::string_view port) {
  std::string out(pattern);
  const std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, port);
  return out;
}

std::shared_ptr<http::Client> NewHttpClient(const LoLClientOptions& options) {
  http::Options http_options;
  http_options.trust = http::Trust::Anchor(options.ca_pem);
  http_options.request_timeout = options.request_timeout;
  http_options.max_body_bytes = http::kLocalApiMaxBody;
  return std::make_shared<http::Client>(std::move(http_options));
}

void RealSleep(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

// A response body holds one JSON value; whatever follows it is ignored.
template <typename T>
Status DecodeStream(std::string_view body, T* out) {
  return json::DecodeRecord(body, json::Mode::kStream, out);
}

// Fits DecodeGameSettings, which returns its result, to the out-parameter form that
// http::DecodeResponse calls. On failure *out is left alone.
Status DecodeSettings(std::string_view body, std::optional<gamesettings::GameSettings>* out) {
  Result<std::optional<gamesettings::GameSettings>> settings =
      gamesettings::DecodeGameSettings(body, json::Mode::kStream);
  if (!settings) return settings.error();
  *out = std::move(*settings);
  return OkStatus();
}

}  // namespace

// Of the options only `sleep` is moved from, and no other member reads it, so the order in which
// the members are initialized does not matter. Without a `sleep` of the caller's the real one is
// used; a test can pass its own and need not wait.
LoLClient::LoLClient(std::string_view authToken, std::string url, LoLClientOptions options)
    : http_(NewHttpClient(options)),
      authToken_(authToken),
      url_(std::move(url)),
      caPem_(options.ca_pem),
      sleep_(options.sleep ? std::move(options.sleep) : SleepFn(RealSleep)) {}

// The "user:password" pair of HTTP Basic authentication, with a fixed user name and the client's
// token as password.
std::string LoLClient::buildAuthorizationToken() const {
  std::string credentials = "riot:";
  credentials.append(authToken_);
  return http::Base64Encode(credentials);
}

void LoLClient::setAuthorizationHeader(http::Request* request) const {
  request->SetHeader("Authorization", "Basic " + buildAuthorizationToken());
}

// Both formats need exactly one %s, for the cause. An answer with an error status is still a
// success here, so callers that care must look at status_code.
Result<http::Response> LoLClient::send(std::string_view method, std::string_view path,
                                       std::string body, const char* create_format,
                                       const char* perform_format,
                                       std::chrono::milliseconds timeout, bool* timed_out) const {
  // Cleared first, so that a failure before the request goes out is not taken for a timeout.
  if (timed_out != nullptr) *timed_out = false;
  std::string address = url_;
  address.append(path);
  Result<http::Request> request = http::NewRequest(method, address, std::move(body));
  if (!request) return Errorf(create_format, request.error().message());
  setAuthorizationHeader(&*request);
  request->set_timeout(timeout);
  Result<http::Response> response = http_->Do(*request, timed_out);
  if (!response) return Errorf(perform_format, response.error().message());
  return response;
}

Result<summoner::Summoner> LoLClient::GetCurrentSummoner() const {
  Result<http::Response> response = send("GET", "lol-summoner/v1/current-summoner", {},
                                         "Error creating GetCurrentSummoner request: %s",
                                         "Error performing GetCurrentSummoner request: %s");
  // Takes the whole Result, so a failed send is passed on without a check here.
  return http::DecodeResponse<summoner::Summoner>(
      response, "Error decoding Summoner object from GetCurrentSummoner response: %s",
      DecodeStream<summoner::Summoner>);
}

Result<game::Game> LoLClient::GetGameSession() const {
  Result<http::Response> response =
      send("GET", "lol-gameflow/v1/session", {}, "Error creating GetGameSession request: %s",
           "Error performing GetGameSession request: %s");
  // A failed send skips these checks and reaches DecodeResponse as it is. The 404 must be singled
  // out before the general test, which would make an error of it.
  if (response) {
    // No session: a game whose phase is empty text.
    if (response->status_code == 404) return game::Game();
    // Any other error answer (a client busy or starting up) is a failed
    // read, never "no game": a game in progress is not over for it.
    if (response->status_code < 200 || response->status_code > 299) {
      return Errorf("GetGameSession response code is not 2xx: %s", response->status);
    }
  }
  return http::DecodeResponse<game::Game>(
      response, "Error decoding Game object from GetGameSession response: %s",
      DecodeStream<game::Game>);
}

Result<std::optional<gamesettings::GameSettings>> LoLClient::GetGameSettings() const {
  return getGameSettings({});
}

Result<std::optional<gamesettings::GameSettings>> LoLClient::getGameSettings(
    std::chrono::milliseconds timeout) const {
  Result<http::Response> response =
      send("GET", kSettingsPath, {}, "Error creating GetGameSettings request: %s",
           "Error performing GetGameSettings request: %s", timeout);
  return http::DecodeResponse<std::optional<gamesettings::GameSettings>>(
      response, "Error decoding GameSettings object from GetGameSettings response: %s",
      DecodeSettings);
}

Status LoLClient::PatchGameSettings(
    const std::optional<gamesettings::GameSettings>& gameSettings) const {
  return patchGameSettings(gameSettings, {});
}

Status LoLClient::patchGameSettings(const std::optional<gamesettings::GameSettings>& gameSettings,
                                    std::chrono::milliseconds timeout) const {
  // Encoding comes first: settings that cannot be encoded fail before anything is sent.
  Result<std::string> body = gamesettings::EncodeGameSettings(gameSettings);
  if (!body) return Errorf("Unable to marshal gameSettings into JSON: %s", body.error().message());
  Result<http::Response> response =
      send("PATCH", kSettingsPath, std::move(*body), "Error creating PatchGameSettings request: %s",
           "Error performing PatchGameSettings request: %s", timeout);
  if (!response) return response.error();
  // Exactly 200 is asked for here, while SaveGameSettings takes any 2xx.
  if (response->status_code != 200) {
    return Errorf("PatchGameSettings response code is not 200: %s", response->status);
  }
  return OkStatus();
}

Status LoLClient::PatchGameSettingsMultiple(
    const std::optional<gamesettings::GameSettings>& gameSettings,
    std::optional<gamesettings::GameSettings>* readBack,
    const std::optional<gamesettings::GameSettings>* held) const {
  Result<std::optional<gamesettings::GameSettings>> startGameSettings =
      held != nullptr ? Result<std::optional<gamesettings::GameSettings>>(*held)
                      : GetGameSettings();
  if (!startGameSettings) return startGameSettings.error();
  if (readBack != nullptr) *readBack = *startGameSettings;
  Result<std::string> startGameSettingsJson = gamesettings::EncodeGameSettings(*startGameSettings);
  if (!startGameSettingsJson) return startGameSettingsJson.error();
  Result<std::string> wantedJson = gamesettings::EncodeGameSettings(gameSettings);
  if (!wantedJson) {
    return Errorf("Unable to marshal gameSettings into JSON: %s", wantedJson.error().message());
  }

  // Put in earlier (at lock-in, or the same champion's set last game): a
  // read-back could never show a change. Settings the client holds besides
  // (a section a client update added) do not count.
  if (*startGameSettingsJson == *wantedJson ||
      gamesettings::Holds(*startGameSettings, gameSettings)) {
    if (Status patched = PatchGameSettings(gameSettings); !patched) return patched;
    plog::Infof("Game settings already in place: patched once");
    return OkStatus();
  }

  for (int attempt = 1; attempt <= kPatchAttempts; ++attempt) {
    if (Status patched = PatchGameSettings(gameSettings); !patched) return patched;
    Result<std::optional<gamesettings::GameSettings>> afterGameSettings = GetGameSettings();
    if (!afterGameSettings) return afterGameSettings.error();
    if (readBack != nullptr) *readBack = *afterGameSettings;
    Result<std::string> afterGameSettingsJson =
        gamesettings::EncodeGameSettings(*afterGameSettings);
    if (!afterGameSettingsJson) return afterGameSettingsJson.error();
    // A read-back equal to the wanted document differs from the start
    // reading too, which did not hold it.
    if (*afterGameSettingsJson != *startGameSettingsJson) {
      plog::Infof("Successfully patched game settings. Took %d tries", attempt);
      return OkStatus();
    }
    plog::Infof("Unable to patch game settings, trying again");
    sleep_(std::chrono::seconds(1));
  }
  // Settings that never read back changed are no failure.
  return OkStatus();
}

// One patch and one read, without repeating. A failed patch is an error of the call; a failed read
// is not, and is handed over inside ReadBack with `took` false. The timeout applies to each of the
// two requests, so the call can last about twice as long.
Result<LoLClient::ReadBack> LoLClient::PatchGameSettingsOnce(
    const std::optional<gamesettings::GameSettings>& gameSettings,
    std::chrono::milliseconds timeout) const {
  if (Status patched = patchGameSettings(gameSettings, timeout); !patched) return patched.error();
  Result<std::optional<gamesettings::GameSettings>> after = getGameSettings(timeout);
  // Must be worked out before `after` is moved from in the next line. The first operand keeps a
  // failed read from being dereferenced.
  const bool took = after && gamesettings::Holds(*after, gameSettings);
  return ReadBack{std::move(after), took};
}

// Sends an empty body, and the body of the answer is not looked at: the status alone decides.
Status LoLClient::SaveGameSettings(std::chrono::milliseconds timeout) const {
  Result<http::Response> response =
      send("POST", "lol-game-settings/v1/save", {}, "Error creating SaveGameSettings request: %s",
           "Error performing SaveGameSettings request: %s", timeout);
  if (!response) return response.error();
  if (response->status_code < 200 || response->status_code > 299) {
    return Errorf("SaveGameSettings response code is not 2xx: %s", response->status);
  }
  return OkStatus();
}

// Three outcomes: true when the settings may be read, false when the caller should ask again
// later, and an error when the client cannot be reached. A timeout or an odd answer counts as
// false, so that a client still starting up does not look like one that has gone.
Result<bool> LoLClient::GetGameSettingsReady(std::chrono::milliseconds timeout) const {
  bool timed_out = false;
  Result<http::Response> response = send(
      "GET", "lol-game-settings/v1/ready", {}, "Error creating GetGameSettingsReady request: %s",
      "Error performing GetGameSettingsReady request: %s", timeout, &timed_out);
  // A client that takes the connection but does not answer is still busy
  // loading; one that cannot be reached is gone, which the caller must know.
  if (!response && timed_out) {
    plog::Infof("The client has not loaded the settings yet: %s", response.error().message());
    return false;
  }
  // What remains are failures other than a timeout, such as a refused connection.
  if (!response) return response.error();
  // Older clients have no such route: they load the settings before they
  // answer at all.
  if (response->status_code == 404) return true;
  // Anything but a plain true (a 503 while the client starts, an error
  // object, another shape after a client patch) is not a go-ahead to read
  // the player's settings.
  if (response->status_code < 200 || response->status_code > 299) {
    plog::Infof("The client has not loaded the settings yet: GetGameSettingsReady answered %s",
                response->status);
    return false;
  }
  bool ready = false;
  if (Status decoded = DecodeStream(response->body, &ready); !decoded) {
    plog::Infof(
        "The client has not loaded the settings yet: Error decoding bool from "
        "GetGameSettingsReady response: %s",
        decoded.error().message());
    return false;
  }
  // A plain false from the client is returned without a log line, unlike the cases above.
  return ready;
}

// An empty optional means that no champion select is going on; an error means that this could not
// be found out. Callers need to keep the two apart.
Result<std::optional<champselect::Session>> LoLClient::GetChampSelectSession() const {
  Result<http::Response> response = send("GET", "lol-champ-select/v1/session", {},
                                         "Error creating GetChampSelectSession request: %s",
                                         "Error performing GetChampSelectSession request: %s");
  // Outside champion select: "No active delegate".
  if (response && response->status_code == 404) return std::optional<champselect::Session>();
  // Also receives a failed response, which comes back as the error tested below.
  Result<champselect::Session> session = http::DecodeResponse<champselect::Session>(
      response, "Error decoding ChampSelectSession object from GetChampSelectSession response: %s",
      DecodeStream<champselect::Session>);
  if (!session) return session.error();
  return std::optional<champselect::Session>(std::move(*session));
}

Result<std::unique_ptr<EventStream>> LoLClient::OpenEventStream() const {
  constexpr std::string_view kHttps = "https://";
  // The comparison is case-sensitive, and an address shorter than the prefix fails it too.
  if (url_.compare(0, kHttps.size(), kHttps) != 0) {
    return Errorf("Error opening event stream: not an https address: \"%s\"", url_);
  }
  const std::string address = "wss://" + url_.substr(kHttps.size());
  // Taken before connecting, so the time spent on Connect comes off what the two subscription
  // messages may use.
  const SteadyTime deadline = DeadlineAfter(kEventStreamOpenTimeout);
  http::WebSocketOptions options;
  options.trust = http::Trust::Anchor(caPem_);
  options.connect_timeout = kEventStreamOpenTimeout;
  options.handshake_timeout = kEventStreamOpenTimeout;
  // A longer message ends the stream, so the limit has to stay above the largest session event.
  options.max_message_bytes = kMaxWampMessage;
  options.protocol = "wamp";
  options.headers = {{"Authorization", "Basic " + buildAuthorizationToken()}};
  Result<std::unique_ptr<http::WebSocket>> socket = http::WebSocket::Connect(address, options);
  if (!socket) return Errorf("Error opening event stream: %s", socket.error().message());
  // Both subscriptions must go out before the stream is handed over. If one fails, the socket is
  // destroyed on return and the caller never gets a stream with half the events.
  for (std::string_view event : {kGameflowSessionEvent, kChampSelectSessionEvent}) {
    Status sent = (*socket)->Send(WampSubscribeMessage(event), TimeLeft(deadline));
    if (!sent) return Errorf("Error opening event stream: %s", sent.error().message());
  }
  // The stream takes over the socket and gets nothing else from this object.
  return NewWebSocketEventStream(std::move(*socket));
}

std::shared_ptr<LoLClient> NewLoLClient(std::string_view authToken, std::string_view clientURL,
                                        std::string_view port, LoLClientOptions options) {
  return std::make_shared<LoLClient>(authToken, FillPort(clientURL, port), std::move(options));
}

// Trusts the built-in certificate authority and leaves the other options at their defaults.
// Callers that need another authority, timeout or sleep use the overload above.
std::shared_ptr<LoLClient> NewLoLClient(std::string_view authToken, std::string_view clientURL,
                                        std::string_view port) {
  LoLClientOptions options;
  options.ca_pem = std::string(http::BuiltInClientCA());
  return NewLoLClient(authToken, clientURL, port, std::move(options));
}

}  // namespace orvik::lolclient
