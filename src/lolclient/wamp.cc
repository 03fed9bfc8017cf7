#include "lolclient/wamp.h"

#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"

namespace orvik::lolclient {
namespace {

constexpr int64_t kSubscribe = 5;
constexpr int64_t kEvent = 8;

// The members of an event's payload that say what it is about.
struct EventHeader {
  std::string uri;
  std::string eventType;
};

// The payload's data, as the record of its resource.
template <typename T>
struct EventData {
  std::optional<T> data;
};

}  // namespace
}  // namespace orvik::lolclient

namespace orvik::json {

template <>
struct RecordTraits<lolclient::EventHeader> {
  static const FieldTable<lolclient::EventHeader>& Fields() {
    static const FieldTable<lolclient::EventHeader> table{
        Field("uri", &lolclient::EventHeader::uri),
        Field("eventType", &lolclient::EventHeader::eventType),
    };
    return table;
  }
};

template <typename T>
struct RecordTraits<lolclient::EventData<T>> {
  static const FieldTable<lolclient::EventData<T>>& Fields() {
    static const FieldTable<lolclient::EventData<T>> table{
        Field("data", &lolclient::EventData<T>::data),
    };
    return table;
  }
};

}  // namespace orvik::json

namespace orvik::lolclient {
namespace {

// Reads the array's remaining elements and its end, then the end of the
// text. Fails on a syntax error.
Status FinishArray(json::Reader& reader) {
  while (true) {
    const json::Token token = reader.Next();
    if (token == json::Token::kEndArray) break;
    if (token == json::Token::kError) return reader.error();
    if (!reader.SkipValue(token)) return reader.error();
  }
  return reader.Finish();
}

template <typename T>
Result<std::optional<T>> DecodeData(std::string_view payload) {
  EventData<T> decoded;
  if (Status status = json::DecodeRecord(payload, json::Mode::kWholeText, &decoded); !status) {
    return Errorf("event data: %s", status.error().message());
  }
  return std::move(decoded.data);
}

}  // namespace

std::string WampSubscribeMessage(std::string_view event) {
  std::string out = fmt::format("[{},", kSubscribe);
  json::AppendQuoted(&out, event);
  out.push_back(']');
  return out;
}

Result<std::optional<SessionEvent>> DecodeWampMessage(std::string_view text) {
  if (text.size() > kMaxWampMessage) {
    return Errorf("message of %d bytes, over the limit of %d", text.size(), kMaxWampMessage);
  }
  json::Reader reader(text, json::Mode::kWholeText);
  json::Token token = reader.Next();
  if (token == json::Token::kError) return reader.error();
  if (token != json::Token::kBeginArray) return Errorf("not a WAMP message: not an array");
  token = reader.Next();
  if (token == json::Token::kError) return reader.error();
  const std::optional<int64_t> type =
      token == json::Token::kNumber ? reader.NumberAsInt64() : std::nullopt;
  if (!type) return Errorf("not a WAMP message: no message type");
  if (*type != kEvent) {
    if (Status rest = FinishArray(reader); !rest) return rest.error();
    return std::optional<SessionEvent>();
  }

  token = reader.Next();
  if (token == json::Token::kError) return reader.error();
  if (token != json::Token::kString) return Errorf("WAMP event without a name");
  const size_t after_name = reader.offset();
  token = reader.Next();
  if (token == json::Token::kError) return reader.error();
  if (token != json::Token::kBeginObject) return Errorf("WAMP event without a payload object");
  // Only white space and a comma lie between the name and the payload.
  const size_t payload_start = text.find('{', after_name);
  if (!reader.SkipValue(token)) return reader.error();
  const std::string_view payload = text.substr(payload_start, reader.offset() - payload_start);
  if (Status rest = FinishArray(reader); !rest) return rest.error();

  EventHeader header;
  if (Status status = json::DecodeRecord(payload, json::Mode::kWholeText, &header); !status) {
    return Errorf("WAMP event payload: %s", status.error().message());
  }
  SessionEvent event;
  if (header.uri == "/lol-gameflow/v1/session") {
    event.resource = SessionEvent::Resource::kGameflow;
    if (header.eventType == "Delete") return std::optional<SessionEvent>(std::move(event));
    Result<std::optional<game::Game>> data = DecodeData<game::Game>(payload);
    if (!data) {
      event.unreadable = data.error();
    } else {
      event.gameflow = std::move(*data);
    }
  } else if (header.uri == "/lol-champ-select/v1/session") {
    event.resource = SessionEvent::Resource::kChampSelect;
    if (header.eventType == "Delete") return std::optional<SessionEvent>(std::move(event));
    Result<std::optional<champselect::Session>> data = DecodeData<champselect::Session>(payload);
    if (!data) {
      event.unreadable = data.error();
    } else {
      event.champSelect = std::move(*data);
    }
  } else {
    return std::optional<SessionEvent>();
  }
  return std::optional<SessionEvent>(std::move(event));
}

}  // namespace orvik::lolclient
