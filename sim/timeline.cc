/*
 * Turns one line of script text into calls on a Simulator. Execute splits the line into words,
 * picks a branch by the verb and the number of words, and checks the arguments before it touches
 * the simulator. Refusals leave through one lambda that fills in the error; commands that succeed
 * are echoed through Note, most of them at the bottom of Execute. Between lines a Timeline keeps
 * nothing but its simulator pointer and two callbacks, so whatever one command leaves for the next
 * lives in the simulator.
 */
#include "sim/timeline.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace orvik::sim {
namespace {

// Splits on any whitespace, so leading blanks and a trailing carriage return vanish and no word is
// ever empty. Execute relies on that when it reads words[0][0].
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Takes a whole decimal number or nothing: "-5" gives -5, while "1.5" and "12x" stop before the
// end of the text and give no value. A number too large for int64_t sets ec and is refused as
// well.
std::optional<int64_t> ParseInt(const std::string& text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The rest of `line` after its first `skip` words, trimmed.
std::string RestAfterWords(const std::string& line, int skip) {
  // Works on the raw line so that blanks inside the rest survive. With "set A b  [x] [y]" and skip
  // 3, pos stops at 7, just after "b", begin is 9, and the result is "[x] [y]".
  size_t pos = 0;
  for (int i = 0; i < skip; ++i) {
    pos = line.find_first_not_of(" \t", pos);
    pos = line.find_first_of(" \t", pos);
    // No blank after a skipped word means the line ends with it, so there is no rest.
    if (pos == std::string::npos) return "";
  }
  size_t begin = line.find_first_not_of(" \t", pos);
  if (begin == std::string::npos) return "";
  size_t end = line.find_last_not_of(" \t\r\n");
  return line.substr(begin, end - begin + 1);
}

// The events of a file of recorded frames ({"frames": [{"frame": [8,
// topic, event]}, ...]}), each an object with a string "uri".
bool ReadRecordedEvents(const std::string& path, std::vector<Json>* events, std::string* why) {
  // Events are appended as they are checked, so after a false return the vector may hold the ones
  // before the bad frame. The caller must not use it then.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot read " + path;
    return false;
  }
  // With exceptions turned off, malformed text gives a discarded value, which is_object() below
  // rejects along with valid JSON of the wrong shape.
  Json file = Json::parse(in, nullptr, false);
  if (!file.is_object() || !file.contains("frames") || !file["frames"].is_array()) {
    *why = path + " holds no frames";
    return false;
  }
  for (const Json& recorded : file["frames"]) {
    // The key must be checked first: operator[] on a const object does not insert a missing key
    // and may not be called for one.
    const Json* frame =
        recorded.is_object() && recorded.contains("frame") ? &recorded["frame"] : nullptr;
    if (frame == nullptr || !frame->is_array() || frame->size() != 3 || !(*frame)[2].is_object() ||
        !(*frame)[2].contains("uri") || !(*frame)[2]["uri"].is_string()) {
      *why = path + " holds a frame that is no event";
      return false;
    }
    events->push_back((*frame)[2]);
  }
  // An empty "frames" array is refused too. The replay loop takes an index modulo the number of
  // events, which needs at least one.
  if (events->empty()) {
    *why = path + " holds no frames";
    return false;
  }
  return true;
}

}  // namespace

// The simulator is borrowed, not owned, and must outlive the Timeline.
Timeline::Timeline(Simulator* simulator, Sleep sleep, Restart restart)
    : simulator_(simulator), sleep_(std::move(sleep)), restart_(std::move(restart)) {}

