// Damaged and truncated pictures: every read fails, from a file, with the
// format forced and from a pipe, and leaves the caller's image as it was.
// Random damage either reads whole or fails, as the codec library judges.
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <maki/maki.h>

#include "picture_check.h"
#include "sequential_feed.h"

namespace
{
size_t neededBytes(const QByteArray &bytes, int size)
{
    return maki_needed_bytes(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(size));
}

// The image a failed read must leave untouched.
QImage sentinel()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

void expectFailedRead(QImageReader *reader)
{
    QImage image = sentinel();
    QVERIFY(!reader->read(&image));
    QCOMPARE(image, sentinel());
}
} // namespace

class DamagedTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { verifyBuiltPluginAnswered(); }
    void failsToRead_data();
    void failsToRead();
    void otherBytesStayOnTheDevice();
    void randomDamage_data();
    void randomDamage();
};

void DamagedTest::failsToRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray gradient = fileBytes(readFolderFile(QStringLiteral("gradient_a.mki")));
    const QByteArray allFlags = fileBytes(readFolderFile(QStringLiteral("allflags.mki")));
    const int flagBEnd = int(neededBytes(gradient, MAKI_MIN_PICTURE_BYTES));
    QVERIFY(flagBEnd > MAKI_MIN_PICTURE_BYTES && flagBEnd < gradient.size());

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("signature only") << gradient.left(MAKI_SIGNATURE_BYTES);
    QTest::newRow("header cut") << gradient.left(MAKI_INFO_BYTES - 1);
    QTest::newRow("header only") << gradient.left(MAKI_INFO_BYTES);
    QTest::newRow("flag_a cut") << gradient.left(MAKI_MIN_PICTURE_BYTES - 1);
    QTest::newRow("flag_b cut") << gradient.left(flagBEnd - 1);
    QTest::newRow("pixel stream cut") << gradient.left(flagBEnd + 1);
    QTest::newRow("last byte missing") << gradient.left(gradient.size() - 1);
    QTest::newRow("every flag set, last byte missing") << allFlags.left(allFlags.size() - 1);

    // flat.mki is only header, palette and flag_a; set flags ask for more.
    QByteArray flagsClaimMore = fileBytes(readFolderFile(QStringLiteral("flat.mki")));
    flagsClaimMore[200] = char(0x01);
    QTest::newRow("flag set, no pattern") << flagsClaimMore;

    QByteArray lowerCase = gradient;
    lowerCase.replace(0, 6, "maki01");
    QTest::newRow("signature in lower case") << lowerCase;
    QByteArray otherVersion = gradient;
    otherVersion[5] = '2';
    QTest::newRow("another version") << otherVersion;
}

void DamagedTest::failsToRead()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("damaged.mki"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();

    {
        QImageReader byName(path);
        expectFailedRead(&byName);
    }
    {
        QImageReader forced(path, "mki");
        expectFailedRead(&forced);
    }
    {
        SequentialFeed pipe(SequentialFeed::Pipe, bytes);
        QImageReader fromPipe(pipe.device(), "mki");
        expectFailedRead(&fromPipe);
    }
}

// With the format forced, bytes that are no MAKI picture are refused from
// a peek: the reader counts no image, and a sequential device still has
// them all for another reader.
void DamagedTest::otherBytesStayOnTheDevice()
{
    QByteArray lowerCase = fileBytes(readFolderFile(QStringLiteral("gradient_a.mki")));
    lowerCase.replace(0, 6, "maki01");
    for (const QByteArray &bytes : {fileBytes(readFolderFile(QStringLiteral("coffee.png"))), lowerCase}) {
        SequentialFeed pipe(SequentialFeed::Pipe, bytes);
        QImageReader reader(pipe.device(), "mki");
        QCOMPARE(reader.imageCount(), 0);
        expectFailedRead(&reader);
        QCOMPARE(pipe.rest(), bytes);
    }
}

void DamagedTest::randomDamage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray gradient = fileBytes(readFolderFile(QStringLiteral("gradient_a.mki")));
    const int flagsEnd = int(neededBytes(gradient, MAKI_MIN_PICTURE_BYTES));
    QRandomGenerator random(13);
    for (int i = 0; i < 120; ++i) {
        QByteArray bytes = gradient;
        // Flipped bits in the flags move every later region; a cut ends
        // the picture anywhere.
        for (int flips = random.bounded(1, 4); flips > 0; --flips) {
            const int at = random.bounded(96, flagsEnd);
            bytes[at] = char(bytes.at(at) ^ (1 << random.bounded(8)));
        }
        if (i % 2 == 1) {
            bytes.truncate(random.bounded(bytes.size()));
        }
        QTest::newRow(qPrintable(QStringLiteral("damage %1").arg(i))) << bytes;
    }
}

void DamagedTest::randomDamage()
{
    QFETCH(QByteArray, bytes);
    maki_info info = {};
    info.struct_size = sizeof info;
    const bool whole = maki_get_info(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                     size_t(bytes.size()), &info)
            == MAKI_OK
        && info.complete;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "mki");
    QImage image = sentinel();
    QCOMPARE(reader.read(&image), whole);
    if (whole) {
        QCOMPARE(image.size(), QSize(640, 400));
        QCOMPARE(image.format(), QImage::Format_Indexed8);
        QCOMPARE(buffer.pos(), qint64(info.picture_bytes));
    } else {
        QCOMPARE(image, sentinel());
    }
}

QTEST_GUILESS_MAIN(DamagedTest)
#include "damagedtest.moc"
