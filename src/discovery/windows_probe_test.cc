#include "discovery/windows_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "discovery/discovery.h"
#include "plog/log_capture_for_test.h"

namespace orvik::discovery {
namespace {

using plog::LogCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Status = CommandLine::Status;

constexpr char kDir[] = "C:\\Riot Games\\League of Legends";
constexpr char kLockfile[] = "C:\\Riot Games\\League of Legends\\lockfile";

// A reader answering from tables: the processes in order, each with its
// command line and folder, the lockfiles by path and the running processes.
class FakeReader : public ProcessReader {
 public:
  struct Process {
    uint32_t pid;
    CommandLine command_line;
    // Entries that leave this out get the folder that contains kLockfile, so their fallback leads
    // to that path.
    const char* directory = kDir;  // nullptr: cannot be found
  };

  Result<std::vector<uint32_t>> ListClientProcesses() override {
    // Takes precedence over the table, so a test of a failed listing needs no processes.
    if (list_error) return Error(list_error);
    std::vector<uint32_t> pids;
    for (const Process& p : processes) pids.push_back(p.pid);
    return pids;
  }
  CommandLine ReadCommandLine(uint32_t pid) override { return Find(pid).command_line; }
  Result<std::string> ImageDirectory(uint32_t pid) override {
    const Process& p = Find(pid);
    if (p.directory == nullptr) return Error("Access is denied");
    return std::string(p.directory);
  }
  Result<std::string> ReadLockfile(const std::string& path) override {
    // Noted before the lookup, so a request for a missing lockfile counts as well. The rows with
    // no lockfile but lockfile_read set depend on this.
    read.push_back(path);
    auto it = lockfiles.find(path);
    if (it == lockfiles.end()) return Error("The system cannot find the file specified");
    return it->second;
  }
  bool IsRunning(uint32_t pid) override { return running.count(pid) > 0; }

  // Listed in this order, which is also the order in which the probe tries them.
  std::vector<Process> processes;
  std::map<std::string, std::string> lockfiles;
  // Independent of processes: a lockfile may name a process that is not listed, as kGoodLockfile
  // does with 7000.
  std::set<uint32_t> running;
  const char* list_error = nullptr;
  std::vector<std::string> read;  // the lockfiles asked for

