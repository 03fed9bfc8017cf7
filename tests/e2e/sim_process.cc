/*
 * Starts and drives the simulated game client for the tests, and keeps programs that look like a
 * client from getting in each other's way. A start first takes the machine-wide lock and scans
 * /proc for foreign clients, then launches the child and notes its pid and password in
 * process-wide state. From then on, commands go in by standard input, their answers are matched on
 * standard output, and the requests are read back from a JSON-lines record file. The lock has to
 * outlive the child, so teardown ends the process before it lets go of the lock.
 */
#include "tests/e2e/sim_process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#ifndef ORVIK_SIM_BINARY
#error "the build defines ORVIK_SIM_BINARY"
#endif
#ifndef ORVIK_E2E_TESTDATA_DIR
#error "the build defines ORVIK_E2E_TESTDATA_DIR"
#endif

namespace orvik::e2e {
namespace {

// The lock's file; ORVIK_E2E_LOCK names another, for runs that cannot see
// each other's simulators (another user's: orvik looks only at its own).
std::string LockPath() {
  // An empty variable counts as unset, so the default path is used.
  const char* path = std::getenv("ORVIK_E2E_LOCK");
  return path != nullptr && *path != '\0' ? path : "/tmp/orvik-e2e-lcu.lock";
}

// The machine-wide lock, shared by all simulators of this process.
std::mutex lock_mu;
// Guarded by lock_mu, like the two variables below. The descriptor is open exactly while the count
// is above zero.
int lock_users = 0;
int lock_fd = -1;
std::set<pid_t> own_simulators;

// Only the first user in this process takes the flock; later ones just raise the count, so several
// simulators can run side by side in one test. The call blocks without a time limit while another
// process holds the lock, and lock_mu stays held meanwhile.
bool AcquireLock(std::string* error) {
  std::lock_guard<std::mutex> guard(lock_mu);
  if (lock_users == 0) {
    // A flock lasts until the last copy of its descriptor is closed. Without O_CLOEXEC a started
    // child would inherit one and keep the lock after ReleaseLock.
    lock_fd = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_fd < 0) {
      *error = "cannot open " + LockPath() + ": " + std::strerror(errno);
      return false;
    }
    ::fchmod(lock_fd, 0666);  // let other users' tests take it too
    // A signal can interrupt the wait with EINTR, which is no failure, so the call is repeated.
    while (::flock(lock_fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        *error = "cannot lock " + LockPath() + ": " + std::strerror(errno);
        ::close(lock_fd);
        lock_fd = -1;
        return false;
      }
    }
  }
  // Counted only after success: a failed call leaves the count alone and must not be paired with
  // ReleaseLock.
  ++lock_users;
  return true;
}

void ReleaseLock() {
  std::lock_guard<std::mutex> guard(lock_mu);
  if (--lock_users == 0) {
    ::close(lock_fd);  // releases the flock
    lock_fd = -1;
  }
}

std::string RandomPassword() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  std::random_device random;
  // The alphabet has 26 + 26 + 10 + 2 = 64 characters, so indexes 0 to 63 reach each of them and
  // never the terminating NUL at 64.
  std::uniform_int_distribution<int> pick(0, 63);
  std::string password;
  for (int i = 0; i < 22; ++i) password += kAlphabet[pick(random)];
  return password;
}

// Joins the words of a command with single spaces and drops blanks at both ends: "  set  A b "
// becomes "set A b". Command compares the simulator's answer with this form.
std::string Canonical(const std::string& command) {
  std::istringstream in(command);
  std::string canonical;
  for (std::string word; in >> word;) canonical += (canonical.empty() ? "" : " ") + word;
  return canonical;
}

// The passwords that SimPasswords hands out.
struct Passwords {
  std::mutex mu;
  std::vector<std::string> all;
};
// Built on first use, which C++ makes thread-safe, and shared by the whole process. Hold `mu`
// while touching `all`.
Passwords& KnownPasswords() {
  static Passwords passwords;
  return passwords;
}

void RememberPassword(const std::string& password) {
  Passwords& known = KnownPasswords();
  std::lock_guard<std::mutex> lock(known.mu);
  known.all.push_back(password);
}

