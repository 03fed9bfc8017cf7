// Which of the clients that one probe finds is taken.
//
// A client that crashed may leave a LeagueClientUx process behind whose port
// nothing answers, listed before the live one. So when a probe finds several
// clients, they are taken in the listing's order, and one is passed over
// only when it does not answer: each is asked only while another one follows
// it, and the last is taken without asking. A single client costs no
// question, and with no means of asking the first is taken.
#ifndef ORVIK_DISCOVERY_CLIENT_CHOICE_H_
#define ORVIK_DISCOVERY_CLIENT_CHOICE_H_

#include <functional>
#include <optional>

#include "discovery/client_info.h"

namespace orvik::discovery {

// Whether the client at the port with the password answers its local API.
using AnswerCheck = std::function<bool(const ClientInfo& info)>;

class ClientChoice {
 public:
  // `answers` may be empty: the first client offered is taken. It must
  // outlive the choice.
  explicit ClientChoice(const AnswerCheck& answers) : answers_(answers) {}

  // Offers the next client found. True when the choice is made and no
  // further client need be looked for. A client that does not answer is
  // logged (its port, never its password) and passed over.
  bool Offer(ClientInfo info);

  // The client chosen: the one that answered, or else the last offered;
  // nothing when none was.
  std::optional<ClientInfo> Take() { return std::move(pending_); }

 private:
  const AnswerCheck& answers_;
  std::optional<ClientInfo> pending_;  // offered and not yet passed over
};

}  // namespace orvik::discovery

#endif  // ORVIK_DISCOVERY_CLIENT_CHOICE_H_
