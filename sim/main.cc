// orvik-sim: a simulated League of Legends client (its local HTTPS API and
// its event stream)
// and static-data service, for trying Orvik and for end-to-end tests.
//
// Usage: orvik-sim [options]
//   --testdata=DIR       fixtures: lcu/, ddragon/, certs/ (default: the
//                        repository's testdata)
//   --port=N             the local API's port (default: a free one)
//   --ddragon-port=N     the static-data service's port (default: a free one)
//   --password=T         the API password (default: 22 random characters)
//   --summoner=WHICH     current | legacy | FILE (default: current)
//   --settings=FILE      input settings to start from
//   --player-index=N     the player's position among the champion selections
//   --script=FILE        run this timeline first, then commands from stdin
//   --record=FILE        append a JSON line per request, command and TLS
//                        handshake
//   --resume=FILE        go on from the state in FILE (written by "restart",
//                        which passes it; the file is removed once read)
//
// The process replaces itself at once so that its command line ends in
// "LeagueClientUx --app-port=N --remoting-auth-token=T", as the client's
// does (see command_line.h). It then prints
//   sim: ready lcu=https://127.0.0.1:N/ ddragon=https://127.0.0.1:M/ pid=P
// and one "sim: ..." line per request and per command (timeline.h). It runs
// until "quit", SIGINT or SIGTERM (exit status 0); the end of standard input
// does not stop it. A bad command from standard input is reported and
// skipped; one in a script file ends the simulator with status 2.
//
// "restart" stops serving, writes the simulator's state to a file and
// replaces the process again with a new port and password and --resume: a
// client that restarted while the game goes on. The static-data service
// keeps its port. The process id stays (execv); the command line, the port
// and the password change, as the program under test sees a client.
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/command_line.h"
#include "sim/simulator.h"
#include "sim/timeline.h"

#ifndef ORVIK_SIM_TESTDATA_DIR
#define ORVIK_SIM_TESTDATA_DIR "testdata"
#endif

namespace orvik::sim {
namespace {

constexpr int kMaxPortAttempts = 10;
constexpr char kAttemptVariable[] = "ORVIK_SIM_PORT_ATTEMPT";

void PrintLine(const std::string& line) {
  std::printf("sim: %s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void Fail(int status, const std::string& message) {
  std::fprintf(stderr, "orvik-sim: %s\n", message.c_str());
  std::fflush(stdout);
  std::_Exit(status);
}

struct Flags {
  std::string testdata = ORVIK_SIM_TESTDATA_DIR;
  int port = 0;
  int ddragon_port = 0;
  std::string password;
  std::string summoner = "current";
  std::string settings;
  int player_index = 0;
  std::string script;
  std::string record;
  std::string resume;
};

int ParseNumber(const std::string& flag, const std::string& text) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > 65535) {
    Fail(2, "bad number for " + flag + ": " + text);
  }
  return static_cast<int>(value);
}

Flags ParseFlags(const std::vector<std::string>& options) {
  Flags flags;
  for (const std::string& option : options) {
    size_t eq = option.find('=');
    std::string name = option.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
    if (name == "--help" || name == "-h") {
      std::printf(
          "usage: orvik-sim [--testdata=DIR] [--port=N] [--ddragon-port=N] [--password=T]\n"
          "                 [--summoner=current|legacy|FILE] [--settings=FILE]\n"
          "                 [--player-index=N] [--script=FILE] [--record=FILE]\n"
          "                 [--resume=FILE]\n");
      std::exit(0);
    } else if (eq == std::string::npos) {
      Fail(2, "unknown option " + option + " (see --help)");
    } else if (name == "--testdata") {
      flags.testdata = value;
    } else if (name == "--port") {
      flags.port = ParseNumber(name, value);
    } else if (name == "--ddragon-port") {
      flags.ddragon_port = ParseNumber(name, value);
    } else if (name == "--password") {
      flags.password = value;
    } else if (name == "--summoner") {
      flags.summoner = value;
    } else if (name == "--settings") {
      flags.settings = value;
    } else if (name == "--player-index") {
      flags.player_index = ParseNumber(name, value);
    } else if (name == "--script") {
      flags.script = value;
    } else if (name == "--record") {
      flags.record = value;
    } else if (name == "--resume") {
      flags.resume = value;
    } else {
      Fail(2, "unknown option " + option + " (see --help)");
    }
  }
  return flags;
}

[[noreturn]] void Relaunch(const char* argv0, const std::vector<std::string>& options,
                           const ClientArguments& client, int attempt) {
  std::vector<std::string> args = RelaunchArguments(options, client);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(argv0));
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::setenv(kAttemptVariable, std::to_string(attempt).c_str(), 1);
  std::fflush(stdout);
  ::execv("/proc/self/exe", argv.data());
  Fail(1, std::string("cannot re-execute itself: ") + std::strerror(errno));
}

// Quit requests from the timeline thread and from signals.
std::mutex quit_mu;
std::condition_variable quit_cv;
bool quit_requested = false;
int quit_status = 0;

void RequestQuit(int status) {
  std::lock_guard<std::mutex> lock(quit_mu);
  if (!quit_requested) quit_status = status;
  quit_requested = true;
  quit_cv.notify_all();
}

