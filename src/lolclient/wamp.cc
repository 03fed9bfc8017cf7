#include "lolclient/wamp.h"

#include "json/fold.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"

namespace orvik::lolclient {
namespace {

constexpr int64_t kSubscribe = 5;
constexpr int64_t kEvent = 8;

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

// Checks that `value` is one well-formed JSON value.
Status CheckValue(std::string_view value) {
  json::Reader reader(value, json::Mode::kWholeText);
  const json::Token first = reader.Next();
  if (first == json::Token::kError || !reader.SkipValue(first)) return reader.error();
  return reader.Finish();
}

// Decodes the event's data (the text of the payload's "data" member; null:
// nothing) into the session's record. Data that is not well-formed JSON
// fails the message; data that does not fit the record is unreadable.
template <typename T>
Result<Result<std::optional<T>>> DecodeData(std::string_view data) {
  std::optional<T> decoded;
  Status status = json::DecodeRecord(data, json::Mode::kWholeText, &decoded);
  if (status) return Result<std::optional<T>>(std::move(decoded));
  if (Status wellFormed = CheckValue(data); !wellFormed) return wellFormed.error();
  return Result<std::optional<T>>(Errorf("event data: %s", status.error().message()));
}

// The members of an event's payload, read in one pass over it: what it is
// about, and the text of its data, which was passed over unchecked (it is
// decoded, or checked, from that text).
struct Payload {
  std::string uri;
  std::string eventType;
  std::string_view data = "null";
};

// Reads the payload object whose '{' was just read, up to its '}'.
Result<Payload> ReadPayload(json::Reader& reader) {
  Payload payload;
  for (;;) {
    json::Token token = reader.Next();
    if (token == json::Token::kError) return reader.error();
    if (token == json::Token::kEndObject) return payload;
    const std::string_view name = reader.text();
    // Names are matched as the client's records match them: without regard
    // to case.
    if (json::EqualFold(name, "data")) {
      if (!reader.PassOverMemberValue(&payload.data)) return reader.error();
      continue;
    }
    std::string* field = json::EqualFold(name, "uri")         ? &payload.uri
                         : json::EqualFold(name, "eventType") ? &payload.eventType
                                                              : nullptr;
    const std::string member(field != nullptr ? name : std::string_view());
    token = reader.Next();
    if (token == json::Token::kError) return reader.error();
    if (field == nullptr || token == json::Token::kNull) {
      if (!reader.SkipValue(token)) return reader.error();
      continue;
    }
    if (token != json::Token::kString) {
      return Errorf("WAMP event payload: \"%s\" is not a string", member);
    }
    field->assign(reader.text());
  }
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
  token = reader.Next();
  if (token == json::Token::kError) return reader.error();
  if (token != json::Token::kBeginObject) return Errorf("WAMP event without a payload object");
  Result<Payload> payload = ReadPayload(reader);
  if (!payload) return payload.error();
  if (Status rest = FinishArray(reader); !rest) return rest.error();

  SessionEvent event;
  const bool deleted = payload->eventType == "Delete";
  if (payload->uri == "/lol-gameflow/v1/session" && !deleted) {
    event.resource = SessionEvent::Resource::kGameflow;
    Result<Result<std::optional<game::Game>>> data = DecodeData<game::Game>(payload->data);
    if (!data) return data.error();
    if (!*data) {
      event.unreadable = data->error();
    } else {
      event.gameflow = std::move(**data);
    }
  } else if (payload->uri == "/lol-champ-select/v1/session" && !deleted) {
    event.resource = SessionEvent::Resource::kChampSelect;
    Result<Result<std::optional<champselect::Session>>> data =
        DecodeData<champselect::Session>(payload->data);
    if (!data) return data.error();
    if (!*data) {
      event.unreadable = data->error();
    } else {
      event.champSelect = std::move(**data);
    }
  } else {
    // Data not decoded is still checked: the message must be JSON.
    if (Status wellFormed = CheckValue(payload->data); !wellFormed) return wellFormed.error();
    if (payload->uri == "/lol-gameflow/v1/session") {
      event.resource = SessionEvent::Resource::kGameflow;
    } else if (payload->uri == "/lol-champ-select/v1/session") {
      event.resource = SessionEvent::Resource::kChampSelect;
    } else {
      return std::optional<SessionEvent>();
    }
  }
  return std::optional<SessionEvent>(std::move(event));
}

}  // namespace orvik::lolclient
