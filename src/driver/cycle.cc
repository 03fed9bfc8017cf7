#include "driver/cycle.h"

#include <utility>

#include "background/background.h"
#include "datadragon/datadragon.h"
#include "lolclient/lolclient.h"
#include "plog/plog.h"
#include "summoner/summoner.h"
#include "ui/ui.h"

namespace orvik::driver {
namespace {

// Since names were removed from the client's API, the puuid is what
// identifies the player; a summoner with neither is empty.
const std::string& SummonerName(const summoner::Summoner& summoner) {
  return summoner.InternalName.empty() ? summoner.Puuid : summoner.InternalName;
}

}  // namespace

void RunPass(const Process& process) {
  Result<discovery::ClientInfo> info = process.discovery->waitForPortAndToken(process.opSys);
  if (!info) {
    plog::ErrorfWithBackup("error getting port and auth token: %s\n", info.error().message());
    return;
  }

  lolclient::LoLClientOptions options;
  options.ca_pem = process.client_ca;
  std::shared_ptr<const lolclient::LoLClient> lolClient =
      lolclient::NewLoLClient(info->authToken, kClientURL, info->port, std::move(options));

  datadragon::DataDragonClient dataDragon = datadragon::NewDataDragonClient();
  Result<datadragon::Version> version = dataDragon.GetMostRecentVersion();
  if (!version) {
    plog::ErrorfWithBackup("unable to get most recent datadragon version: %s\n",
                           version.error().message());
    return;
  }
  Result<datadragon::ChampionMap> championMap = dataDragon.GetChampionMapByKey(*version);
  if (!championMap) {
    plog::ErrorfWithBackup("unable to get champion map by key: %s\n",
                           championMap.error().message());
    return;
  }

  Result<summoner::Summoner> summoner = lolClient->GetCurrentSummoner();
  if (!summoner) {
    plog::ErrorfWithBackup("unable to get current summoner: %s\n", summoner.error().message());
    return;
  }
  if (SummonerName(*summoner).empty()) {
    plog::ErrorfWithBackup("unable to get current summoner: empty\n");
  } else {
    plog::Infof("Summoner: %s\n", SummonerName(*summoner));
  }

  background::Background b =
      background::NewBackground(*lolClient, *process.settingsDB, *summoner, *championMap);

  Result<std::shared_ptr<ui::UI>> ui =
      ui::NewUI(lolClient, process.settingsDB, *championMap, process.ioPublisher);
  if (!ui) {
    plog::ErrorfWithBackup("unable to open UI: %s\n", ui.error().message());
    return;
  }

  process.ioPublisher->Listen(*ui);
  Status status = b.Loop();
  process.ioPublisher->RemoveListener();
  if (!status) {
    plog::ErrorfWithBackup("Error in background thread: %s\n", status.error().message());
  }
  plog::Debugf("Background thread killed\n");
}

void RunClientCycle(const Process& process) {
  for (;;) RunPass(process);
}

}  // namespace orvik::driver
