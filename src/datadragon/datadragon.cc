#include "datadragon/datadragon.h"

#include <utility>

#include "http/decode.h"
#include "json/reader.h"
#include "json/record.h"

namespace orvik::datadragon {
namespace {

// Sends a GET of `path` under `base_url`; a request that cannot be built
// gets no response either, so both fail as `send_format` (one "%s") with the
// cause's message.
Result<http::Response> Get(const http::Client& client, const std::string& base_url,
                           std::string_view path, const char* send_format) {
  Result<http::Request> request = http::NewRequest("GET", base_url + std::string(path));
  if (!request) return Errorf(send_format, request.error().message());
  Result<http::Response> response = client.Do(*request);
  if (!response) return Errorf(send_format, response.error().message());
  return response;
}

// A response body holds one JSON value; whatever follows it is ignored.
template <typename T>
Status DecodeStream(std::string_view body, T* out) {
  return json::DecodeRecord(body, json::Mode::kStream, out);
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
  Result<std::vector<Version>> versions = http::DecodeResponse<std::vector<Version>>(
      Get(*http_, base_url_, "api/versions.json", "Unable to get version list from DataDragon: %s"),
      "Unable to decode versions from DataDragon response: %s", DecodeStream<std::vector<Version>>);
  if (versions && versions->empty()) return Errorf("No versions found");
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
  return http::DecodeResponse<models::ChampionListUnformatted>(
      Get(*http_, base_url_, path, "Unable to get champion list from DataDragon: %s"),
      "Unable to parse champion list from GetChampionList response: %s",
      DecodeStream<models::ChampionListUnformatted>);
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

}  // namespace orvik::datadragon
