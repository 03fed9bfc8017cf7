// Reading the client's processes on Windows without starting a program:
// the interface the Windows probe uses, so that its choices can be tested
// with a reader of the tests' own.
#ifndef ORVIK_DISCOVERY_PROCESS_READER_H_
#define ORVIK_DISCOVERY_PROCESS_READER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "discovery/lockfile.h"

namespace orvik::discovery {

struct CommandLine {
  enum class Status {
    kRead,          // `args` holds the arguments (none for an empty command line)
    kAccessDenied,  // the system refused to show it
    kUnreadable,    // it could not be read for another reason (`error` says which)
    kGone,          // the process has ended
  };
  Status status = Status::kUnreadable;
  std::vector<std::string> args;  // UTF-8, split as CommandLineToArgvW splits
  std::string error;
};

class ProcessReader : public LockfileSource {
 public:
  // The ids of the running processes whose image is named
  // "LeagueClientUx.exe" (letter case aside), in the system's order. Fails
  // only when the system will not list its processes.
  virtual Result<std::vector<uint32_t>> ListClientProcesses() = 0;
  virtual CommandLine ReadCommandLine(uint32_t pid) = 0;
  // The folder of the process's executable, without a trailing separator.
  virtual Result<std::string> ImageDirectory(uint32_t pid) = 0;
};

#if defined(_WIN32)
// The system's reader. It opens each process with the limited query right
// only and reads its command line with NtQueryInformationProcess
// (ProcessCommandLineInformation); where the system lacks that, from the
// process's environment block, which also needs the right to read its
// memory.
std::unique_ptr<ProcessReader> NewProcessReader();

// The reader's two ways to a command line, open to tests. The first uses
// ProcessCommandLineInformation and gives none when the system lacks that
// class; the second reads the process's environment block.
std::optional<CommandLine> ReadCommandLineByQuery(uint32_t pid);
CommandLine ReadCommandLineFromEnvironmentBlock(uint32_t pid);

// Splits a command line (UTF-8) into arguments with CommandLineToArgvW; an
// empty text has none.
std::vector<std::string> SplitCommandLine(const std::string& command_line);
#endif

}  // namespace orvik::discovery

#endif  // ORVIK_DISCOVERY_PROCESS_READER_H_
