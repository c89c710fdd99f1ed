// Every picture of the read folder (the fixtures and the samples, each
// beside its template) read from a file, a buffer and sequential devices.
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QtTest>

#include <maki/maki.h>

#include "picture_check.h"
#include "sequential_feed.h"

namespace
{
// Bytes after the picture that a reader must leave alone.
const QByteArray kTrailer("TRAILER, not part of the picture");
} // namespace

class ReadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromFile_data();
    void fromFile();
    void fromBuffer_data() { fromFile_data(); }
    void fromBuffer();
    void fromSequentialDevice_data();
    void fromSequentialDevice();
    void headerArrivingInParts();
    void oneImagePerReader_data();
    void oneImagePerReader();

private:
    static QStringList pictures();
};

QStringList ReadTest::pictures()
{
    const QStringList names = QDir(readTestFolder()).entryList({QStringLiteral("*.mki")}, QDir::Files, QDir::Name);
    if (names.size() < 2) {
        qFatal("no pictures in MKI_READ_DIR '%s'", qPrintable(readTestFolder()));
    }
    return names;
}

void ReadTest::fromFile_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("png");
    const QDir folder(readTestFolder());
    for (const QString &name : pictures()) {
        QString png = name;
        png.replace(QLatin1String(".mki"), QLatin1String(".png"));
        QTest::newRow(qPrintable(name)) << folder.filePath(name) << folder.filePath(png);
    }
}

void ReadTest::fromFile()
{
    QFETCH(QString, picture);
    QFETCH(QString, png);
    QImageReader reader(picture);
    readAndCompare(&reader, png);
}

// A random-access device that holds more than the picture: the reader
// stops right after the picture's last byte.
void ReadTest::fromBuffer()
{
    QFETCH(QString, picture);
    QFETCH(QString, png);
    const QByteArray bytes = fileBytes(picture);
    QBuffer buffer;
    buffer.setData(bytes + kTrailer);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    readAndCompare(&reader, png);
    if (!QTest::currentTestFailed()) {
        QCOMPARE(buffer.pos(), qint64(bytes.size()));
    }
}

void ReadTest::fromSequentialDevice_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("png");
    QTest::addColumn<QString>("device");
    const QDir folder(readTestFolder());
    for (const QString &name : pictures()) {
        QString png = name;
        png.replace(QLatin1String(".mki"), QLatin1String(".png"));
        for (const QString &device : SequentialFeed::kindNames()) {
            QTest::newRow(qPrintable(name + QLatin1Char(' ') + device))
                << folder.filePath(name) << folder.filePath(png) << device;
        }
    }
}

// No name, no seeking: the format comes from the bytes, the picture arrives
// in pieces, and what follows it is still on the device afterwards.
void ReadTest::fromSequentialDevice()
{
    QFETCH(QString, picture);
    QFETCH(QString, png);
    QFETCH(QString, device);
    SequentialFeed feed(SequentialFeed::kindNamed(device), fileBytes(picture) + kTrailer);
    QVERIFY(feed.device()->isSequential());
    QImageReader reader(feed.device());
    readAndCompare(&reader, png);
    if (!QTest::currentTestFailed()) {
        QCOMPARE(feed.rest(), kTrailer);
    }
}

// Only the signature is there when the reader starts (enough to tell the
// format); read() waits for the rest of the header as for the picture.
void ReadTest::headerArrivingInParts()
{
    const QDir folder(readTestFolder());
    const QString name = pictures().first();
    QString png = name;
    png.replace(QLatin1String(".mki"), QLatin1String(".png"));
    SequentialFeed feed(SequentialFeed::Socket, fileBytes(folder.filePath(name)) + kTrailer,
                        MAKI_SIGNATURE_BYTES);
    QCOMPARE(feed.device()->bytesAvailable(), qint64(MAKI_SIGNATURE_BYTES));
    QImageReader reader(feed.device());
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    compareWithTemplate(image, folder.filePath(png));
    if (!QTest::currentTestFailed()) {
        QCOMPARE(feed.rest(), kTrailer);
    }
}

void ReadTest::oneImagePerReader_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("buffer") << QStringLiteral("buffer");
    for (const QString &device : SequentialFeed::kindNames()) {
        QTest::newRow(qPrintable(device)) << device;
    }
}

// Two pictures one after the other: the reader says one image, reads the
// first, refuses a second read, still describes the first, and leaves the
// second picture whole on the device.
void ReadTest::oneImagePerReader()
{
    QFETCH(QString, device);
    const QDir folder(readTestFolder());
    const QByteArray first = fileBytes(folder.filePath(QStringLiteral("coffee.mki")));
    const QByteArray second = fileBytes(folder.filePath(QStringLiteral("flat.mki")));
    QBuffer buffer;
    std::unique_ptr<SequentialFeed> feed;
    if (device == QLatin1String("buffer")) {
        buffer.setData(first + second);
        buffer.open(QIODevice::ReadOnly);
    } else {
        feed = std::make_unique<SequentialFeed>(SequentialFeed::kindNamed(device), first + second);
    }
    QImageReader reader(feed ? feed->device() : &buffer);
    QCOMPARE(reader.imageCount(), 1);
    readAndCompare(&reader, folder.filePath(QStringLiteral("coffee.png")));
    if (QTest::currentTestFailed()) {
        return;
    }
    QImage image;
    QVERIFY(!reader.read(&image));
    QVERIFY(image.isNull());
    QVERIFY(!reader.canRead());
    QCOMPARE(reader.imageCount(), 1);
    QCOMPARE(reader.text(QStringLiteral("Description")), QStringLiteral("コーヒー"));
    if (feed) {
        QCOMPARE(feed->rest(), second);
    } else {
        QCOMPARE(buffer.pos(), qint64(first.size()));
    }
}

QTEST_GUILESS_MAIN(ReadTest)
#include "readtest.moc"
