#include "tools/mki/interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>

namespace mki_tool {
namespace {

std::atomic<bool> stop_flag{false};
std::atomic<int> stop_signal{0};

std::mutex temporaries_mutex;
std::set<std::string>& Temporaries() {
  static std::set<std::string>* files = new std::set<std::string>;  // outlives exit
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

void Watch(sigset_t set) {
  for (;;) {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) != 0) continue;
    if (!stop_flag.load()) {
      RequestStop(signal_number);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(temporaries_mutex);
      for (const std::string& path : Temporaries()) unlink(path.c_str());
    }
    _exit(128 + signal_number);
  }
}

}  // namespace

void StartInterruptWatch() {
  static std::once_flag started;
  std::call_once(started, [] {
    sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as a write error instead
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

void RegisterTemporary(const std::string& path) {
  std::lock_guard<std::mutex> lock(temporaries_mutex);
  Temporaries().insert(path);
}

void UnregisterTemporary(const std::string& path) {
  std::lock_guard<std::mutex> lock(temporaries_mutex);
  Temporaries().erase(path);
}

}  // namespace mki_tool
