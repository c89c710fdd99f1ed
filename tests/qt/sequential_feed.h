// Sequential devices for the tests: bytes written by another thread or
// process in pieces, as a pipe, a socket or a QProcess hands them out.
#ifndef MKI_QT_SEQUENTIAL_FEED_H
#define MKI_QT_SEQUENTIAL_FEED_H

#include <memory>
#include <thread>

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

class SequentialFeed
{
public:
    enum Kind { Pipe, Socket, Process };

    // Starts delivering `bytes` through a device of that kind, then ends
    // it; returns once the device holds the first MAKI_INFO_BYTES (a
    // pipe opened as a QFile blocks in its reads instead). Given
    // `firstPiece`, a pipe or a socket delivers only that many bytes first
    // and the rest after a pause, and the device holds just those on return.
    SequentialFeed(Kind kind, const QByteArray &bytes, qint64 firstPiece = 0);
    ~SequentialFeed();

    QIODevice *device() const { return m_device.get(); }

    // Everything the device still delivers, to its end.
    QByteArray rest();

    static QStringList kindNames() { return {QStringLiteral("pipe"), QStringLiteral("socket"), QStringLiteral("process")}; }
    static Kind kindNamed(const QString &name);

private:
    std::unique_ptr<QIODevice> m_device;
    std::thread m_writer;
    QString m_inputFile;
};

// Waits until `device` holds `count` bytes, or until five seconds pass
// with nothing new arriving.
void waitForBytes(QIODevice *device, qint64 count);

#endif