// Standard base64 with padding.
std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast keeps bytes above 127 from being sign-extended into the other bits of the group. A
    // short last group leaves its missing bytes zero: for "s3cretX" the last group is "X" alone, n
    // is 0x580000, and the output ends in "WA==".
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// A port on 127.0.0.1 that nothing listened on a moment ago; 0 on failure.
int UnusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port field stays zero, which asks the kernel to choose a free port; getsockname then tells
  // which one it chose.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace

// Puts a process in the process list whose command line looks like a client's, with a port and a
// password, though nothing serves that port. Each early return destroys the half-built object and
// with it the lock, if that was taken.
std::unique_ptr<LeftoverClient> LeftoverClient::Start(std::string* error) {
  auto leftover = std::unique_ptr<LeftoverClient>(new LeftoverClient());
  leftover->lock_ = ClientLock::Acquire(error);
  if (!leftover->lock_) return nullptr;
  leftover->port_ = UnusedLoopbackPort();
  if (leftover->port_ == 0) {
    *error = "no free loopback port";
    return nullptr;
  }
  const std::string password = RandomPassword();
  RememberPassword(password);
  // The shell waits on its standard input; the arguments after the script
  // only stand in its command line.
  ProcessOptions options;
  options.argv = {"/bin/sh",
                  "-c",
                  "read -r _",
                  "LeagueClientUx",
                  "--app-port=" + std::to_string(leftover->port_),
                  "--remoting-auth-token=" + password};
  options.env = InheritedPath();
  leftover->process_ = Process::Start(options, error);
  if (!leftover->process_) return nullptr;
  std::lock_guard<std::mutex> guard(lock_mu);
  // The command line holds both markers that OtherSimulatedClients looks for, so without this
  // entry the next ClientLock taken in this process would refuse to start.
  own_simulators.insert(leftover->process_->pid());
  return leftover;
}

std::vector<std::string> SimPasswords() {
  Passwords& known = KnownPasswords();
  std::lock_guard<std::mutex> lock(known.mu);
  return known.all;
}

// Gives the password as it is, its base64, and the base64 of "riot:" plus the password, which is
// what a Basic Authorization header carries. For "abc" these are "abc", "YWJj" and "cmlvdDphYmM=".
std::vector<std::string> SecretForms(const std::string& password) {
  return {password, Base64(password), Base64("riot:" + password)};
}

std::vector<std::string> SimSecrets() {
  std::vector<std::string> secrets;
  for (const std::string& password : SimPasswords()) {
    for (std::string& form : SecretForms(password)) secrets.push_back(std::move(form));
  }
  return secrets;
}

const std::string& SimBinary() {
  static const std::string path = ORVIK_SIM_BINARY;
  return path;
}

const std::string& TestdataDir() {
  static const std::string path = ORVIK_E2E_TESTDATA_DIR;
  return path;
}

std::string TestCaPath() { return TestdataDir() + "/certs/ca.pem"; }

std::vector<std::string> OtherSimulatedClients() {
  std::set<pid_t> own;
  {
    std::lock_guard<std::mutex> guard(lock_mu);
    // Copied so that the mutex is not held during the walk through /proc.
    own = own_simulators;
  }
  own.insert(::getpid());
  std::vector<std::string> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not process ids: for "self" strtol stops at the first letter, so
    // `end` does not point at the closing NUL.
    if (*end != '\0' || pid <= 0 || own.count(static_cast<pid_t>(pid))) continue;
    // The program looks only at its own user's processes.
    struct stat info;
    // A process may end between the listing and this call; stat then fails and the entry is passed
    // over.
    if (::stat((std::string("/proc/") + entry->d_name).c_str(), &info) != 0 ||
        info.st_uid != ::getuid()) {
      continue;
    }
    std::string cmdline = testutil::ReadFile(std::string("/proc/") + entry->d_name + "/cmdline");
    // The kernel separates the arguments with NUL bytes; spaces make the line readable in the
    // error message.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find("LeagueClientUx") != std::string::npos &&
        cmdline.find("--app-port=") != std::string::npos) {
      found.push_back(std::to_string(pid) + ": " + cmdline);
    }
  }
  ::closedir(proc);
  return found;
}