// Runs commands from `in`; returns false when the simulator should stop.
bool RunCommands(Timeline& timeline, std::istream& in, bool fail_on_error) {
  for (std::string line; std::getline(in, line);) {
    std::string error;
    switch (timeline.Execute(line, &error)) {
      case Timeline::Outcome::kContinue:
        break;
      case Timeline::Outcome::kQuit:
        RequestQuit(0);
        return false;
      case Timeline::Outcome::kError:
        PrintLine("error: " + error);
        if (fail_on_error) {
          RequestQuit(2);
          return false;
        }
        break;
    }
  }
  return true;
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> options;
  std::optional<ClientArguments> client;
  if (!SplitClientArguments(args, &options, &client)) {
    Fail(2, std::string("malformed client arguments after ") + kClientMarker);
  }
  Flags flags = ParseFlags(options);
  const char* attempt_text = std::getenv(kAttemptVariable);
  const int attempt = attempt_text ? std::atoi(attempt_text) : 0;

  if (!client) {
    ClientArguments chosen{flags.port != 0 ? flags.port : FreeLoopbackPort(), flags.password};
    if (chosen.port == 0) Fail(1, "cannot find a free port on 127.0.0.1");
    if (chosen.password.empty()) chosen.password = RandomClientPassword();
    Relaunch(argv[0], options, chosen, attempt + 1);
  }

  // Block the stop signals in every thread; one thread waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  SimulatorOptions sim_options;
  sim_options.testdata_dir = flags.testdata;
  sim_options.lcu_port = client->port;
  sim_options.ddragon_port = flags.ddragon_port;
  sim_options.password = client->password;
  sim_options.summoner = flags.summoner;
  sim_options.settings_file = flags.settings;
  sim_options.player_index = flags.player_index;
  sim_options.record_path = flags.record;
  if (!flags.resume.empty()) {
    std::ifstream in(flags.resume);
    sim_options.resume = Json::parse(in, nullptr, /*allow_exceptions=*/false);
    std::remove(flags.resume.c_str());
    if (sim_options.resume.is_discarded() || sim_options.resume.is_null()) {
      Fail(1, "cannot read the state to resume from: " + flags.resume);
    }
  }
  sim_options.print = PrintLine;
  std::string error;
  std::unique_ptr<Simulator> sim = Simulator::Start(sim_options, &error);
  if (!sim) {
    const bool port_taken = error.starts_with("cannot listen on") && error.ends_with("for lcu");
    if (port_taken && flags.port == 0 && attempt < kMaxPortAttempts) {
      Relaunch(argv[0], options, ClientArguments{FreeLoopbackPort(), client->password},
               attempt + 1);
    }
    Fail(1, error);
  }
  ::unsetenv(kAttemptVariable);
  PrintLine("ready lcu=https://127.0.0.1:" + std::to_string(sim->lcu_port()) +
            "/ ddragon=https://127.0.0.1:" + std::to_string(sim->ddragon_port()) +
            "/ pid=" + std::to_string(::getpid()));

  std::thread([stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    RequestQuit(0);
  }).detach();

  // The timeline thread may block reading standard input for ever, so it
  // is never joined: the process ends with _Exit once stopped.
  if (!flags.resume.empty()) sim->Note("restart");

  // Options for the restarted process: the same, but the static-data port
  // kept and the state to resume from.
  std::vector<std::string> restart_options;
  for (const std::string& option : options) {
    if (!option.starts_with("--ddragon-port=") && !option.starts_with("--resume=") &&
        !option.starts_with("--script=")) {
      restart_options.push_back(option);
    }
  }
  restart_options.push_back("--ddragon-port=" + std::to_string(sim->ddragon_port()));
  auto restart = [&sim, restart_options, argv0 = argv[0]]() -> std::string {
    char path[] = "/tmp/orvik-sim-state-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return std::string("cannot write the state: ") + std::strerror(errno);
    // From here on the client is gone: a failure ends the process.
    sim->Stop();
    const std::string state = sim->State().dump();
    const bool written = ::write(fd, state.data(), state.size()) == ssize_t(state.size());
    ::close(fd);
    if (!written) Fail(1, std::string("cannot write the state to ") + path);
    std::vector<std::string> again = restart_options;
    again.push_back(std::string("--resume=") + path);
    ClientArguments moved{FreeLoopbackPort(), RandomClientPassword()};
    if (moved.port == 0) Fail(1, "cannot find a free port on 127.0.0.1");
    Relaunch(argv0, again, moved, 1);
  };

  std::thread([&sim, &restart, script = flags.script] {
    Timeline timeline(
        sim.get(), [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }, restart);
    if (!script.empty()) {
      std::ifstream in(script);
      if (!in) {
        PrintLine("error: cannot read " + script);
        RequestQuit(2);
        return;
      }
      if (!RunCommands(timeline, in, /*fail_on_error=*/true)) return;
    }
    RunCommands(timeline, std::cin, /*fail_on_error=*/false);
  }).detach();

  std::unique_lock<std::mutex> lock(quit_mu);
  quit_cv.wait(lock, [] { return quit_requested; });
  const int status = quit_status;
  lock.unlock();
  sim->Stop();
  PrintLine("stopped");
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace
}  // namespace orvik::sim

int main(int argc, char** argv) { return orvik::sim::Main(argc, argv); }
