#include "datadragon/datadragon.h"

#include <map>
#include <string>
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

std::string ChampionListPath(const Version& clientVersion) {
  // "cdn/%s/data/en_US/champion.json" with the version inserted unchanged.
  return "cdn/" + clientVersion + "/data/en_US/champion.json";
}

constexpr char kChampionListGetFormat[] = "Unable to get champion list from DataDragon: %s";
constexpr char kChampionListParseFormat[] =
    "Unable to parse champion list from GetChampionList response: %s";

// The champion list's Data as the champion map is made from it: each member's
// value is read as a generic value, built into a champion at once and
// dropped, so the catalogue (about 0.9 MB as a tree) is never held whole.
// Entries are kept by member name, a later member replacing an earlier one
// of the same name as in ChampionListUnformatted::Data, so the map is made in
// the same order and stops at the same error as BuildChampionMap.
struct BuiltChampions {
  std::map<std::string, Result<models::Champion>> by_name;
};

// ChampionListUnformatted with BuiltChampions for Data.
struct BuiltChampionList {
  std::string Type;
  std::string Format;
  std::string Version;
  BuiltChampions Data;
};

}  // namespace
}  // namespace orvik::datadragon

namespace orvik::json {

namespace internal {

// Decodes as std::map<std::string, json::Value> does, building each entry.
template <>
struct Binder<datadragon::BuiltChampions> {
  static bool Decode(Reader& reader, Token first, datadragon::BuiltChampions* out,
                     std::string_view key) {
    return DecodeEntries<Value>(
        reader, first, key, [out] { out->by_name.clear(); },
        [out](std::string name, Value entry) {
          out->by_name.insert_or_assign(std::move(name), datadragon::models::BuildChampion(entry));
        });
  }
};

}  // namespace internal

template <>
struct RecordTraits<datadragon::BuiltChampionList> {
  static const FieldTable<datadragon::BuiltChampionList>& Fields() {
    using datadragon::BuiltChampionList;
    // The keys of ChampionListUnformatted's table.
    static const FieldTable<BuiltChampionList> table{
        Field("type", &BuiltChampionList::Type),
        Field("format", &BuiltChampionList::Format),
        Field("version", &BuiltChampionList::Version),
        Field("data", &BuiltChampionList::Data),
    };
    return table;
  }
};

}  // namespace orvik::json

namespace orvik::datadragon {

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
  return http::DecodeResponse<models::ChampionListUnformatted>(
      Get(*http_, base_url_, ChampionListPath(clientVersion), kChampionListGetFormat),
      kChampionListParseFormat, DecodeStream<models::ChampionListUnformatted>);
}

Result<ChampionMap> DataDragonClient::GetChampionMapByKey(const Version& clientVersion) const {
  // As BuildChampionMap(GetUnformattedChampionList(...)), without the tree.
  Result<BuiltChampionList> list = http::DecodeResponse<BuiltChampionList>(
      Get(*http_, base_url_, ChampionListPath(clientVersion), kChampionListGetFormat),
      kChampionListParseFormat, DecodeStream<BuiltChampionList>);
  if (!list) return list.error();
  ChampionMap champions;
  for (auto& [name, champion] : list->Data.by_name) {
    if (!champion) return champion.error();
    std::string key = champion->Key;
    champions.insert_or_assign(std::move(key), std::move(*champion));
  }
  return champions;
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
