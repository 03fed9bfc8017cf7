/*
 * Turns the command line into an action with an error text, and supplies the texts and the exit
 * status that go with the actions. ParseArguments prints nothing itself and fills in the error
 * only for kUsageError; ExitStatus maps the resulting action to a number. ThisBuild collects the
 * build's macros, while VersionText depends only on the BuildInfo it is given.
 */
#include "cli/arguments.h"

#include "cli/build_info.h"

namespace orvik::cli {

Parsed ParseArguments(const std::vector<std::string_view>& args) {
  // The default Parsed has to stand for a plain run: kRun with an empty error.
  if (args.empty()) return {};
  if (args.size() > 1) {
    return {Action::kUsageError, "orvik: too many arguments"};
  }
  // The program's own name must not be in the list, or a plain start would be refused as an
  // unknown argument.
  const std::string_view arg = args[0];
  if (arg == "--version" || arg == "-v") return {Action::kVersion, ""};
  if (arg == "--help" || arg == "-h" || arg == "/?") return {Action::kHelp, ""};
  // The argument may come from anywhere: control characters are not echoed.
  std::string shown;
  // Without the cast, bytes from 0x80 up would be negative where char is signed, fall below 0x20
  // and turn UTF-8 letters into question marks.
  for (char c : arg) shown.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
  return {Action::kUsageError, "orvik: unknown argument \"" + shown + "\""};
}

BuildInfo ThisBuild() { return {ORVIK_VERSION, ORVIK_COMMIT, ORVIK_PLATFORM, ORVIK_CURL}; }

std::string VersionText(const BuildInfo& info) {
  std::string text = "orvik " + info.version;
  std::string known;
  if (!info.commit.empty()) known = "commit " + info.commit;
  if (!info.platform.empty()) known += (known.empty() ? "" : ", ") + info.platform;
  // The inner parentheses build a std::string first; without them two character pointers would be
  // added, which does not compile.
  if (!info.curl.empty()) known += (known.empty() ? "" : ", ") + ("libcurl " + info.curl);
  if (!known.empty()) text += " (" + known + ")";
  return text + "\n";
}

std::string UsageText() {
  // In a raw string, line breaks and spaces print as typed, and a closing parenthesis directly
  // followed by a double quote would end the text early.
  return R"(Usage: orvik [--version | --help]

Orvik keeps your League of Legends key bindings per champion. Run it without
arguments beside the game client: it saves the client's input settings under
a champion's name when you type that name at its console, and puts the right
set into the client when you lock the champion in.

At its console, type a champion's name to save the client's current settings
for that champion, "default" to capture your default set again, "/help" for
the commands that list, show, apply, delete, restore and share saved sets,
and "exit" to quit.

Your sets are kept in the folder OrvikData in Documents: on Windows in the
Documents folder Windows gives (OneDrive's, where it moved it), elsewhere
<home>/Documents/OrvikData. Orvik prints the folder when it starts.

Environment settings, read once at start:
  ORVIK_CLIENT_CA    PEM file with the certificate authority the client's
                     local API certificate must chain to (default: the game
                     client's own, built in)
  ORVIK_DDRAGON_URL  base address of the static-data service, ending in "/"
                     (default: https://ddragon.leagueoflegends.com/)
  SSL_CERT_FILE      CA bundle for the static-data service (default: the
                     system's trusted roots)

Options:
  -h, --help     print this text and exit
  -v, --version  print the version and exit
)";
}

// An action added later exits with 0 unless it is named here.
int ExitStatus(Action action) { return action == Action::kUsageError ? 2 : 0; }

}  // namespace orvik::cli
