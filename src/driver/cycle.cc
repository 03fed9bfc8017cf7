#include "driver/cycle.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "background/background.h"
#include "driver/stream_closer.h"
#include "lolclient/lolclient.h"
#include "plog/plog.h"
#include "ui/ui.h"

namespace orvik::driver {
namespace {

// Since names were removed from the client's API, the puuid is what
// identifies the player; a summoner with neither is empty.
const std::string& SummonerName(const summoner::Summoner& summoner) {
  return summoner.InternalName.empty() ? summoner.Puuid : summoner.InternalName;
}

class LiveStaticData : public StaticData {
 public:
  explicit LiveStaticData(const Options& options) : client_(NewClient(options)) {}

  Result<datadragon::Version> GetMostRecentVersion() override {
    return client_.GetMostRecentVersion();
  }
  Result<datadragon::ChampionMap> GetChampionMapByKey(const datadragon::Version& version) override {
    return client_.GetChampionMapByKey(version);
  }

 private:
  static datadragon::DataDragonClient NewClient(const Options& options) {
    datadragon::DataDragonOptions client_options;
    client_options.base_url = options.ddragon_url;
    client_options.trust = http::Trust::System(options.ssl_cert_file);
    return datadragon::NewDataDragonClient(std::move(client_options));
  }

  datadragon::DataDragonClient client_;
};

class LiveConnection : public ClientConnection {
 public:
  // Copies what it needs from process. The shared pointers keep their objects alive, but console_
  // is a plain pointer that must outlive the connection.
  LiveConnection(const Process& process, const discovery::ClientInfo& info)
      : settingsDB_(process.settingsDB),
        console_(process.ioPublisher),
        streamCloser_(process.streamCloser),
        kept_(process.kept),
        journal_(process.journal),
        groups_(process.groups) {
    lolclient::LoLClientOptions options;
    options.ca_pem = process.options.client_ca;
    lolClient_ = lolclient::NewLoLClient(info.authToken, kClientURL, info.port, std::move(options));
  }

  Result<summoner::Summoner> GetCurrentSummoner() override {
    return lolClient_->GetCurrentSummoner();
  }

  Result<std::shared_ptr<iopublisher::IOListener>> NewEditor(
      const datadragon::ChampionMap& championMap) override {
    Result<std::shared_ptr<ui::UI>> ui =
        ui::NewUI(lolClient_, settingsDB_, championMap, console_, stdout, kept_, groups_);
    if (!ui) return ui.error();
    // The editor and the stream opener in RunWatcher must be given the same StreamCloser, or
    // quitting in the editor would not reach the watcher's stream.
    return CloseStreamOnQuit(std::move(*ui), streamCloser_);
  }

  Status RunWatcher(const summoner::Summoner& summoner, const datadragon::ChampionMap& championMap,
                    bool* catalogueStale) override {
    // The client's event stream, with polling as the fallback.
    background::StreamOpener openStream =
        streamCloser_->Wrap([client = lolClient_] { return client->OpenEventStream(); });
    background::Background b = background::Background(
        *lolClient_, *settingsDB_, summoner, championMap, nullptr, kept_, stdout,
        std::move(openStream), nullptr, background::kEarlyRequestTimeout, journal_, groups_);
    Status status = b.Loop();
    *catalogueStale = b.catalogueStale();
    return status;
  }