 private:
  const Process& Find(uint32_t pid) {
    for (const Process& p : processes) {
      if (p.pid == pid) return p;
    }
    // Marks the test as failed, but a reference must still be returned, so the first entry is
    // used. This needs a table with at least one process.
    ADD_FAILURE() << "asked for unlisted process " << pid;
    return processes.front();
  }
};

CommandLine Read(std::vector<std::string> args) { return {Status::kRead, std::move(args), ""}; }
CommandLine Denied() { return {Status::kAccessDenied, {}, ""}; }
CommandLine Unreadable(const char* why) { return {Status::kUnreadable, {}, why}; }
CommandLine Gone() { return {Status::kGone, {}, ""}; }

// Port and password both differ from those in kGoodLockfile, so a result shows which source it
// came from.
const std::vector<std::string> kClientArgs = {
    "C:\\Riot Games\\League of Legends\\LeagueClientUx.exe", "--riotclient-auth-token=rc",
    "--app-port=55662", "--remoting-auth-token=FromCommandLine"};
// The tests expect 50236 as the port and FromLockfile_pw as the password, and 7000 must be running
// for the file to be accepted. The line ending at the end must not make the protocol check fail.
constexpr char kGoodLockfile[] = "LeagueClient:7000:50236:FromLockfile_pw:https\r\n";

// The choice between the command line and the lockfile, process by process.
TEST(ProbeWindowsTest, CommandLineOrLockfile) {
  struct Case {
    const char* what;
    std::vector<FakeReader::Process> processes;
    const char* lockfile;  // the content of kLockfile; nullptr: none
    Found found;
    const char* port;
    const char* token;
    // Tells whether the fallback was tried, not whether it worked: it is true for a missing or
    // rejected lockfile, and false when the folder is unknown, because then there is no path to
    // ask for.
    bool lockfile_read;
    // One text is enough because no row has more than one process whose fallback fails.
    const char* logged;  // what the one debug line holds; "" for no line
  };
  // In the row with a denied process and a bad lockfile, process 100 is refused, its lockfile
  // "bad" is rejected with one debug line, and the loop goes on to 200, whose arguments give port
  // 55662. So lockfile_read is true there although the result comes from a command line.
  const Case cases[] = {
      {"the command line, when it can be read",
       {{100, Read(kClientArgs)}},
       kGoodLockfile,
       Found::kClient,
       "55662",
       "FromCommandLine",
       false,
       ""},
      {"access denied: the lockfile",
       {{100, Denied()}},
       kGoodLockfile,
       Found::kClient,
       "50236",
       "FromLockfile_pw",
       true,
       ""},
      {"an empty command line: the lockfile",
       {{100, Read({})}},
       kGoodLockfile,
       Found::kClient,
       "50236",
       "FromLockfile_pw",
       true,
       ""},
      {"unreadable for another reason: the lockfile",
       {{100, Unreadable("Only part of a ReadProcessMemory request was completed")}},
       kGoodLockfile,
       Found::kClient,
       "50236",
       "FromLockfile_pw",
       true,
       ""},
      {"access denied and no lockfile",
       {{100, Denied()}},
       nullptr,
       Found::kNoPort,
       "",
       "",
       true,
       "LeagueClientUx.exe 100: command line access denied, lockfile "
       "C:\\Riot Games\\League of Legends\\lockfile not used: cannot read it: The system cannot "
       "find the file specified"},
      {"a stale lockfile",
       {{100, Denied()}},
       "LeagueClient:6999:50236:pw:https",
       Found::kNoPort,
       "",
       "",
       true,
       "lockfile C:\\Riot Games\\League of Legends\\lockfile not used: the process "
       "6999 it names is not running"},
      {"a lockfile that fails a check",
       {{100, Denied()}},
       "LeagueClient:7000:50236:pw:http",
       Found::kNoPort,
       "",
       "",
       true,
       "not used: its protocol is not https"},
      {"the folder cannot be found",
       {{100, Denied(), nullptr}},
       kGoodLockfile,
       Found::kNoPort,
       "",
       "",
       false,
       "LeagueClientUx.exe 100: command line access denied, folder unknown: Access is "
       "denied"},
      {"a process that ended is skipped",
       {{100, Gone()}, {200, Read(kClientArgs)}},
       nullptr,
       Found::kClient,
       "55662",
       "FromCommandLine",
       false,
       ""},
      {"a denied process with a bad lockfile, then a readable one",
       {{100, Denied()}, {200, Read(kClientArgs)}},
       "bad",
       Found::kClient,
       "55662",
       "FromCommandLine",
       true,
       "not used: it has 1 fields, not 5"},
      {"a port without a password: the lockfile, as on the other systems",
       {{100, Read({"x", "--app-port=1"})}},
       kGoodLockfile,
       Found::kClient,
       "50236",
       "FromLockfile_pw",
       true,
       ""},
      {"a port without a password and no lockfile",
       {{100, Read({"x", "--app-port=1"})}},
       nullptr,
       Found::kNoPassword,
       "",
       "",
       true,
       "LeagueClientUx.exe 100: command line without a password, lockfile "
       "C:\\Riot Games\\League of Legends\\lockfile not used: cannot read it"},
      {"a port without a password and a stale lockfile",
       {{100, Read({"x", "--app-port=1"})}},
       "LeagueClient:6999:50236:pw:https",
       Found::kNoPassword,
       "",
       "",
       true,
       "not used: the process 6999 it names is not running"},
      {"a port without a password, the folder unknown",
       {{100, Read({"x", "--app-port=1"}), nullptr}},
       kGoodLockfile,
       Found::kNoPassword,
       "",
       "",
       false,
       "LeagueClientUx.exe 100: command line without a password, folder unknown: Access is "
       "denied"},
      {"a port without a password and a bad lockfile, then a whole command line",
       {{100, Read({"x", "--app-port=1"})}, {200, Read(kClientArgs)}},
       "bad",
       Found::kClient,
       "55662",
       "FromCommandLine",
       true,
       "not used: it has 1 fields, not 5"},
      {"no port and no password",
       {{100, Read({"x", "--type=renderer"})}},
       kGoodLockfile,
       Found::kNoPort,
       "",
       "",
       false,
       ""},
      {"no client process", {}, kGoodLockfile, Found::kNoPort, "", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Capture and reader are new for each row, so messages and requested paths do not carry over
    // into the next one.
    LogCapture log;
    FakeReader reader;
    reader.processes = c.processes;
    if (c.lockfile != nullptr) reader.lockfiles[kLockfile] = c.lockfile;
    // 7000 makes kGoodLockfile acceptable. 6999 is left out, which is what makes the lockfiles
    // naming it stale.
    reader.running = {7000, 100, 200};
    Result<Sighting> r = ProbeWindows(reader);
    // Finding no client is still a value, told apart by found. An error here would mean that the
    // listing failed, and the checks below could not read r.
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->found, c.found);
    EXPECT_EQ(r->info.port, c.port);
    EXPECT_EQ(r->info.authToken, c.token);
    EXPECT_EQ(!reader.read.empty(), c.lockfile_read);
    const std::vector<std::string> messages = log.Messages();
    if (*c.logged == '\0') {
      EXPECT_THAT(messages, IsEmpty());
    } else {
      // Must stop the test on a mismatch, since the next lines index the first message.
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_THAT(messages[0], HasSubstr(c.logged));
      // The passwords in the table's lockfiles contain "pw", so a debug line that quoted one would
      // fail here. Expected texts and paths in the table must therefore stay free of these
      // letters.
      EXPECT_THAT(messages[0], Not(HasSubstr("pw")));
    }
  }
}

// A process left behind by a crashed client, listed first, whose port does
// not answer: the next client is taken, from its command line or its
// lockfile.
TEST(ProbeWindowsTest, AClientThatDoesNotAnswerIsPassedOver) {
  LogCapture log;
  FakeReader reader;
  reader.processes = {{100, Read({"x", "--app-port=1111", "--remoting-auth-token=left"})},
                      {200, Denied()},
                      {300, Read(kClientArgs)}};
  reader.lockfiles[kLockfile] = kGoodLockfile;
  reader.running = {7000, 100, 200, 300};
  std::vector<std::string> asked;
  const AnswerCheck answers = [&](const ClientInfo& info) {
    asked.push_back(info.port);
    return info.port != "1111";
  };
  Result<Sighting> r = ProbeWindows(reader, answers);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->found, Found::kClient);
  EXPECT_EQ(r->info.port, "50236");  // from the lockfile of process 200
  EXPECT_EQ(r->info.authToken, "FromLockfile_pw");
  EXPECT_THAT(asked, ElementsAre("1111", "50236"));
  ASSERT_THAT(log.Messages(), ::testing::SizeIs(1));
  EXPECT_THAT(log.Messages()[0], HasSubstr("The client process on port 1111 does not answer"));

