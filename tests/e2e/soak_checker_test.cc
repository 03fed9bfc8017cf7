/*
 * Feeds the checker small hand-made records and findings, and expects each to break exactly the
 * invariant it was built for, or none. The helpers build settings documents and record lines in
 * the shape TakeRecordLine reads, and bring a checker to a common starting point, such as a
 * confirmed game. kCases is a table of feeds that one test runs, each on a fresh checker whose
 * client holds the default. The tests after it look at the counters and flags that the table
 * cannot show: what counts as a PATCH, when a put-back is postponed, and when a measurement is
 * owed.
 */
#include "tests/e2e/soak_checker.h"

#include <functional>

#include <gtest/gtest.h>

namespace orvik::e2e::soak {
namespace {

// The smallest document with both a marker and a key that rebinds move. Set("[z]") and Set("[c]")
// are two champions' sets; Set("[z]", "[F1]") is the first of them after a rebind, with its marker
// untouched.
Json Set(const std::string& mark, const std::string& spell2 = "[w]") {
  return Json{{kMarkerSection, {{kMarkerKey, mark}, {"evtCastSpell2", spell2}}}};
}

// The body goes in as text, because TakeRecordLine parses it from a string. Status 0 stands for a
// PATCH without an answer, and `merged` then says whether it went in all the same.
Json Patch(const Json& body, const std::string& phase, int status = 200, bool merged = false) {
  Json line = {{"event", "request"},    {"server", "lcu"},  {"method", "PATCH"},
               {"path", kSettingsPath}, {"status", status}, {"body", body.dump()},
               {"phase", phase}};
  if (merged) line["merged"] = true;
  return line;
}

Json ReadBack() {
  return Json{{"event", "request"},    {"server", "lcu"}, {"method", "GET"},
              {"path", kSettingsPath}, {"status", 200},   {"phase", "InProgress"}};
}

Json Command(const std::string& line) { return Json{{"event", "command"}, {"line", line}}; }

// A game of Ahri whose set went in at lock-in and was confirmed.
void ConfirmedGame(Checker& c) {
  // The order matters: the PATCH comes before the confirmation, or it would count as a change
  // during the game if its phase were a running one, and CheckStart needs the model to hold "[z]"
  // by then. The "game" command itself changes nothing in the checker.
  c.EpisodeBegins();
  c.TakeRecordLine(Patch(Set("[z]"), "ChampSelect"));
  c.TakeRecordLine(Command("game 103"));
  c.CheckStart("Ahri", Set("[z]"));
  c.StartConfirmed();
}

// A game of Ahri whose put-back was refused on until the next champion
// select.
void RefusedIntoTheNextSelect(Checker& c) {
  ConfirmedGame(c);
  // Refused with 500, so the model still holds "[z]" and the ending is told the same.
  c.TakeRecordLine(Patch(Set("[x]"), "EndOfGame", 500));
  c.CheckEnding({.kind = "game",
                 .limit_ms = 7500,
                 .client = Set("[z]"),
                 .wrote_in_episode = true,
                 .refused_put_backs = 1,
                 .refused_into_next_select = true});
  // The next select begins as a new episode. The postponed put-back survives this, and the caller
  // decides with PutBackOutlived how it went on.
  c.EpisodeBegins();
}

MemoryLook Memory(long hwm_kb, std::multiset<std::string> descriptors) {
  return MemoryLook{hwm_kb, std::move(descriptors)};
}

// One socket and two others, the base against which the memory cases count growth.
const std::multiset<std::string> kFds = {"/dev/null", "pipe:[1]", "socket:[7]"};

// One row of the table: `violated` names the single invariant that `feed` must break, and the name
// is shown when the row fails.
struct Case {
  const char* name;
  const char* violated;  // "": none
  std::function<void(Checker&)> feed;
};

// Every row starts from a new checker with Set("[x]"), so rows do not affect one another and may
// stand in any order.
const Case kCases[] = {
    // start
    {"start: another champion's set", "start",
     [](Checker& c) {
       c.TakeRecordLine(Patch(Set("[c]"), "ChampSelect"));
       c.CheckStart("Ahri", Set("[z]"));
     }},
    {"start: the champion's set", "", [](Checker& c) { ConfirmedGame(c); }},
    {"start: a damaged set's champion with its set as its file held it", "start",
     [](Checker& c) {
       // The client holds "[z]", which is `own` here, so the first of the three wordings is taken;
       // the next row reaches the second through `before`.
       c.TakeRecordLine(Patch(Set("[z]"), "ChampSelect"));
       c.CheckDefaultStart("Ahri", "its set's file is damaged", Set("[x]"), Set("[z]"), Set("[c]"));
     }},
    {"start: a damaged set's champion with the set of the champion before it", "start",
     [](Checker& c) {
       c.TakeRecordLine(Patch(Set("[c]"), "ChampSelect"));
       c.CheckDefaultStart("Ahri", "its set's file is damaged", Set("[x]"), Set("[z]"), Set("[c]"));
     }},
    {"start: a champion the catalogue lacks, with the set of the champion traded from", "start",
     [](Checker& c) {
       c.TakeRecordLine(Patch(Set("[c]"), "ChampSelect"));
       // A null `own` says that the champion never had a file, which leaves only the set of the
       // champion before it to be matched.
       c.CheckDefaultStart("champion 999999", "the catalogue lacks it", Set("[x]"), Json(),
                           Set("[c]"));
     }},
    {"start: a champion without a usable set, with the default", "",
     [](Checker& c) {
       c.TakeRecordLine(Patch(Set("[c]"), "ChampSelect"));
       // The second PATCH overwrites the first in the model, so only the state at the start is
       // judged; a wrong set in between does not matter.
       c.TakeRecordLine(Patch(Set("[x]"), "ChampSelect"));
       c.CheckDefaultStart("Ahri", "its set's file is damaged", Set("[x]"), Set("[z]"), Set("[c]"));
     }},

    // ending
    {"ending: a rebind made while orvik watched still needs the default", "ending",
     [](Checker& c) {
       // Neither excuse is given, and the write and the rebind both make the default due.
       c.CheckEnding({.kind = "game",
                      .limit_ms = 2000,
                      .client = Set("[z]", "[F1]"),
                      .wrote_in_episode = true,
                      .rebound_watched = true});
     }},
    {"ending: a game that found its set in place, then a rebind", "ending",
     [](Checker& c) {
       // wrote_in_episode stays false: the watched rebind alone is enough to make the default due.
       c.CheckEnding({.kind = "game",
                      .limit_ms = 2000,
                      .client = Set("[x]", "[F1]"),
                      .rebound_watched = true});
     }},
    {"ending: orvik's own set left after a dodge", "ending",
     [](Checker& c) {
       // The counterpart: nothing was rebound, and orvik's own write alone makes the default due.
       c.CheckEnding(
           {.kind = "dodge", .limit_ms = 2000, .client = Set("[z]"), .wrote_in_episode = true});
     }},
    {"ending: a change made while orvik was away may stay", "",
     [](Checker& c) {
       // changed_while_away is tested before the write and the rebind, so it excuses the ending
       // although both are set.
       c.CheckEnding({.kind = "game",
                      .limit_ms = 2000,
                      .client = Set("[z]", "[F1]"),
                      .wrote_in_episode = true,
                      .rebound_watched = true,
                      .changed_while_away = true});
     }},
    {"ending: killed before its read at the end, the rebind reported, may stay", "",
     [](Checker& c) {
       // This excuse needs the kill and the report together; the next two rows leave out one of
       // them each and must fail.
       c.CheckEnding({.kind = "game",
                      .limit_ms = 2000,
                      .client = Set("[x]", "[F1]"),
                      .wrote_in_episode = true,
                      .rebound_watched = true,
                      .killed_before_end_read = true,
                      .reported_as_away = true});
     }},
    {"ending: killed before its read at the end, the rebind never reported", "ending",
     [](Checker& c) {
       c.CheckEnding({.kind = "game",
                      .limit_ms = 2000,
                      .client = Set("[x]", "[F1]"),
                      .wrote_in_episode = true,
                      .rebound_watched = true,
                      .killed_before_end_read = true});
     }},
    {"ending: killed after its read at the end (the step was recorded)", "ending",
     [](Checker& c) {
       c.CheckEnding({.kind = "game",
                      .limit_ms = 2000,
                      .client = Set("[x]", "[F1]"),
                      .wrote_in_episode = true,
                      .rebound_watched = true,
                      .reported_as_away = true});
     }},
    {"ending: nothing written, nothing rebound: the player's settings stay", "",
     [](Checker& c) {
       // With no write and no rebind the check ends early, whatever the client holds.
       c.CheckEnding({.kind = "game without champion", .limit_ms = 2000, .client = Set("[h]")});
     }},
    {"ending: refused put-backs, and the default not back when the time was up", "ending",
     [](Checker& c) {
       // The number of refusals only goes into the text and excuses nothing; the retries are
       // already allowed for in limit_ms.
       c.CheckEnding({.kind = "game",
                      .limit_ms = 7500,
                      .client = Set("[z]"),
                      .wrote_in_episode = true,
                      .refused_put_backs = 2});
     }},
    {"ending: refused put-backs, then the default back", "",
     [](Checker& c) {
       // default_back settles the ending first, so neither the refusals nor the write are looked
       // at.
       c.CheckEnding({.kind = "game",
                      .default_back = true,
                      .limit_ms = 7500,
                      .client = Set("[x]"),
                      .wrote_in_episode = true,
                      .refused_put_backs = 2});
     }},
    {"ending: the default back", "",
     [](Checker& c) {
       c.CheckEnding({.kind = "game",
                      .default_back = true,
                      .limit_ms = 2000,
                      .client = Set("[x]"),
                      .wrote_in_episode = true,
                      .rebound_watched = true});
     }},

    // report
    {"report: a rebind not reported", "report",
     [](Checker& c) {
       c.CheckReports({"Ahri", true, {}});
     }},
    {"report: reported twice", "report",
     [](Checker& c) {
       // The last two literals are joined by the compiler, so the window holds two headings, not
       // three.
       c.CheckReports({"Ahri",
                       true,
                       {"Settings changed during the game with Ahri.",
                        "Settings "
                        "changed while Orvik was not running, with Ahri."}});
     }},
    {"report: a report of a game without a change", "report",
     [](Checker& c) {
       c.CheckReports(
           {"Ahri", false, {"Settings changed while Orvik was not running, with Ahri."}});
     }},
    {"report: reported once", "",
     [](Checker& c) {
       c.CheckReports({"Ahri", true, {"Settings changed during the game."}});
     }},
    {"report: nothing to report", "",
     [](Checker& c) {
       c.CheckReports({"Ahri", false, {}});
     }},
    {"report: /keep did not save the rebind", "report",
     [](Checker& c) {
       // The kept file has the right marker but still "[w]" for the key, which is compared by
       // value with "[F2]".
       c.CheckKept("Ahri", Set("[z]", "[w]"), {{"evtCastSpell2", "[F2]"}});
     }},
    {"report: /keep saved nothing", "report",
     [](Checker& c) {
       // No file at all is treated like a file without the rebind, not as a separate fault.
       c.CheckKept("Ahri", std::nullopt, {{"evtCastSpell2", "[F2]"}});
     }},
    {"report: /keep saved the rebind", "",
     [](Checker& c) {
       c.CheckKept("Ahri", Set("[z]", "[F2]"), {{"evtCastSpell2", "[F2]"}});
     }},

    // patch
    {"patch: a changing PATCH while the confirmed game runs", "patch",
     [](Checker& c) {
       ConfirmedGame(c);
       // The marker goes from "[z]" to "[x]" in a running phase after the confirmation: all three
       // conditions of the patch rule are met.
       c.TakeRecordLine(Patch(Set("[x]"), "InProgress"));
     }},
    {"patch: a PATCH of the game read only after its end", "patch",
     [](Checker& c) {
       ConfirmedGame(c);
       // The command does not end the confirmation, and the PATCH carries the phase in which it
       // came in, so reading it late does not hide it.
       c.TakeRecordLine(Command("end 0"));
       c.TakeRecordLine(Patch(Set("[x]"), "InProgress"));
     }},
    {"patch: a PATCH that went in unanswered", "patch",
     [](Checker& c) {
       ConfirmedGame(c);
       // The client took the PATCH although no answer came back, so the player's settings changed
       // all the same.
       c.TakeRecordLine(Patch(Set("[x]"), "InProgress", 0, /*merged=*/true));
     }},
    {"patch: a PATCH after a client restart, while reconnecting", "patch",
     [](Checker& c) {
       ConfirmedGame(c);
       // A restart clears the subscriptions but not the confirmation, and "Reconnect" counts as a
       // running phase.
       c.TakeRecordLine(Command("restart"));
       c.TakeRecordLine(Patch(Set("[x]"), "Reconnect"));
     }},
    {"patch: a changing PATCH while a game is watched", "patch",
     [](Checker& c) {
       // Nothing was written before the confirmation, as when the set is found in place. The model
       // still holds "[x]", so "[c]" is a change.
       c.EpisodeBegins();
       c.StartConfirmed();
       c.TakeRecordLine(Patch(Set("[c]"), "WatchInProgress"));
     }},
    {"patch: a start never confirmed", "patch",
     [](Checker& c) { c.StartNeverConfirmed("Ahri", 12000); }},
    {"patch: the same set written again, the default after the end, the start's own", "",
     [](Checker& c) {
       // Five PATCHes, each let through for another reason: not yet confirmed, nothing changed,
       // refused, not merged, and a phase in which no game runs.
       c.EpisodeBegins();
       c.TakeRecordLine(Patch(Set("[z]"), "InProgress"));  // before the confirmation
       c.StartConfirmed();
       c.TakeRecordLine(Patch(Set("[z]"), "InProgress"));
       c.TakeRecordLine(Patch(Set("[z]"), "InProgress", 500));  // refused: nothing changed
       c.TakeRecordLine(Patch(Set("[x]"), "InProgress", 0));    // closed unmerged
       c.TakeRecordLine(Patch(Set("[x]"), "EndOfGame"));
     }},

    // put-back
    {"put-back: not given up when the next champion select began", "put-back",
     [](Checker& c) {
       RefusedIntoTheNextSelect(c);
       // The violation comes from the call itself, without any PATCH; the 7000 ms only appear in
       // its text.
       c.PutBackOutlived(/*given_up=*/false, 7000);
     }},
    {"put-back: the default written after it was given up", "put-back",
     [](Checker& c) {
       RefusedIntoTheNextSelect(c);
       c.PutBackOutlived(/*given_up=*/true, 7000);
       // "ChampSelect" is no running phase, so the patch rule stays silent and only the put-back
       // rule can catch this write.
       c.TakeRecordLine(Patch(Set("[x]"), "ChampSelect"));
     }},
    {"put-back: given up, the select's own set in, a default after it settled", "",
     [](Checker& c) {
       RefusedIntoTheNextSelect(c);
       c.PutBackOutlived(/*given_up=*/true, 7000);
       // A refused PATCH leaves TakeRecordLine before the put-back rule is reached.
       c.TakeRecordLine(Patch(Set("[x]"), "ChampSelect", 500));  // refused: not written
       // A champion's set is allowed while the ban holds, because only the default's marker is
       // banned.
       c.TakeRecordLine(Patch(Set("[c]"), "ChampSelect"));
       // Lifts the ban. Without this call the PATCH below would be a violation, as in the row
       // before.
       c.SelectSettled();
       c.TakeRecordLine(Patch(Set("[x]"), "ChampSelect"));  // a dodge's, or a trade's
     }},

    // catalogue
    {"catalogue: the pass that met the champion did not end", "catalogue",
     [](Checker& c) {
       // read_again is false as well, yet one violation is expected, for the pass that did not
       // end.
       c.CheckCatalogueReadAgain("champion 999999", /*pass_ended=*/false, /*read_again=*/false,
                                 20000);
     }},
    {"catalogue: the next pass kept the catalogue it had", "catalogue",
     [](Checker& c) {
       c.CheckCatalogueReadAgain("champion 999999", /*pass_ended=*/true, /*read_again=*/false,
                                 90000);
     }},
    {"catalogue: the pass ended and the next read the catalogue", "",
     [](Checker& c) {
       c.CheckCatalogueReadAgain("champion 999999", /*pass_ended=*/true, /*read_again=*/true,
                                 90000);
     }},

    // files
    {"files: a set that cannot be read", "files",
     [](Checker& c) {
       // default.json is in order here, so the violation can only come from the other file.
       c.CheckFiles({{"default", Set("[x]").dump()}, {"ahri", std::nullopt}});
     }},
    {"files: a set that is not a settings document", "files",
     [](Checker& c) {
       // Text cut off in the middle of a key: parsing fails without throwing, and the file is
       // reported.
       c.CheckFiles({{"default", Set("[x]").dump()}, {"ahri", "{\"Game"}});
     }},
    {"files: a champion's file holding another champion's set", "files",
     [](Checker& c) {
       // "[c]" is the marker of the set in annie.json, so the file is found out by its marker
       // alone, with no ExpectSet before.
       c.CheckFiles({{"ahri", Set("[c]").dump()}});
     }},
    {"files: a new champion's file holding another's kept set", "files",
     [](Checker& c) {
       // Both sets were kept from the default and carry "[x]", a marker no champion owns. Only the
       // recorded expectation tells them apart: jinx.json should hold "[F3]" and holds "[F9]",
       // while zed.json is right.
       c.ExpectSet("jinx", Set("[x]", "[F3]"));
       c.ExpectSet("zed", Set("[x]", "[F9]"));
       c.CheckFiles({{"jinx", Set("[x]", "[F9]").dump()}, {"zed", Set("[x]", "[F9]").dump()}});
     }},
    {"files: default.json holding a champion's set", "files",
     [](Checker& c) {
       c.CheckFiles({{"default", Set("[b]").dump()}});
     }},
    {"files: a saved set gone", "files",
     [](Checker& c) {
       // The name is missing from the map altogether, which differs from a file given as nullopt,
       // so only the loop over the expectations can find it.
       c.ExpectSet("lux", Set("[b]"));
       c.CheckFiles({{"default", Set("[x]").dump()}});
     }},
    {"files: no history of an overwritten set", "files",
     [](Checker& c) { c.CheckHistory("ahri", Set("[z]"), std::nullopt); }},
    {"files: a history that lost the set before", "files",
     [](Checker& c) { c.CheckHistory("ahri", Set("[z]"), Set("[z]", "[F1]").dump()); }},
    {"files: every file as saved", "",
     [](Checker& c) {
       c.ExpectSet("default", Set("[x]"));
       c.ExpectSet("ahri", Set("[z]", "[F1]"));
       c.CheckFiles({{"default", Set("[x]").dump()}, {"ahri", Set("[z]", "[F1]").dump()}});
       // The history must hold the set before the overwrite, with "[w]", and not the "[F1]" that
       // the file holds now.
       c.CheckHistory("ahri", Set("[z]"), Set("[z]").dump());
     }},

    // memory
    {"memory: VmHWM grew by a megabyte", "memory",
     [](Checker& c) {
       c.Look(Memory(20000, kFds));
       // A growth of 1100 kB, above the limit of 1024; the flat row below grows by 500 and passes.
       c.Look(Memory(21100, kFds));
       c.ProcessEnded();
     }},
    {"memory: a file left open", "memory",
     [](Checker& c) {
       c.Look(Memory(20000, kFds));
       // A copy, since kFds is shared by the other rows and constant. One more target that is no
       // socket is enough for a violation.
       auto more = kFds;
       more.insert("/home/p/OrvikData/orvik.journal");
       c.Look(Memory(20000, more));
       c.ProcessEnded();
     }},
    {"memory: sockets beyond the pool", "memory",
     [](Checker& c) {
       c.Look(Memory(20000, kFds));
       auto more = kFds;
       // Five more sockets, one above the pool's four. The other descriptors stay at two, so only
       // the socket rule applies.
       for (int i = 0; i < 5; ++i) more.insert("socket:[" + std::to_string(100 + i) + "]");
       c.Look(Memory(20000, more));
       c.ProcessEnded();
     }},
    {"memory: every process killed before its second look", "memory",
     [](Checker& c) {
       // Each life has a single look, and ProcessStarted drops what was left, so looks of
       // different processes are never paired. No life breaks a rule itself; the violation comes
       // from RunEnded, with none measured in 30 games.
       for (int life = 0; life < 4; ++life) {
         c.ProcessStarted();
         c.Look(Memory(20000, kFds));
         c.ProcessEnded();
       }
       c.RunEnded(30);
     }},
    {"memory: flat", "",
     [](Checker& c) {
       c.Look(Memory(20000, kFds));
       c.Look(Memory(20500, kFds));
       c.ProcessEnded();
       // Must add nothing: one measured process is enough for a run of any length.
       c.RunEnded(30);
     }},
};

TEST(SoakCheckerTest, EachInvariantFailsOnARecordThatBreaksIt) {
  for (const Case& test : kCases) {
    // Adds the row's name to the message of any failure inside this pass of the loop, which would
    // otherwise not tell the rows apart.
    SCOPED_TRACE(test.name);
    Checker checker(Set("[x]"));
    test.feed(checker);
    // A set, so several violations of the same invariant count as one.
    std::set<std::string> violated;
    for (const Violation& v : checker.TakeViolations()) violated.insert(v.invariant);
    if (*test.violated == '\0') {
      // The streamed text is evaluated only when the expectation fails, that is when the set has
      // an element, so begin() is never dereferenced on an empty one.
      EXPECT_TRUE(violated.empty()) << "violated " << *violated.begin();
    } else {
      // Compares the whole set: the row also fails when a second invariant is violated beside the
      // expected one.
      EXPECT_EQ(violated, std::set<std::string>{test.violated});
    }
  }
}

TEST(SoakCheckerTest, RecordFollowsTheClientsSettings) {
  Checker c(Set("[x]"));
  c.TakeRecordLine(Patch(Set("[z]"), "ChampSelect"));
  // The same set again, answered 204: it counts as a PATCH that went in but not as one that
  // changed something.
  c.TakeRecordLine(Patch(Set("[z]"), "ChampSelect", 204));
  EXPECT_EQ(c.patches(), 2);
  EXPECT_EQ(c.changing_patches(), 1);
  // -1 means that no read has been answered yet, whereas 0 would be a read before any PATCH.
  EXPECT_EQ(c.read_after_patch(), -1);
  c.TakeRecordLine(ReadBack());
  EXPECT_EQ(c.read_after_patch(), 2);
  // Unanswered but merged counts; unanswered and not merged does not.
  c.TakeRecordLine(Patch(Set("[c]"), "ChampSelect", 0, /*merged=*/true));
  c.TakeRecordLine(Patch(Set("[v]"), "ChampSelect", 0));
  EXPECT_EQ(MarkOf(c.settings()), "[c]");
  // The value has two parts, which shows that the rest of the line is taken and not just the next
  // word.
  c.TakeRecordLine(Command("rebind GameEvents evtCastSpell2 [Alt] [e]"));
  EXPECT_EQ(c.settings()[kMarkerSection]["evtCastSpell2"], "[Alt] [e]");
  Json fault = ReadBack();
  fault["status"] = 500;
  fault["fault"] = "settings-read";
  c.TakeRecordLine(fault);
  EXPECT_EQ(c.faults_taken("settings-read"), 1);
  // The failed read is counted as a fault but proves no read-back. A third PATCH has gone in by
  // now, so a good read would have moved the number from 2 to 3.
  EXPECT_EQ(c.read_after_patch(), 2);
}

TEST(SoakCheckerTest, RefusedPutBacksAndCatalogueReadsAreCounted) {
  Checker c(Set("[x]"));
  c.TakeRecordLine(Patch(Set("[x]"), "EndOfGame", 500));
  c.TakeRecordLine(Patch(Set("[x]"), "EndOfGame", 500));
  EXPECT_EQ(c.refused_patches(), 2);
  EXPECT_EQ(c.patches(), 0) << "a refused PATCH merged nothing";
  Json catalogue = {{"event", "request"},
                    {"server", "ddragon"},
                    {"method", "GET"},
                    {"path", "/cdn/14.1.1/data/en_US/champion.json"},
                    {"status", 200}};
  c.TakeRecordLine(catalogue);
  // Same server, method and status with another path: only a path ending in "/champion.json"
  // counts as a read of the catalogue.
  catalogue["path"] = "/api/versions.json";
  c.TakeRecordLine(catalogue);
  EXPECT_EQ(c.catalogue_reads(), 1);
}

TEST(SoakCheckerTest, AnEndingRefusedIntoTheNextSelectIsJudgedThere) {
  Checker c(Set("[x]"));
  RefusedIntoTheNextSelect(c);
  // The ending is neither passed nor failed at this point; put_back_outlives() tells the run that
  // it still has to call PutBackOutlived.
  EXPECT_TRUE(c.TakeViolations().empty()) << "not an ending violation yet";
  EXPECT_TRUE(c.put_back_outlives());
  c.PutBackOutlived(/*given_up=*/true, 7000);
  EXPECT_FALSE(c.put_back_outlives());
}

TEST(SoakCheckerTest, AProcessEndedBeforeItsSecondLookIsOwedToTheNext) {
  Checker c(Set("[x]"));
  // A measurement is owed from the start, and the second look pays it off before the process has
  // ended.
  EXPECT_TRUE(c.MustMeasure());
  c.Look(Memory(20000, kFds));
  c.Look(Memory(20000, kFds));
  EXPECT_FALSE(c.MustMeasure());
  c.ProcessEnded();
  c.ProcessStarted();
  c.Look(Memory(20000, kFds));
  c.ProcessEnded();
  EXPECT_EQ(c.processes_measured(), 1);
  EXPECT_EQ(c.processes_unmeasured(), 1);
  // The second process had a single look, so its end makes the debt due again, although another
  // process was measured before it.
  EXPECT_TRUE(c.MustMeasure()) << "the next life is measured";
}

}  // namespace
}  // namespace orvik::e2e::soak
