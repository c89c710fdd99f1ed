#include "device_bytes.h"

namespace
{
// How long a stalled socket or process may keep a reader waiting.
const int kStallMilliseconds = 30000;

// Blocking reads (a file, a pipe opened as a QFile) return what there is;
// sockets and processes need waiting for. False when nothing more comes.
bool waitForMore(QIODevice *device)
{
    return device->isSequential() && device->waitForReadyRead(kStallMilliseconds);
}
} // namespace

QByteArray peekBytes(QIODevice *device, qint64 count)
{
    QByteArray bytes = device->peek(count);
    while (bytes.size() < count) {
        const QByteArray more = device->peek(count);
        if (more.size() > bytes.size()) {
            bytes = more;
        } else if (!waitForMore(device)) {
            break;
        }
    }
    return bytes;
}

bool readBytes(QIODevice *device, qint64 count, QByteArray *buffer)
{
    const qint64 start = buffer->size();
    buffer->resize(int(start + count));
    qint64 have = 0;
    while (have < count) {
        const qint64 got = device->read(buffer->data() + start + have, count - have);
        if (got < 0 || (got == 0 && !waitForMore(device))) {
            buffer->resize(int(start + have));
            return false;
        }
        have += got;
    }
    return true;
}
