#ifndef MKI_QT_DEVICE_BYTES_H
#define MKI_QT_DEVICE_BYTES_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QIODevice>

// Reading a picture from any QIODevice: a file, a buffer, or a sequential
// device (a pipe, a socket, a QProcess) whose bytes arrive in pieces. Both
// wait for a sequential device to deliver until the deadline passes, and
// neither asks it for more than `count` bytes. Under a deadline that has
// passed they take only what the device already holds: one peek, no wait
// (a pipe opened as a QFile still blocks inside that peek, as it does for
// every reader).

// Up to `count` bytes from the device's position, left on the device; fewer
// when the device ends or the deadline passes first.
QByteArray peekBytes(QIODevice *device, qint64 count, const QDeadlineTimer &deadline);

// Appends exactly `count` bytes from the device to `buffer`; false when the
// device ends or the deadline passes first.
bool readBytes(QIODevice *device, qint64 count, QByteArray *buffer, const QDeadlineTimer &deadline);

// How long one read() may take for the whole picture: 30 seconds, or the
// milliseconds in MKI_QT_READ_TIMEOUT_MS.
QDeadlineTimer readDeadline();

#endif
