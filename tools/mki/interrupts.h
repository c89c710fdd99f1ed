// Interrupts as requests to stop: SIGINT, SIGTERM and SIGHUP are blocked in
// every thread and taken by one watcher thread. The first raises the stop
// flag, which the workers and the module's progress calls read, so work in
// flight ends cleanly and its temporary files are removed; a second one
// removes the temporary files still registered and ends the process at once.
#pragma once

#include <atomic>
#include <string>

namespace mki_tool {

// Call before any other thread is started.
void StartInterruptWatch();

const std::atomic<bool>& StopFlag();
inline bool StopRequested() { return StopFlag().load(); }
// The signal that raised the flag, 0 before one came.
int StopSignal();

// Raises the flag as a signal would (for tests and internal aborts).
void RequestStop(int signal_number);

// Temporary files that exist right now, removed if the process must end.
void RegisterTemporary(const std::string& path);
void UnregisterTemporary(const std::string& path);

}  // namespace mki_tool
