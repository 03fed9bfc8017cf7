// One probe on Windows: the client's processes read through a ProcessReader.
#ifndef ORVIK_DISCOVERY_WINDOWS_PROBE_H_
#define ORVIK_DISCOVERY_WINDOWS_PROBE_H_

#include "base/result.h"
#include "discovery/client_choice.h"
#include "discovery/client_info.h"
#include "discovery/process_reader.h"

namespace orvik::discovery {

// Goes through the client's processes in the reader's order and returns the
// first that gives both a usable port and a password (or, when it does not
// answer, a later one: client_choice.h):
//   - from its command line's arguments (FindClientArgs) when it can be read
//     and holds both; one that holds neither counts as no client;
//   - else (a port without a password, access denied, unreadable, or empty)
//     from `lockfile` in the folder of its executable, when the lockfile
//     passes its checks; when it does not, one debug line says why and the
//     process counts as no client.
// Processes that end meanwhile are skipped. Found is kNoPassword when some
// command line had a usable port but no password (and its lockfile did not
// stand in), else kNoPort.
//
// Fails, with "Unable to get current windows processes: " and the cause,
// only when the processes cannot be listed.
Result<Sighting> ProbeWindows(ProcessReader& reader, const AnswerCheck& answers = nullptr);

}  // namespace orvik::discovery

#endif  // ORVIK_DISCOVERY_WINDOWS_PROBE_H_