// The scan comes after the lock, because simulators of another test run holding the same lock
// would otherwise be reported as foreign. When one is found, destroying `lock` on return gives the
// lock back.
std::unique_ptr<ClientLock> ClientLock::Acquire(std::string* error) {
  if (!AcquireLock(error)) return nullptr;
  auto lock = std::unique_ptr<ClientLock>(new ClientLock());
  if (std::vector<std::string> others = OtherSimulatedClients(); !others.empty()) {
    *error =
        "another process looks like a game client, and the program under test could "
        "find it instead of this test's; stop it and run again:\n";
    for (const std::string& other : others) *error += "  " + other + "\n";
    return nullptr;
  }
  return lock;
}

ClientLock::~ClientLock() { ReleaseLock(); }

// Returns only once the simulator has printed its ready line, so both ports are known to the
// caller. On a later failure the destructor ends the child that was already started.
std::unique_ptr<SimProcess> SimProcess::Start(const SimOptions& options, std::string* error) {
  auto sim = std::unique_ptr<SimProcess>(new SimProcess());
  sim->lock_ = ClientLock::Acquire(error);
  if (!sim->lock_) return nullptr;

  sim->dir_ = std::make_unique<testutil::TempDir>("orvik-sim");
  sim->password_ = options.password.empty() ? RandomPassword() : options.password;
  RememberPassword(sim->password_);
  ProcessOptions process_options;
  process_options.argv = {SimBinary(), "--testdata=" + TestdataDir(),
                          "--password=" + sim->password_,
                          "--record=" + sim->dir_->Join("record.jsonl")};
  for (const std::string& arg : options.args) process_options.argv.push_back(arg);
  process_options.env = InheritedPath();
  sim->process_ = Process::Start(process_options, error);
  if (!sim->process_) return nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_mu);
    own_simulators.insert(sim->process_->pid());
  }

  std::optional<std::string> ready =
      sim->process_->WaitForLine(Stream::kStdout, "^sim: ready ", 30s);
  // The match refers into the string held by `ready`, so that string must stay unchanged until
  // both ports are read.
  std::smatch match;
  static const std::regex kReady(
      R"(^sim: ready lcu=https://127\.0\.0\.1:(\d+)/ ddragon=https://127\.0\.0\.1:(\d+)/ )");
  if (!ready || !std::regex_search(*ready, match, kReady)) {
    *error = "orvik-sim did not start:\n" + sim->process_->Tail();
    return nullptr;
  }
  sim->lcu_port_ = std::stoi(match[1]);
  sim->ddragon_port_ = std::stoi(match[2]);
  return sim;
}

// Asks the simulator to quit, kills it if it is still running after 10 seconds, and waits again.
// Its pid leaves the set only after that, so a scan does not take a simulator that is still ending
// for a foreign one.
SimProcess::~SimProcess() {
  if (process_) {
    if (!Quit(10s)) process_->Signal(SIGKILL);
    process_->Wait(10s);
    std::lock_guard<std::mutex> guard(lock_mu);
    own_simulators.erase(process_->pid());
  }
  // Ends the process object before the lock goes, so that the next holder does not meet this
  // simulator.
  process_.reset();
  lock_.reset();
}

std::string SimProcess::lcu_url() const {
  return "https://127.0.0.1:" + std::to_string(lcu_port_) + "/";
}

std::string SimProcess::ddragon_url() const {
  return "https://127.0.0.1:" + std::to_string(ddragon_port_) + "/";
}

// Sends one command and waits for its echo, "sim: " plus the canonical command, or for an error
// line. Other output in between is skipped.
bool SimProcess::Command(const std::string& command, std::string* error,
                         std::chrono::milliseconds timeout) {
  const std::string done = "sim: " + Canonical(command);
  // Counted before the command is written, so a fast answer is not missed and the echo of an
  // earlier, equal command is not taken for this one.
  const size_t first = process_->LineCount(Stream::kStdout);
  std::string unused;
  if (error == nullptr) error = &unused;
  // Remembers how many record lines existed before the command went out; RecordAsSent uses the
  // number to put the command in its place.
  sent_.emplace_back(RecordLines().size(), Canonical(command));
  if (!process_->WriteLine(command)) {
    *error = "orvik-sim no longer reads its input";
    return false;
  }
  std::optional<size_t> found = process_->WaitForLineFrom(
      Stream::kStdout, first,
      [&done](const std::string& line) { return line == done || line.starts_with("sim: error: "); },
      timeout);
  if (!found) {
    *error = "orvik-sim did not take \"" + command + "\":\n" + process_->Tail();
    return false;
  }
  std::string line = process_->Lines(Stream::kStdout)[*found];
  if (line != done) {
    *error = line;
    return false;
  }
  return true;
}

