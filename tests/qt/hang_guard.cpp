/*
 * Runs a thread that ends the process unless the guard is destroyed within the limit.
 */
#include "hang_guard.h"

#include <cstdio>
#include <cstdlib>

HangGuard::HangGuard(std::chrono::seconds limit, const char *what)
    : m_what(what)
{
    m_watcher = std::thread([this, limit] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
            std::fprintf(stderr, "FAIL: %s still waits after %lld s: hangs on a stalled device\n",
                         m_what.constData(), static_cast<long long>(limit.count()));
            std::fflush(stderr);
            // Skips destructors and exit handlers, which could themselves wait on the stuck call.
            std::_Exit(1);
        }
    });
}

HangGuard::~HangGuard()
{
    {
        // Setting the flag under the lock keeps the watcher from missing it between its check and
        // its wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_one();
    m_watcher.join();
}