 private:
  std::shared_ptr<const lolclient::LoLClient> lolClient_;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  iopublisher::IOPublisher* console_;
  // Quitting closes the watcher's stream with a close frame.
  const std::shared_ptr<StreamCloser> streamCloser_;
  std::shared_ptr<aftergame::KeptSettings> kept_;
  std::shared_ptr<journal::Journal> journal_;
  std::shared_ptr<groups::Groups> groups_;
};

// Whether the client found at `info` answers its local API: the current
// summoner read, allowed kAnswerTimeout.
bool ClientAnswers(const Options& options, const discovery::ClientInfo& info) {
  lolclient::LoLClientOptions client_options;
  client_options.ca_pem = options.client_ca;
  client_options.request_timeout = kAnswerTimeout;
  std::shared_ptr<lolclient::LoLClient> client =
      lolclient::NewLoLClient(info.authToken, kClientURL, info.port, std::move(client_options));
  return client->GetCurrentSummoner().has_value();
}

}  // namespace

Collaborators LiveCollaborators(const Process& process) {
  Collaborators c;
  c.discover = [&process] {
    return process.discovery->waitForPortAndToken(process.opSys,
                                                  [&process](const discovery::ClientInfo& info) {
                                                    return ClientAnswers(process.options, info);
                                                  });
  };
  c.connect = [&process](const discovery::ClientInfo& info) {
    return std::unique_ptr<ClientConnection>(new LiveConnection(process, info));
  };
  c.staticData = [&process] {
    return std::unique_ptr<StaticData>(new LiveStaticData(process.options));
  };
  c.now = [] { return std::chrono::steady_clock::now(); };
  c.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  return c;
}

// The wait doubles with each failure in a row: one, two, four and eight times kFirstRetryWait, cut
// off at kMaxRetryWait. One success sets it to 0, so the next failure begins with the first wait
// again.
std::chrono::milliseconds RetryWait::Next(bool failed) {
  if (!failed) {
    next_ = std::chrono::milliseconds(0);
    return next_;
  }
  next_ = next_.count() == 0 ? kFirstRetryWait : std::min(next_ * 2, kMaxRetryWait);
  return next_;
}

ClientCycle::ClientCycle(iopublisher::IOPublisher* console, Collaborators collaborators)
    : console_(console), collaborators_(std::move(collaborators)) {}

// Fetches the map only when the version differs from the stored one. The pointer leads to the
// member itself, so it is valid as long as the cycle, but a later version replaces the content
// behind it.
Result<const datadragon::ChampionMap*> ClientCycle::ChampionMapFor(
    StaticData& staticData, const datadragon::Version& version) {
  if (mapVersion_ != version) {
    Result<datadragon::ChampionMap> map = staticData.GetChampionMapByKey(version);
    if (!map) return map.error();
    championMap_ = std::move(*map);
    // Set only after the map is stored. A failed fetch leaves the old pair in place, and the next
    // pass tries again.
    mapVersion_ = version;
  }
  return &championMap_;
}

bool ClientCycle::RunPass() {
  Result<discovery::ClientInfo> info = collaborators_.discover();
  if (!info) {
    plog::ErrorfWithBackup("error getting port and auth token: %s\n", info.error().message());
    return true;
  }

  std::unique_ptr<ClientConnection> client = collaborators_.connect(*info);
  std::unique_ptr<StaticData> staticData = collaborators_.staticData();
  Result<datadragon::Version> version = staticData->GetMostRecentVersion();
  if (!version) {
    plog::ErrorfWithBackup("unable to get most recent datadragon version: %s\n",
                           version.error().message());
    return true;
  }
  Result<const datadragon::ChampionMap*> championMap = ChampionMapFor(*staticData, *version);
  if (!championMap) {
    plog::ErrorfWithBackup("unable to get champion map by key: %s\n",
                           championMap.error().message());
    return true;
  }

  Result<summoner::Summoner> summoner = client->GetCurrentSummoner();
  if (!summoner) {
    plog::ErrorfWithBackup("unable to get current summoner: %s\n", summoner.error().message());
    return true;
  }
  if (SummonerName(*summoner).empty()) {
    plog::ErrorfWithBackup("unable to get current summoner: empty\n");
  } else {
    plog::Infof("Summoner: %s\n", SummonerName(*summoner));
  }

  Result<std::shared_ptr<iopublisher::IOListener>> editor = client->NewEditor(**championMap);
  if (!editor) {
    plog::ErrorfWithBackup("unable to open UI: %s\n", editor.error().message());
    return true;
  }

  console_->Listen(*editor);
  const std::chrono::steady_clock::time_point started = collaborators_.now();
  bool catalogueStale = false;
  Status status = client->RunWatcher(*summoner, **championMap, &catalogueStale);
  if (catalogueStale) mapVersion_.reset();
  const std::chrono::steady_clock::duration watched = collaborators_.now() - started;
  console_->RemoveListener();
  if (!status) {
    plog::ErrorfWithBackup("Error in background thread: %s\n", status.error().message());
  }
  plog::Infof("Background thread killed\n");
  return watched < kHealthyWatch;
}

void ClientCycle::RunPassAndWait() {
  // A wait of 0 skips the sleep, so the next pass follows immediately after a long watch.
  const std::chrono::milliseconds wait = wait_.Next(RunPass());
  if (wait.count() > 0) collaborators_.sleep(wait);
}

void ClientCycle::Run() {
  for (;;) RunPassAndWait();
}

void RunClientCycle(const Process& process) {
  ClientCycle cycle(process.ioPublisher, LiveCollaborators(process));
  cycle.Run();
}

}  // namespace orvik::driver
