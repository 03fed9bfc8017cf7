// The client of the publisher's static-data service (Data Dragon): the list
// of data versions and the champion catalogue of one version.
//
// Both requests are plain GETs under a base address; the status code is not
// examined, and the first JSON value of the body is decoded whatever follows
// it. One client per client cycle; nothing is cached.
#ifndef ORVIK_DATADRAGON_DATADRAGON_H_
#define ORVIK_DATADRAGON_DATADRAGON_H_

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "datadragon/models/champions.h"
#include "http/client.h"

namespace orvik::datadragon {

// One data version exactly as the service lists it, such as "15.2.1".
using Version = std::string;

// Champion key (its number in decimal, as the service writes it) to champion.
using ChampionMap = std::map<std::string, models::Champion>;

// The service's public address.
inline constexpr char kDefaultBaseURL[] = "https://ddragon.leagueoflegends.com/";

struct DataDragonOptions {
  // HTTPS address ending in "/"; the request paths are appended to it.
  std::string base_url = kDefaultBaseURL;
  http::Trust trust = http::Trust::System();
  std::chrono::milliseconds request_timeout = http::kStaticDataTimeout;
};

class DataDragonClient {
 public:
  explicit DataDragonClient(DataDragonOptions options);

  const std::string& base_url() const { return base_url_; }

  // GET "api/versions.json": an array of texts, newest first (a null element
  // gives empty text). Fails, each with its own message, when no response
  // arrives, when the body is not such an array (nor null), and when the
  // list is empty or null.
  Result<std::vector<Version>> GetVersions() const;

  // The first element of GetVersions(), or its error unchanged.
  Result<Version> GetMostRecentVersion() const;

  // GET "cdn/<clientVersion>/data/en_US/champion.json", the version inserted
  // unchanged, decoded strictly into a new ChampionListUnformatted (null
  // leaves fields empty). Fails, each with its own message around the cause,
  // when no response arrives and when the body does not decode.
  Result<models::ChampionListUnformatted> GetUnformattedChampionList(
      const Version& clientVersion) const;

  // Each member of the champion list's Data built with BuildChampion and
  // entered under its Key (a later one replaces an earlier one with the same
  // key; the member's own name is not used). Errors of the calls are passed
  // on unchanged. An absent or empty Data gives an empty map. Each champion
  // is built as its member is read: the list is never held whole as a tree.
  Result<ChampionMap> GetChampionMapByKey(const Version& clientVersion) const;

 private:
  std::shared_ptr<http::Client> http_;
  std::string base_url_;
};

// The champion map of a champion list: each member of Data built with
// models::BuildChampion and entered under its Key, a later champion
// replacing an earlier one with the same key. The first error of
// BuildChampion is returned unchanged.
Result<ChampionMap> BuildChampionMap(const models::ChampionListUnformatted& list);

// A client with the given options.
DataDragonClient NewDataDragonClient(DataDragonOptions options);

}  // namespace orvik::datadragon

#endif  // ORVIK_DATADRAGON_DATADRAGON_H_
