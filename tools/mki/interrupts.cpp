/*
 * Turns termination signals into a stop request that working code can poll, and ends the process
 * if it does not finish in time. A detached thread waits for the signals; the first calls
 * RequestStop, and a second one or the end of the grace period calls EndNow, which deletes the
 * registered temporaries. One mutex guards that list.
 */
#include "tools/mki/interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace mki_tool {
namespace {

// Time the work in flight gets to end by itself after the first signal:
// a decode takes a millisecond and a PNG a few dozen.
constexpr time_t kGraceSeconds = 2;

std::atomic<bool> stop_flag{false};
std::atomic<int> stop_signal{0};

// Recursive, so that a step run by WhileTemporariesHeld can itself register or unregister names.
std::recursive_mutex temporaries_mutex;
std::set<std::pair<int, std::string>>& Temporaries() {
  static auto* files = new std::set<std::pair<int, std::string>>;  // outlives exit
  return *files;
}

sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

[[noreturn]] void EndNow(int signal_number) {
  {
    // Held to the end: no temporary is made or renamed after this.
    temporaries_mutex.lock();
    for (const auto& [folder, name] : Temporaries()) unlinkat(folder, name.c_str(), 0);
  }
  static const char kLine[] = "mki: interrupted\n";
  ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)ignored;
  // _exit skips destructors and exit handlers, which could wait on threads still working. SIGINT,
  // number 2, gives status 130.
  _exit(128 + signal_number);
}

void Watch(sigset_t set) {
  int first = 0;
  for (;;) {
    int signal_number = 0;
    if (first == 0) {
      if (sigwait(&set, &signal_number) != 0) continue;
      first = signal_number;
      RequestStop(signal_number);
      continue;
    }
    const timespec grace = {kGraceSeconds, 0};
    // A further signal and a timeout lead to the same end, reported under the first signal. Only
    // EINTR starts the wait again.
    signal_number = sigtimedwait(&set, nullptr, &grace);
    if (signal_number < 0 && errno == EINTR) continue;
    EndNow(first);
  }
}

}  // namespace

void StartInterruptWatch() {
  static std::once_flag started;
  std::call_once(started, [] {
    sigset_t set = WatchedSignals();
    // Threads inherit this mask, so call this before starting others; a thread with these signals
    // unblocked could take one and end the process by default action.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // With these two ignored, a closed pipe or a file size limit shows up as a failed write.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    std::thread(Watch, set).detach();
  });
}

const std::atomic<bool>& StopFlag() { return stop_flag; }

int StopSignal() { return stop_signal.load(); }

void RequestStop(int signal_number) {
  int expected = 0;
  // Keeps the first signal's number. It is stored before the flag, so whoever sees the flag also
  // finds the number.
  stop_signal.compare_exchange_strong(expected, signal_number);
  stop_flag.store(true);
}

int WhileTemporariesHeld(const std::function<int()>& step) {
  std::lock_guard<std::recursive_mutex> lock(temporaries_mutex);
  return step();
}

void RegisterTemporary(int folder_fd, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(temporaries_mutex);
  Temporaries().emplace(folder_fd, name);
}

void UnregisterTemporary(int folder_fd, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(temporaries_mutex);
  Temporaries().erase({folder_fd, name});
}

}  // namespace mki_tool
