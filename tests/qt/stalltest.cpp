// Devices that stop delivering: format detection answers from what the
// device holds without waiting, and a read gives up in bounded time
// (MKI_QT_READ_TIMEOUT_MS shortens it here) instead of holding the program.
#include <atomic>
#include <chrono>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include <QImageReader>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

#include "hang_guard.h"
#include "picture_check.h"
#include "sequential_feed.h"

namespace
{
// Far longer than any answer from bytes at hand takes, far shorter than
// the half minute a waiting look or read would take.
const std::chrono::seconds kGuard(20);

// A socket whose other end sends `head`, then either nothing more (it stays
// open) or a byte of `rest` every tenth of a second.
class StalledSocket
{
public:
    StalledSocket(const QByteArray &head, const QByteArray &rest, bool trickle)
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
            qFatal("socketpair failed");
        }
        m_socket.setSocketDescriptor(fds[0], QLocalSocket::ConnectedState, QIODevice::ReadOnly);
        m_writer = std::thread([this, fd = fds[1], head, rest, trickle] {
            if (::write(fd, head.constData(), size_t(head.size())) == ssize_t(head.size())) {
                for (int at = 0; !m_stop; ++at) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    if (trickle && at < rest.size() && ::send(fd, rest.constData() + at, 1, MSG_NOSIGNAL) != 1) {
                        break;
                    }
                }
            }
            ::close(fd);
        });
        waitForBytes(&m_socket, head.size());
    }
    ~StalledSocket()
    {
        m_stop = true;
        m_writer.join();
    }
    QLocalSocket *device() { return &m_socket; }

private:
    QLocalSocket m_socket;
    std::atomic<bool> m_stop{false};
    std::thread m_writer;
};
// A sequential device holding `head` whose other bytes come only when a
// reader waits for them, as a pipe's next write would: whether a look
// waited shows in what the device still holds, without timing anything.
class WaitFedDevice : public QIODevice
{
public:
    WaitFedDevice(const QByteArray &head, const QByteArray &rest)
        : m_held(head)
        , m_rest(rest)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_held.size() + QIODevice::bytesAvailable(); }
    bool waitForReadyRead(int) override
    {
        if (m_rest.isEmpty()) {
            return false;
        }
        m_held += m_rest;
        m_rest.clear();
        emit readyRead();
        return true;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, qint64(m_held.size()));
        memcpy(data, m_held.constData(), size_t(count));
        m_held.remove(0, int(count));
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_held;
    QByteArray m_rest;
};
} // namespace

class StallTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { verifyBuiltPluginAnswered(); }
    void formatDoesNotWait_data();
    void formatDoesNotWait();
    void formatTakesOnlyWhatIsHeld_data();
    void formatTakesOnlyWhatIsHeld();
    void readGivesUp_data();
    void readGivesUp();
    void unusableTimeoutSettingsKeepTheDefault_data();
    void unusableTimeoutSettingsKeepTheDefault();
};

void StallTest::formatDoesNotWait_data()
{
    QTest::addColumn<QString>("printed");
    QTest::newRow("another format's start") << QStringLiteral("GIF");
    QTest::newRow("five bytes of the signature") << QStringLiteral("MAKI0");
}

// A process that prints the start of a file and then pauses, as Qt
// programs meet on pipes: every installed handler is asked about it.
void StallTest::formatDoesNotWait()
{
    QFETCH(QString, printed);
    QProcess process;
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf %s \"$0\"; exec sleep 600"), printed},
                  QIODevice::ReadOnly);
    QVERIFY(process.waitForStarted());
    waitForBytes(&process, printed.size());
    QCOMPARE(process.bytesAvailable(), qint64(printed.size()));
    {
        HangGuard guard(kGuard, "QImageReader::format()");
        QImageReader reader(&process);
        QVERIFY(reader.format() != "mki");
        QImageReader forced(&process, "mki");
        QVERIFY(!forced.canRead());
    }
    process.kill();
    process.waitForFinished();
}

void StallTest::formatTakesOnlyWhatIsHeld_data()
{
    QTest::addColumn<int>("held");
    QTest::newRow("nothing yet") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("five bytes of the signature") << 5;
}

// The rest of a MAKI picture is one wait away: a look that waited would
// find the whole signature and claim the device.
void StallTest::formatTakesOnlyWhatIsHeld()
{
    QFETCH(int, held);
    const QByteArray bytes = fileBytes(readFolderFile(QStringLiteral("coffee.mki")));
    {
        WaitFedDevice device(bytes.left(held), bytes.mid(held));
        QImageReader forced(&device, "mki");
        QVERIFY(!forced.canRead());
        QCOMPARE(device.bytesAvailable(), qint64(held));
    }
    {
        WaitFedDevice device(bytes.left(held), bytes.mid(held));
        QImageReader reader(&device);
        // Other handlers may take bytes off the device while they look.
        QVERIFY(reader.format() != "mki");
    }
}

void StallTest::readGivesUp_data()
{
    QTest::addColumn<int>("head");
    QTest::addColumn<bool>("trickle");
    QTest::newRow("stalls in the header") << 20 << false;
    QTest::newRow("stalls after the header") << 1000 << false;
    QTest::newRow("trickles a byte a tenth of a second") << 1000 << true;
}

void StallTest::readGivesUp()
{
    QFETCH(int, head);
    QFETCH(bool, trickle);
    const QByteArray bytes = fileBytes(readFolderFile(QStringLiteral("coffee.mki")));
    StalledSocket socket(bytes.left(head), bytes.mid(head), trickle);
    HangGuard guard(kGuard, "QImageReader::read()");
    QImageReader reader(socket.device(), "mki");
    QImage image;
    QVERIFY(!reader.read(&image));
    QVERIFY(image.isNull());
}

void StallTest::unusableTimeoutSettingsKeepTheDefault_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::newRow("zero") << QByteArray("0");
    QTest::newRow("negative") << QByteArray("-5");
    QTest::newRow("not a number") << QByteArray("soon");
}

// A setting that gives no time to wait leaves the default one: a picture
// that arrives in pieces with pauses between them is read whole.
void StallTest::unusableTimeoutSettingsKeepTheDefault()
{
    QFETCH(QByteArray, setting);
    const QByteArray before = qgetenv("MKI_QT_READ_TIMEOUT_MS");
    qputenv("MKI_QT_READ_TIMEOUT_MS", setting);
    const QString picture = readFolderFile(QStringLiteral("coffee.mki"));
    SequentialFeed feed(SequentialFeed::Socket, fileBytes(picture), 1000);
    QImage image;
    QString error;
    {
        HangGuard guard(kGuard, "QImageReader::read()");
        QImageReader reader(feed.device(), "mki");
        image = reader.read();
        error = reader.errorString();
    }
    qputenv("MKI_QT_READ_TIMEOUT_MS", before);
    QVERIFY2(!image.isNull(), qPrintable(error));
    compareWithTemplate(image, readFolderFile(QStringLiteral("coffee.png")));
}

QTEST_GUILESS_MAIN(StallTest)
#include "stalltest.moc"
