#include "datadragon/datadragon.h"

#include <cstdlib>
#include <utility>

#include "json/reader.h"
#include "json/record.h"

namespace orvik::datadragon {
namespace {

// Sends a GET of `path` under `base_url`; a request that cannot be built
// gets no response either, so both give the caller's "no response" message.
Result<http::Response> Get(const http::Client& client, const std::string& base_url,
                           std::string_view path) {
  Result<http::Request> request = http::NewRequest("GET", base_url + std::string(path));
  if (!request) return request.error();
  return client.Do(*request);
}

}  // namespace

DataDragonClient::DataDragonClient(DataDragonOptions options)
    : base_url_(std::move(options.base_url)) {
  http::Options http_options;
  http_options.trust = std::move(options.trust);
  http_options.request_timeout = options.request_timeout;
  http_options.max_body_bytes = http::kStaticDataMaxBody;
  http_ = std::make_shared<http::Client>(std::move(http_options));
}

Result<std::vector<Version>> DataDragonClient::GetVersions() const {
  Result<http::Response> response = Get(*http_, base_url_, "api/versions.json");
  if (!response) {
    return Errorf("Unable to get version list from DataDragon: %s", response.error().message());
  }
  std::vector<Version> versions;
  Status decoded = json::DecodeRecord(response->body, json::Mode::kStream, &versions);
  if (!decoded) {
    return Errorf("Unable to decode versions from DataDragon response: %s",
                  decoded.error().message());
  }
  if (versions.empty()) return Errorf("No versions found");
  return versions;
}

Result<Version> DataDragonClient::GetMostRecentVersion() const {
  Result<std::vector<Version>> versions = GetVersions();
  if (!versions) return versions.error();
  return std::move(versions->front());
}

Result<models::ChampionListUnformatted> DataDragonClient::GetUnformattedChampionList(
    const Version& clientVersion) const {
  // "cdn/%s/data/en_US/champion.json" with the version inserted unchanged.
  const std::string path = "cdn/" + clientVersion + "/data/en_US/champion.json";
  Result<http::Response> response = Get(*http_, base_url_, path);
  if (!response) {
    return Errorf("Unable to get champion list from DataDragon: %s", response.error().message());
  }
  models::ChampionListUnformatted list;
  Status decoded = json::DecodeRecord(response->body, json::Mode::kStream, &list);
  if (!decoded) {
    return Errorf("Unable to parse champion list from GetChampionList response: %s",
                  decoded.error().message());
  }
  return list;
}

Result<ChampionMap> DataDragonClient::GetChampionMapByKey(const Version& clientVersion) const {
  Result<models::ChampionListUnformatted> list = GetUnformattedChampionList(clientVersion);
  if (!list) return list.error();
  return BuildChampionMap(*list);
}

Result<ChampionMap> BuildChampionMap(const models::ChampionListUnformatted& list) {
  ChampionMap champions;
  // The member's own name is not used: champions are keyed by their Key.
  for (const auto& [name, entry] : list.Data) {
    Result<models::Champion> champion = models::BuildChampion(entry);
    if (!champion) return champion.error();
    std::string key = champion->Key;
    champions.insert_or_assign(std::move(key), std::move(*champion));
  }
  return champions;
}

DataDragonClient NewDataDragonClient(DataDragonOptions options) {
  return DataDragonClient(std::move(options));
}

DataDragonClient NewDataDragonClient() {
  DataDragonOptions options;
  const char* base_url = std::getenv("ORVIK_DDRAGON_URL");
  if (base_url != nullptr && *base_url != '\0') options.base_url = base_url;
  return NewDataDragonClient(std::move(options));
}

}  // namespace orvik::datadragon
