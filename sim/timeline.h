// The simulator's script language: one command per line.
//
//   phase <Name>              the gameflow phase, as the client spells it
//                             ("None": no session, the client answers 404)
//   mode <name>               the queue and game mode of what comes next
//                             (sim/modes.h): draft aram mayhem arena
//                             swiftplay tft spectate custom practice
//   game <championId>|none    a game in progress, the current player on that
//                             champion (none: no champion, as in Teamfight
//                             Tactics); from champion select its game, with
//                             its id, else a new game
//   select <championId>|none  the current player's selection appears or
//                             disappears; the phase stays
//   champ-select draft        champion select with pick turns; the player's
//                             pick is in progress, nothing hovered
//   champ-select aram <championId>
//                             champion select without pick turns, the player
//                             assigned that champion
//   champ-select cards <championId>...
//                             champion select with champion cards: the
//                             player is offered these, and has none yet
//   card <championId>         cards: the player takes that card
//   hover <championId>        draft: the player's open pick shows that champion
//   lock-in [championId]      draft: the player's pick is completed, with the
//                             hovered champion or the one given
//   swap <championId>         the player's champion changes in champion
//                             select: a trade, a reroll, a bench swap
//   game-start <championId>|none
//                             a new game launching (GameStart) without
//                             champion select, the player on that champion
//   spectate                  a new game watched (WatchInProgress)
//   end [ms]                  EndOfGame, then None after ms (default 1000)
//   remake [ms]               a game ended in its first minutes:
//                             WaitingForStats, EndOfGame, then None after ms
//   dodge [requeue]           champion select ends without a game: the phase
//                             goes back to Lobby (or on to Matchmaking) and
//                             the champion-select session is deleted
//   read-fault <n> 500|garbage|close|stall|404 [ms]
//                             the next n reads of the gameflow session fail:
//                             500, a body that is not JSON, the connection
//                             closed unanswered, held ms (default 35000)
//                             and then closed, or 404 as if there were no
//                             game (the game goes on: a client that
//                             restarted and has not found it yet)
//   read-delay <ms>           reads of the gameflow session and of champion
//                             select are answered ms late
//   restart                   the client restarts: every connection ends, the
//                             local API moves to a new port and password,
//                             the game goes on (only in the orvik-sim
//                             program, which prints "restart" once it serves
//                             again)
//   sleep <ms>
//   patch-mode <mode>         normal | refuse | ignore | 204 | close-connection |
//                             lost-answer (merged, then closed unanswered)
//   patch-delay <ms>          each settings PATCH is answered ms late
//   ddragon-mode <mode>       normal | down | garbage | no-versions | bad-champions
//   summoner <which>          current | legacy | <file>
//   hostile <mode>            how the input settings are read (sim/hostile.h):
//                             none | huge | trickle | nested | invalid-utf8 |
//                             redirect
//   set <section> <setting> <value...>
//                             changes one input setting as the player would
//                             in the client; the value is the rest of the
//                             line, stored as a string
//   rebind <section> <setting> <value...>
//                             the same, made in the game: only while the
//                             phase is InProgress
//   ready true|false|missing  what GET lol-game-settings/v1/ready answers
//                             (missing: 404, an older client)
//   save-mode normal|refuse   POST lol-game-settings/v1/save: 204, or 500
//   save-delay <ms>           each save is answered ms late
//   settings-read-fault <n>   the next n reads of the input settings get 500
//   stream accept|refuse|refuse-close
//                             how new event-stream connections are answered:
//                             101, 404, or closed without an answer
//   stream drop               open event streams end without a close frame
//                             (their TCP connections are shut down)
//   stream close              open event streams get a close frame (1001)
//   stream-flood none|empty|binary|pong
//                             open event streams, and new ones, send empty
//                             text messages, binary messages or unasked
//                             pongs without end between their messages
//   replay <file> <count> <gap-ms> [index]
//                             sends event frames recorded from the client
//                             (a file like testdata/lcu/champ-select-events.
//                             draft.json: {"frames": [{"frame": [8, topic,
//                             event]}, ...]}) over the open event streams,
//                             count in all, one each gap-ms: the frames in
//                             turn, or only the one at index; the state
//                             does not change
//   quit                      ends the simulator
//
// Blank lines and lines starting with "#" are skipped. Each command prints
// one line "<command>" through Simulator::Note when it has taken effect, its
// words joined by single spaces ("end" also prints "phase None" when it
// sets None).
#ifndef ORVIK_SIM_TIMELINE_H_
#define ORVIK_SIM_TIMELINE_H_

#include <chrono>
#include <functional>
#include <string>

#include "sim/simulator.h"

namespace orvik::sim {

class Timeline {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  // Restarts the client; returns only on failure, with the reason.
  using Restart = std::function<std::string()>;

  // `sleep` waits for `sleep` and `end`; tests pass one that returns at once.
  // Without `restart`, "restart" is an error.
  Timeline(Simulator* simulator, Sleep sleep, Restart restart = nullptr);

  enum class Outcome { kContinue, kQuit, kError };

  // Runs one line. On kError, `error` says what was wrong and nothing
  // changed.
  Outcome Execute(const std::string& line, std::string* error);

 private:
  Simulator* simulator_;
  Sleep sleep_;
  Restart restart_;
};

}  // namespace orvik::sim

#endif  // ORVIK_SIM_TIMELINE_H_
