// A watchdog for calls that must not wait on a device: if the guarded
// scope is still running after a generous time, the test program ends
// with the message instead of hanging (no timing is judged otherwise).
#ifndef MKI_QT_HANG_GUARD_H
#define MKI_QT_HANG_GUARD_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QByteArray>

class HangGuard
{
public:
    HangGuard(std::chrono::seconds limit, const char *what);
    ~HangGuard();

    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    QByteArray m_what;
    std::thread m_watcher;
};

#endif