// Each condition below tests the word count before it reads words[1] or later, so a short line
// cannot index past the end. A known verb with the wrong number of words matches no branch and
// ends in the last else.
Timeline::Outcome Timeline::Execute(const std::string& line, std::string* error) {
  const std::vector<std::string> words = Words(line);
  if (words.empty() || words[0][0] == '#') return Outcome::kContinue;
  const std::string& verb = words[0];
  // The form used in echoes and errors: "  phase   Lobby " becomes "phase Lobby". Values that may
  // contain blanks are taken from `line` instead, since joining would change their spacing.
  std::string canonical;
  for (const std::string& w : words) canonical += (canonical.empty() ? "" : " ") + w;

  // Puts the command after the reason, as in "sleep takes milliseconds: sleep -5", and returns
  // without an echo.
  auto fail = [&](const std::string& why) {
    *error = why + ": " + canonical;
    return Outcome::kError;
  };
  auto one_argument = [&] { return words.size() == 2; };
  // A champion id, or none for the word "none".
  auto champion_or_none = [&](const std::string& word, std::optional<int64_t>* champion) -> bool {
    // The return value tells "none" (true, no champion) from a word that is no number (false),
    // which the optional alone could not.
    if (word == "none") {
      *champion = std::nullopt;
      return true;
    }
    *champion = ParseInt(word);
    return champion->has_value();
  };
  // EndOfGame (after `before`, when given), then None after `ms`.
  auto end_game = [&](const char* before, int64_t ms) {
    if (before != nullptr) simulator_->SetPhase(before);
    simulator_->SetPhase("EndOfGame");
    // Echoed before the wait, so the command is printed while the phase is EndOfGame and "phase
    // None" follows later. Callers return this lambda's result directly; falling through to the
    // Note at the bottom would print the command twice.
    simulator_->Note(canonical);
    sleep_(std::chrono::milliseconds(ms));
    // Leave the phase alone if something else changed it meanwhile.
    if (simulator_->Phase() == "EndOfGame") {
      simulator_->SetPhase("None");
      simulator_->Note("phase None");
    }
    return Outcome::kContinue;
  };

  if (verb == "phase" && one_argument()) {
    simulator_->SetPhase(words[1]);
  } else if (verb == "mode" && one_argument()) {
    const GameModeRow* mode = FindGameMode(words[1]);
    if (mode == nullptr) return fail("modes: " + GameModeNames());
    simulator_->SetGameMode(mode);
  } else if (verb == "game" && one_argument()) {
    std::optional<int64_t> champion;
    if (!champion_or_none(words[1], &champion)) return fail("champion id must be an integer");
    simulator_->StartGame(champion);
  } else if (verb == "spectate" && words.size() == 1) {
    simulator_->Spectate();
  } else if (verb == "champ-select" && words.size() >= 3 && words[1] == "cards") {
    ChampSelectState state;
    state.kind = ChampSelectKind::kCards;
    // Every id is parsed before SetChampSelect is called, so "champ-select cards 1 x" fails
    // without having offered card 1.
    for (size_t i = 2; i < words.size(); ++i) {
      std::optional<int64_t> champion = ParseInt(words[i]);
      if (!champion) return fail("champion ids must be integers");
      state.cards.push_back(*champion);
    }
    simulator_->SetChampSelect(state);
  } else if (verb == "card" && one_argument()) {
    std::optional<int64_t> champion = ParseInt(words[1]);
    if (!champion) return fail("champion id must be an integer");
    // The commands that alter a running champion select work on a copy of the state and hand it
    // back whole, so a refusal in between leaves the simulator as it was.
    ChampSelectState state = simulator_->ChampSelect();
    if (simulator_->Phase() != "ChampSelect" || state.kind != ChampSelectKind::kCards) {
      return fail("no champion cards to take");
    }
    state.champion_id = *champion;
    simulator_->SetChampSelect(state);
  } else if (verb == "dodge" && (words.size() == 1 || (one_argument() && words[1] == "requeue"))) {
    if (simulator_->Phase() != "ChampSelect") return fail("not in champion select");
    simulator_->SetPhase(words.size() == 2 ? "Matchmaking" : "Lobby");
  } else if (verb == "remake" && words.size() <= 2) {
    // Without an argument the delay is 1000 ms. The check below refuses negatives but lets 0
    // through.
    std::optional<int64_t> ms = words.size() == 2 ? ParseInt(words[1]) : 1000;
    if (!ms || *ms < 0) return fail("remake takes a delay in milliseconds");
    if (simulator_->Phase() != "InProgress") return fail("no game in progress");
    return end_game("WaitingForStats", *ms);
  } else if (verb == "read-fault" && (words.size() == 3 || words.size() == 4)) {
    std::optional<int64_t> count = ParseInt(words[1]);
    std::optional<ReadFault> fault = ParseReadFault(words[2]);
    std::optional<int64_t> ms = words.size() == 4 ? ParseInt(words[3]) : 35000;
    if (!count || *count < 0 || !fault || !ms || *ms < 0) {
      return fail("read-fault takes a count, 500|garbage|close|stall|404 and milliseconds");
    }
    simulator_->SetReadFault(static_cast<int>(*count), *fault, std::chrono::milliseconds(*ms));
  } else if (verb == "read-delay" && one_argument()) {
    std::optional<int64_t> ms = ParseInt(words[1]);
    if (!ms || *ms < 0) return fail("read-delay takes milliseconds");
    simulator_->SetReadDelay(std::chrono::milliseconds(*ms));
  } else if (verb == "restart" && words.size() == 1) {
    if (!restart_) return fail("only the orvik-sim program restarts");
    // The callback comes back only when the restart failed, so whatever it returns is the reason
    // for an error and this branch has no echo of its own.
    return fail(restart_());
  } else if (verb == "select" && one_argument()) {
    if (words[1] == "none") {
      simulator_->SetSelection(std::nullopt);
    } else if (std::optional<int64_t> champion = ParseInt(words[1])) {
      simulator_->SetSelection(*champion);
    } else {
      return fail("champion id must be an integer or none");
    }
  } else if (verb == "champ-select" && words.size() == 2 && words[1] == "draft") {
    // A default state has to be a draft with an open pick, because hover below refuses anything
    // else.
    simulator_->SetChampSelect(ChampSelectState());
  } else if (verb == "champ-select" && words.size() == 3 && words[1] == "aram") {
    std::optional<int64_t> champion = ParseInt(words[2]);
    if (!champion) return fail("champion id must be an integer");
    ChampSelectState state;
    state.kind = ChampSelectKind::kAram;
    state.champion_id = *champion;
    simulator_->SetChampSelect(state);
  } else if ((verb == "hover" || verb == "swap") && one_argument()) {
    std::optional<int64_t> champion = ParseInt(words[1]);
    if (!champion) return fail("champion id must be an integer");
    if (simulator_->Phase() != "ChampSelect") return fail("not in champion select");
    ChampSelectState state = simulator_->ChampSelect();
    // Hover moves both the pick and the champion, swap the champion alone. After locking in 103
    // and "swap 266", pick_id is still 103 and champion_id is 266. Swap works in any kind of
    // champion select, hover only in a draft whose pick is open.
    if (verb == "hover") {
      if (state.kind != ChampSelectKind::kDraft || state.pick_completed) {
        return fail("no open pick to hover in");
      }
      state.pick_id = *champion;
    }
    state.champion_id = *champion;
    simulator_->SetChampSelect(state);
  } else if (verb == "lock-in" && words.size() <= 2) {
    ChampSelectState state = simulator_->ChampSelect();
    if (simulator_->Phase() != "ChampSelect" || state.kind != ChampSelectKind::kDraft ||
        state.pick_completed) {
      return fail("no open pick to lock in");
    }
    if (words.size() == 2) {
      std::optional<int64_t> champion = ParseInt(words[1]);
      if (!champion) return fail("champion id must be an integer");
      state.pick_id = *champion;
    }
    // An id of 0 stands for no pick, so "lock-in" with nothing hovered and "lock-in 0" are both
    // refused.
    if (state.pick_id == 0) return fail("nothing hovered to lock in");
    state.champion_id = state.pick_id;
    state.pick_completed = true;
    simulator_->SetChampSelect(state);
  } else if (verb == "game-start" && one_argument()) {
    std::optional<int64_t> champion;
    if (!champion_or_none(words[1], &champion)) return fail("champion id must be an integer");
    simulator_->StartGame(champion, "GameStart");
  } else if (verb == "patch-delay" && one_argument()) {
    std::optional<int64_t> ms = ParseInt(words[1]);
    if (!ms || *ms < 0) return fail("patch-delay takes milliseconds");
    simulator_->SetPatchDelay(std::chrono::milliseconds(*ms));
  } else if (verb == "end" && words.size() <= 2) {
    std::optional<int64_t> ms = words.size() == 2 ? ParseInt(words[1]) : 1000;
    if (!ms || *ms < 0) return fail("end takes a delay in milliseconds");
    // Unlike remake, this asks for no particular phase first and skips WaitingForStats.
    return end_game(nullptr, *ms);
  } else if (verb == "sleep" && one_argument()) {
    std::optional<int64_t> ms = ParseInt(words[1]);
    if (!ms || *ms < 0) return fail("sleep takes milliseconds");
    // The echo comes from the bottom of Execute, so "sleep" is printed after the wait, not before
    // it.
    sleep_(std::chrono::milliseconds(*ms));
  } else if (verb == "patch-mode" && one_argument()) {
    std::optional<PatchMode> mode = ParsePatchMode(words[1]);
    if (!mode) return fail("patch modes: normal refuse ignore 204 close-connection lost-answer");
    simulator_->SetPatchMode(*mode);
  } else if (verb == "ddragon-mode" && one_argument()) {
    std::optional<DataDragonMode> mode = ParseDataDragonMode(words[1]);
    if (!mode) return fail("ddragon modes: normal down garbage no-versions bad-champions");
    simulator_->SetDataDragonMode(*mode);
  } else if (verb == "hostile" && one_argument()) {
    std::optional<HostileMode> mode = ParseHostileMode(words[1]);
    if (!mode) return fail("hostile modes: none huge trickle nested invalid-utf8 redirect");
    simulator_->SetHostileMode(*mode);
  } else if (verb == "summoner" && words.size() >= 2) {
    std::string why;
    // The rest of the raw line is passed on, so a file name may contain blanks.
    if (!simulator_->SetSummoner(RestAfterWords(line, 1), &why)) return fail(why);
  } else if (verb == "set" && words.size() >= 4) {
    simulator_->SetInputSetting(words[1], words[2], RestAfterWords(line, 3));
  } else if (verb == "rebind" && words.size() >= 4) {
    if (!simulator_->RebindInGame(words[1], words[2], RestAfterWords(line, 3))) {
      return fail("rebind needs a game in progress");
    }
  } else if (verb == "ready" && one_argument()) {
    std::optional<ReadyMode> mode = ParseReadyMode(words[1]);
    if (!mode) return fail("ready takes true, false or missing");
    simulator_->SetReadyMode(*mode);
  } else if (verb == "save-mode" && one_argument()) {
    if (words[1] != "normal" && words[1] != "refuse") return fail("save modes: normal refuse");
    simulator_->SetRefuseSaves(words[1] == "refuse");
  } else if (verb == "save-delay" && one_argument()) {
    std::optional<int64_t> ms = ParseInt(words[1]);
    if (!ms || *ms < 0) return fail("save-delay takes milliseconds");
    simulator_->SetSaveDelay(std::chrono::milliseconds(*ms));
  } else if (verb == "settings-read-fault" && one_argument()) {
    std::optional<int64_t> n = ParseInt(words[1]);
    if (!n || *n < 0) return fail("settings-read-fault takes a count");
    simulator_->SetSettingsReadFaults(static_cast<int>(*n));
  } else if (verb == "stream" && one_argument()) {
    // "drop" and "close" act once, on the streams open now; the other words set a mode that stays
    // for new connections.
    if (words[1] == "drop") {
      simulator_->DropStreams();
    } else if (words[1] == "close") {
      simulator_->CloseStreams();
    } else if (std::optional<StreamMode> mode = ParseStreamMode(words[1])) {
      simulator_->SetStreamMode(*mode);
    } else {
      return fail("stream takes accept, refuse, refuse-close, drop or close");
    }
  } else if (verb == "stream-flood" && one_argument()) {
    std::optional<Flood> flood = ParseFlood(words[1]);
    if (!flood) return fail("stream-flood takes none, empty, binary or pong");
    simulator_->SetStreamFlood(*flood);
  } else if (verb == "replay" && (words.size() == 4 || words.size() == 5)) {
    // The numbers are found by position, so the file name must be a single word. A blank in it
    // would shift them, and the count would fail to parse.
    std::optional<int64_t> count = ParseInt(words[2]);
    std::optional<int64_t> gap = ParseInt(words[3]);
    if (!count || *count < 0 || !gap || *gap < 0) {
      return fail("replay takes a file, a count and milliseconds");
    }
    std::vector<Json> events;
    std::string why;
    if (!ReadRecordedEvents(words[1], &events, &why)) return fail(why);
    if (words.size() == 5) {
      std::optional<int64_t> index = ParseInt(words[4]);
      // The range is checked while the index is still signed, before the cast to size_t below
      // could turn a negative one into a huge one.
      if (!index || *index < 0 || *index >= static_cast<int64_t>(events.size())) {
        return fail("replay's index is not a frame of the file");
      }
      // Shrinking the list to one event lets the loop below serve both forms: the modulo then
      // picks that event each time.
      events = {events[static_cast<size_t>(*index)]};
    }
    // Paced from the start, so the gaps do not add up the sends' own time.
    const auto start = std::chrono::steady_clock::now();
    // With a gap of 2 the sends are due 0, 2, 4 and 6 ms after the start. If the first one takes 3
    // ms, the second goes out at once and the third waits only for what is left until 4.
    for (int64_t i = 0; i < *count; ++i) {
      const auto due = start + std::chrono::milliseconds(*gap * i);
      const auto now = std::chrono::steady_clock::now();
      if (due > now) {
        // Rounded up, because cutting 0.4 ms down to 0 would send the event before it is due.
        sleep_(std::chrono::ceil<std::chrono::milliseconds>(due - now));
      }
      // Wraps around when the count exceeds the events: 3 sends from 2 events go 0, 1, 0.
      simulator_->ReplayEvent(events[static_cast<size_t>(i) % events.size()]);
    }
  } else if (verb == "quit" && words.size() == 1) {
    // Returns before the shared Note, so it echoes by itself. Stopping is left to the caller,
    // which learns of it through kQuit.
    simulator_->Note(canonical);
    return Outcome::kQuit;
  } else {
    return fail("unknown command or wrong arguments");
  }
  // The shared echo. Refused commands have returned by now, so a line printed here belongs to a
  // command that was carried out.
  simulator_->Note(canonical);
  return Outcome::kContinue;
}

}  // namespace orvik::sim
