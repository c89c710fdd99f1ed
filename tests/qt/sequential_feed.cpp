#include "sequential_feed.h"

#include <chrono>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryFile>

#include <maki/maki.h>

namespace
{
// Odd-sized pieces with pauses, so a reader sees a picture arrive in parts
// and has to wait for the next one; a first piece of its own, if given,
// with a longer pause after it.
void writeInPieces(int fd, QByteArray bytes, int firstPiece)
{
    const int piece = 997;
    for (int at = 0; at < bytes.size();) {
        const int length = qMin(at == 0 && firstPiece > 0 ? firstPiece : piece, bytes.size() - at);
        for (int done = 0; done < length;) {
            const ssize_t wrote = ::write(fd, bytes.constData() + at + done, size_t(length - done));
            if (wrote <= 0) {
                ::close(fd);
                return; // the reader went away
            }
            done += int(wrote);
        }
        if (at == 0 && firstPiece > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } else if (at % (piece * 16) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        at += length;
    }
    ::close(fd);
}
} // namespace

SequentialFeed::Kind SequentialFeed::kindNamed(const QString &name)
{
    return name == QLatin1String("pipe") ? Pipe : name == QLatin1String("socket") ? Socket : Process;
}

SequentialFeed::SequentialFeed(Kind kind, const QByteArray &bytes, qint64 firstPiece)
{
    // A reader that stops early closes its end; the writer then gets an
    // error rather than the signal.
    std::signal(SIGPIPE, SIG_IGN);
    switch (kind) {
    case Pipe: {
        int fds[2];
        if (::pipe(fds) != 0) {
            qFatal("pipe failed");
        }
        auto file = std::make_unique<QFile>();
        file->open(fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        m_device = std::move(file);
        m_writer = std::thread(writeInPieces, fds[1], bytes, int(firstPiece));
        break;
    }
    case Socket: {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
            qFatal("socketpair failed");
        }
        auto socket = std::make_unique<QLocalSocket>();
        socket->setSocketDescriptor(fds[0], QLocalSocket::ConnectedState, QIODevice::ReadOnly);
        m_device = std::move(socket);
        m_writer = std::thread(writeInPieces, fds[1], bytes, int(firstPiece));
        break;
    }
    case Process: {
        // cat of a temporary file: the bytes come from another process.
        QTemporaryFile input;
        input.setAutoRemove(false);
        input.open();
        input.write(bytes);
        input.close();
        m_inputFile = input.fileName();
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("cat"), {m_inputFile}, QIODevice::ReadOnly);
        process->waitForStarted();
        m_device = std::move(process);
        break;
    }
    }
    // A program hands a reader a device that has begun to deliver: the
    // format is told from what is there, and only read() waits for more.
    if (kind != Pipe) {
        waitForBytes(m_device.get(), qMin<qint64>(firstPiece > 0 ? firstPiece : qint64(MAKI_INFO_BYTES), bytes.size()));
    }
}

void waitForBytes(QIODevice *device, qint64 count)
{
    while (device->bytesAvailable() < count && device->waitForReadyRead(5000)) {
    }
}

QByteArray SequentialFeed::rest()
{
    QByteArray bytes;
    for (;;) {
        bytes += m_device->readAll();
        if (!m_device->waitForReadyRead(5000)) {
            bytes += m_device->readAll();
            return bytes;
        }
    }
}

SequentialFeed::~SequentialFeed()
{
    if (auto *process = qobject_cast<QProcess *>(m_device.get())) {
        process->kill();
        process->waitForFinished();
    }
    m_device.reset(); // a writer blocked on a full pipe sees it close
    if (m_writer.joinable()) {
        m_writer.join();
    }
    if (!m_inputFile.isEmpty()) {
        QFile::remove(m_inputFile);
    }
}
