// Interrupts as requests to stop: SIGINT, SIGTERM and SIGHUP are blocked in
// every thread and taken by one watcher thread. The first raises the stop
// flag, which the workers and the decoder's progress calls read, so work in
// flight ends cleanly. The process ends at the latest two seconds later, or
// half a second after a second signal, even when some call never returns:
// the temporary files still named are removed first (unnamed ones vanish by
// themselves) and "mki: interrupted" is written, each given that half second
// and no more, so that neither a hung file system nor a standard error that
// nobody reads holds the end up.
// SIGXFSZ and SIGPIPE are ignored, so a write past a size limit or into a
// closed pipe is an ordinary write error.
#pragma once

#include <atomic>
#include <functional>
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

// Named temporary files, `name` in the folder open as `folder_fd`, removed
// by a forced end. Run the step that makes, links or renames one through
// WhileTemporariesHeld, registering or unregistering inside it: a forced end
// then never falls between the two and leaves a file behind.
int WhileTemporariesHeld(const std::function<int()>& step);
void RegisterTemporary(int folder_fd, const std::string& name);
void UnregisterTemporary(int folder_fd, const std::string& name);

}  // namespace mki_tool
