#include "converter/interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace mki_tool {
namespace {

// Time the work in flight gets to end by itself after the first signal:
// a decode takes a millisecond and a PNG a few dozen.
constexpr long kGraceMilliseconds = 1500;
// When the process ends at the latest, from the first signal: the grace,
// then the removal of temporaries and the last message, either of which may
// be stuck (in a call on a file system that stopped answering, in a write
// to a pipe nobody reads), and the end never waits longer for them. Both
// are deadlines on the monotonic clock, not sums of sleeps, so that the
// promised two seconds hold with room for the exit itself.
constexpr long kEndMilliseconds = 1900;
// After a second signal, the cleanup gets at most this long.
constexpr long kSecondSignalMilliseconds = 450;

timespec Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec Later(timespec from, long milliseconds) {
  from.tv_sec += milliseconds / 1000;
  from.tv_nsec += (milliseconds % 1000) * 1000 * 1000;
  if (from.tv_nsec >= 1000 * 1000 * 1000) {
    from.tv_sec += 1;
    from.tv_nsec -= 1000 * 1000 * 1000;
  }
  return from;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// From now to `deadline`, never negative.
timespec Until(const timespec& deadline) {
  const timespec now = Now();
  if (!Before(now, deadline)) return {0, 0};
  timespec left = {deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
  if (left.tv_nsec < 0) {
    left.tv_sec -= 1;
    left.tv_nsec += 1000 * 1000 * 1000;
  }
  return left;
}

std::atomic<bool> stop_flag{false};
std::atomic<int> stop_signal{0};

std::recursive_mutex temporaries_mutex;
std::set<std::pair<int, std::string>>& Temporaries() {
  static auto* files = new std::set<std::pair<int, std::string>>;  // outlives exit
  return *files;
}

std::atomic<bool> temporaries_removed{false};
std::atomic<bool> message_written{false};

// Removes the named temporaries, then holds the lock to the end: no
// temporary is made or renamed after this. Waits for the lock as long as
// the step holding it takes; the forced end does not wait on it.
void* RemoveTemporaries(void*) {
  temporaries_mutex.lock();
  for (const auto& [folder, name] : Temporaries()) unlinkat(folder, name.c_str(), 0);
  temporaries_removed.store(true);
  for (;;) pause();
}

void* WriteLastMessage(void*) {
  static const char kLine[] = "mki: interrupted\n";
  ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)ignored;
  message_written.store(true);
  return nullptr;
}

// Runs `work` on a thread of its own, with every signal blocked; false
// when no thread can be had.
bool StartDetached(void* (*work)(void*)) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, work, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Ends the process: the temporaries are removed and "interrupted" written
// on threads of their own, and the end comes when both are done or at
// `deadline`, whichever is first.
[[noreturn]] void EndNow(int signal_number, const timespec& deadline) {
  const bool removing = StartDetached(RemoveTemporaries);
  const bool writing = StartDetached(WriteLastMessage);
  while (Before(Now(), deadline)) {
    if ((!removing || temporaries_removed.load()) && (!writing || message_written.load())) break;
    const timespec step = std::min(Later({0, 0}, 5), Until(deadline),
                                   [](const timespec& a, const timespec& b) { return Before(a, b); });
    nanosleep(&step, nullptr);
  }
  _exit(128 + signal_number);
}

void Watch(sigset_t set) {
  int first = 0;
  timespec grace_end = {};
  timespec end = {};
  for (;;) {
    int signal_number = 0;
    if (first == 0) {
      if (sigwait(&set, &signal_number) != 0) continue;
      first = signal_number;
      const timespec now = Now();
      grace_end = Later(now, kGraceMilliseconds);
      end = Later(now, kEndMilliseconds);
      RequestStop(signal_number);
      continue;
    }
    const timespec grace = Until(grace_end);
    signal_number = sigtimedwait(&set, nullptr, &grace);
    if (signal_number < 0 && errno == EINTR) continue;
    // A second signal cuts the cleanup short too.
    const timespec soon = Later(Now(), kSecondSignalMilliseconds);
    EndNow(first, signal_number > 0 && Before(soon, end) ? soon : end);
  }
}

}  // namespace

void StartInterruptWatch() {
  static std::once_flag started;
  std::call_once(started, [] {
    sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    std::thread(Watch, set).detach();
  });
}

const std::atomic<bool>& StopFlag() { return stop_flag; }

int StopSignal() { return stop_signal.load(); }

void RequestStop(int signal_number) {
  int expected = 0;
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
