#include "device_bytes.h"

namespace
{
// 145,096 bytes at most in half a minute: a few kilobytes a second is slow
// for any pipe or network, and a device that stalls or trickles bytes on
// purpose gives up the read instead of holding the program forever.
const qint64 kReadMilliseconds = 30000;

// Blocking reads (a file, a pipe opened as a QFile) return what there is;
// sockets and processes need waiting for. False when nothing more comes in
// time.
bool waitForMore(QIODevice *device, const QDeadlineTimer &deadline)
{
    if (!device->isSequential() || deadline.hasExpired()) {
        return false;
    }
    return device->waitForReadyRead(int(deadline.remainingTime()));
}
} // namespace

QByteArray peekBytes(QIODevice *device, qint64 count, const QDeadlineTimer &deadline)
{
    QByteArray bytes = device->peek(count);
    // Bytes that come without waiting are taken even once the time is up.
    while (bytes.size() < count) {
        const QByteArray more = device->peek(count);
        if (more.size() > bytes.size()) {
            bytes = more;
        } else if (!waitForMore(device, deadline)) {
            break;
        }
    }
    return bytes;
}

bool readBytes(QIODevice *device, qint64 count, QByteArray *buffer, const QDeadlineTimer &deadline)
{
    const qint64 start = buffer->size();
    buffer->resize(int(start + count));
    qint64 have = 0;
    while (have < count) {
        const qint64 got = device->read(buffer->data() + start + have, count - have);
        if (got < 0 || (got == 0 && !waitForMore(device, deadline))) {
            buffer->resize(int(start + have));
            return false;
        }
        have += got;
    }
    return true;
}

QDeadlineTimer readDeadline()
{
    bool given = false;
    const qint64 milliseconds = qEnvironmentVariableIntValue("MKI_QT_READ_TIMEOUT_MS", &given);
    return QDeadlineTimer(given && milliseconds > 0 ? milliseconds : kReadMilliseconds);
}
