#ifndef MKI_QT_DEVICE_BYTES_H
#define MKI_QT_DEVICE_BYTES_H

#include <QByteArray>
#include <QIODevice>

// Reading a picture from any QIODevice: a file, a buffer, or a sequential
// device (a pipe, a socket, a QProcess) whose bytes arrive in pieces. Both
// wait for a sequential device to deliver, and neither asks it for more than
// `count` bytes.

// Up to `count` bytes from the device's position, left on the device; fewer
// only when the device ends (or stalls for half a minute) first.
QByteArray peekBytes(QIODevice *device, qint64 count);

// Appends exactly `count` bytes from the device to `buffer`; false when the
// device ends (or stalls) first.
bool readBytes(QIODevice *device, qint64 count, QByteArray *buffer);

#endif
