// Every picture of the read folder (the fixtures and the samples, each
// beside its template) read from a file, a buffer and sequential devices.
#include <algorithm>
#include <cstdlib>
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

// Each output pixel the mean of the `factor` x `factor` block it covers:
// what a scaling filter must come close to at a whole factor.
QImage blockMeans(const QImage &image, int factor)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QImage means(rgb.width() / factor, rgb.height() / factor, QImage::Format_RGB32);
    for (int y = 0; y < means.height(); ++y) {
        for (int x = 0; x < means.width(); ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < factor; ++dy) {
                for (int dx = 0; dx < factor; ++dx) {
                    const QRgb pixel = rgb.pixel(x * factor + dx, y * factor + dy);
                    sum[0] += qRed(pixel);
                    sum[1] += qGreen(pixel);
                    sum[2] += qBlue(pixel);
                }
            }
            const int n = factor * factor;
            means.setPixel(x, y, qRgb((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n));
        }
    }
    return means;
}

// The largest difference of one colour channel between two RGB images.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}
} // namespace

class ReadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { verifyBuiltPluginAnswered(); }
    void fromFile_data();
    void fromFile();
    void fromBuffer_data() { fromFile_data(); }
    void fromBuffer();
    void fromSequentialDevice_data();
    void fromSequentialDevice();
    void headerArrivingInParts();
    void oneImagePerReader_data();
    void oneImagePerReader();
    void clippedAndScaled_data();
    void clippedAndScaled();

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

void ReadTest::clippedAndScaled_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QRect>("clip");
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<int>("factor"); // 0: not scaled
    // Thumbnail sizes (QML's sourceSize, KIO) of dithered samples, a part of
    // a picture, a part scaled, a part reaching past the edge, and a scaled
    // size that is the picture's own.
    QTest::newRow("coffee scaled") << "coffee" << QRect() << QSize(160, 100) << 4;
    QTest::newRow("pattern_b scaled") << "pattern_b" << QRect() << QSize(320, 200) << 2;
    QTest::newRow("clipped") << "coffee" << QRect(64, 40, 320, 200) << QSize() << 0;
    QTest::newRow("clipped and scaled") << "gradient_a" << QRect(0, 200, 320, 200) << QSize(80, 50) << 4;
    QTest::newRow("clipped at the edge") << "coffee" << QRect(600, 380, 100, 100) << QSize() << 0;
    QTest::newRow("own size") << "coffee" << QRect() << QSize(640, 400) << 0;
}

// What QImageReader hands over with a clip and a scaled size set, against
// the golden template clipped the same way and averaged in blocks: a
// part keeps its 16 colours exactly; a scaled picture is within a few
// steps of the block means (nearest neighbour is off by whole colours).
void ReadTest::clippedAndScaled()
{
    QFETCH(QString, picture);
    QFETCH(QRect, clip);
    QFETCH(QSize, scaled);
    QFETCH(int, factor);
    QImageReader reader(readFolderFile(picture + QLatin1String(".mki")));
    reader.setClipRect(clip);
    reader.setScaledSize(scaled);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    const QImage golden(readFolderFile(picture + QLatin1String(".png")));
    QVERIFY(!golden.isNull());
    const QImage part = clip.isValid() ? golden.copy(clip.intersected(golden.rect())) : golden;
    if (factor == 0) {
        QCOMPARE(image.format(), QImage::Format_Indexed8);
        QCOMPARE(image.size(), part.size());
        QCOMPARE(image.convertToFormat(QImage::Format_RGB32), part.convertToFormat(QImage::Format_RGB32));
        return;
    }
    QCOMPARE(image.size(), scaled);
    const int difference = largestDifference(image, blockMeans(part, factor));
    QVERIFY2(difference <= 6, qPrintable(QStringLiteral("differs by %1").arg(difference)));
    QCOMPARE(reader.imageFormat(), QImage::Format_RGB32);
    QVERIFY(!image.hasAlphaChannel());
    QCOMPARE(image.text(QStringLiteral("Description")),
             QImageReader(readFolderFile(picture + QLatin1String(".mki"))).read().text(QStringLiteral("Description")));
}

QTEST_GUILESS_MAIN(ReadTest)
#include "readtest.moc"
