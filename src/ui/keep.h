// "/keep": saves the settings the player changed during the last game.
//
//   /keep           laid over the set that game used (the champion's own,
//                   or its group's set then)
//   /keep default   laid over the default set, which the sets follow
//
// The watcher keeps what changed (aftergame/kept.h) until the next game
// starts; what goes where is aftergame/keep.h's; the save itself is the
// editor's (UI::keep in keep.cc), so it answers as a save of a name does
// and the store keeps the history.
#ifndef ORVIK_UI_KEEP_H_
#define ORVIK_UI_KEEP_H_

#include <string_view>

namespace orvik::ui {

// Whether the normalised console line is "/keep", alone or followed by
// blanks and an argument; `argument` receives the argument (empty when
// none). "/keeps" and the like are not.
bool IsKeepCommand(std::string_view line, std::string_view* argument);

}  // namespace orvik::ui

#endif  // ORVIK_UI_KEEP_H_