  // Without a means of asking, the first is taken, as ever.
  r = ProbeWindows(reader);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->info.port, "1111");
}

TEST(ProbeWindowsTest, ListingFailureIsTheProbesError) {
  FakeReader reader;
  // The probe has to pass this text on unchanged behind its own prefix.
  reader.list_error = "The parameter is incorrect";
  Result<Sighting> r = ProbeWindows(reader);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "Unable to get current windows processes: The parameter is incorrect");
}

// Through discovery: a client run as administrator is found through its
// lockfile, with the same notice and log lines as any other client.
TEST(ProbeWindowsTest, DiscoveryFindsAnElevatedClient) {
  LogCapture log;
  FakeReader reader;
  std::string printed;
  std::vector<int> sleeps;
  Discovery::Deps deps;
  deps.windows = [&](const AnswerCheck& answers) { return ProbeWindows(reader, answers); };
  deps.sleep = [&](std::chrono::seconds s) { sleeps.push_back(static_cast<int>(s.count())); };
  deps.print = [&](std::string_view text) { printed += text; };
  Discovery d(std::move(deps));
  // No client; then the client runs elevated but has not written its
  // lockfile yet; then the lockfile is there.
  reader.running = {7000};
  Result<ClientInfo> r = d.getClientInfo(opsys::Windows());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(printed, "Please open the League of Legends client\n");
  reader.processes = {{100, Denied()}};
  r = d.getClientInfo(opsys::Windows());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->port, "");
  const std::vector<std::string> messages = log.TakeMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_THAT(messages[0], HasSubstr("not used: cannot read it"));
  EXPECT_EQ(messages[1], "League of Legends client must be running (portMatch)");

  reader.lockfiles[kLockfile] = kGoodLockfile;
  r = d.waitForPortAndToken(opsys::Windows());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->port, "50236");
  EXPECT_EQ(r->authToken, "FromLockfile_pw");
  EXPECT_FALSE(d.clientErrorDisplayed());
  EXPECT_THAT(sleeps, IsEmpty());
  EXPECT_EQ(printed, "Please open the League of Legends client\n");
  EXPECT_THAT(log.TakeMessages(), IsEmpty());
}

}  // namespace
}  // namespace orvik::discovery