size_t SimProcess::PrintedCount() const { return process_->LineCount(Stream::kStdout); }

// The result is an index into all lines of standard output, not an offset from `first`. To search
// on after a match, pass the result plus one.
std::optional<size_t> SimProcess::WaitForPrinted(size_t first, const std::string& pattern,
                                                 std::chrono::milliseconds timeout) {
  const std::regex re(pattern);
  return process_->WaitForLineFrom(
      Stream::kStdout, first,
      [&re](const std::string& line) { return std::regex_search(line, re); }, timeout);
}

bool SimProcess::WaitUntilSubscribed(size_t first, std::chrono::milliseconds timeout) {
  return WaitForPrinted(first,
                        "^sim: lcu stream #[0-9]+ subscribe "
                        "OnJsonApiEvent_lol-champ-select_v1_session$",
                        timeout)
      .has_value();
}

// Waits in turn for the subscription, the opening of the stream and the first session read after
// that opening. The steps share one deadline, and the time left never goes below zero.
bool SimProcess::WaitUntilCaughtUp(size_t first, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  const auto left = [until] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds(0));
  };
  if (!WaitUntilSubscribed(first, timeout)) return false;
  // The simulator may print the subscriptions after the reads that follow
  // them: the catch-up read is the first read of the champion-select
  // session after the stream's opening.
  std::optional<size_t> opened = WaitForPrinted(first, "^sim: lcu GET / 101 \\(websocket", left());
  if (!opened) return false;
  return WaitForPrinted(*opened + 1, "^sim: lcu GET /lol-champ-select/v1/session ", left())
      .has_value();
}

std::vector<std::string> SimProcess::RecordLines() const {
  std::vector<std::string> lines;
  std::istringstream in(testutil::ReadFile(dir_->Join("record.jsonl")));
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  return lines;
}

std::vector<nlohmann::json> SimProcess::Record() const {
  std::vector<nlohmann::json> lines;
  for (const std::string& line : RecordLines()) {
    // A line being written right now may be incomplete; it is left out.
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded()) lines.push_back(std::move(parsed));
  }
  return lines;
}

std::vector<nlohmann::json> SimProcess::RecordAsSent() const {
  const std::vector<std::string> lines = RecordLines();
  std::vector<nlohmann::json> record;
  auto sent = sent_.begin();
  // Runs one step past the last line so that commands sent after it are added too.
  for (size_t i = 0; i <= lines.size(); ++i) {
    for (; sent != sent_.end() && sent->first <= i; ++sent) {
      record.push_back({{"event", "sent"}, {"line", sent->second}});
    }
    if (i == lines.size()) break;
    nlohmann::json parsed = nlohmann::json::parse(lines[i], nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded() && parsed["event"] != "command") record.push_back(std::move(parsed));
  }
  return record;
}

// An empty `server` selects the requests to any server.
std::vector<nlohmann::json> SimProcess::Requests(const std::string& server) const {
  std::vector<nlohmann::json> requests;
  for (nlohmann::json& line : Record()) {
    if (line["event"] == "request" && (server.empty() || line["server"] == server)) {
      requests.push_back(std::move(line));
    }
  }
  return requests;
}

// Bodies come in the order of the record, so the last element is the newest patch.
std::vector<std::string> SimProcess::SettingsPatches() const {
  std::vector<std::string> bodies;
  for (const nlohmann::json& r : Requests("lcu")) {
    if (r.value("method", "") == "PATCH" &&
        r.value("path", "") == "/lol-game-settings/v1/input-settings") {
      bodies.push_back(r.value("body", ""));
    }
  }
  return bodies;
}

// Falls back to SIGTERM when the command cannot be written. The result is empty if the process is
// still running at the time-out.
std::optional<ExitStatus> SimProcess::Quit(std::chrono::milliseconds timeout) {
  if (!process_->WriteLine("quit")) process_->Signal(SIGTERM);
  return process_->Wait(timeout);
}

}  // namespace orvik::e2e
