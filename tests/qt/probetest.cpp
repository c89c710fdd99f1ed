// What a Qt program learns before reading: that the plug-in is there and
// reads (only) MAKI, which bytes are MAKI whatever the file is called, and
// the picture's size, format and header text.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QImageWriter>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QtTest>

#include "picture_check.h"
#include "sequential_feed.h"

namespace
{
QString writeFile(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

// flat.mki with other header text bytes (picture bytes 8 to 31).
QByteArray withHeaderText(const QByteArray &text)
{
    QByteArray bytes = fileBytes(readFolderFile(QStringLiteral("flat.mki")));
    bytes.replace(8, 24, text.leftJustified(24, '\0', true));
    return bytes;
}
} // namespace

class ProbeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { verifyBuiltPluginAnswered(); }
    void listsTheFormat();
    void capabilities();
    void tellsMakiFromOtherBytes_data();
    void tellsMakiFromOtherBytes();
    void goesByContentOverName();
    void headerText_data();
    void headerText();
};

void ProbeTest::listsTheFormat()
{
    QVERIFY(QImageReader::supportedImageFormats().contains("mki"));
    QVERIFY(QImageReader::supportedMimeTypes().contains("image/x-maki"));
    QCOMPARE(QImageReader::imageFormatsForMimeType("image/x-maki"), QList<QByteArray>{"mki"});
    QVERIFY(QImageWriter::supportedImageFormats().contains("mki"));
    QVERIFY(QImageWriter::supportedMimeTypes().contains("image/x-maki"));
}

void ProbeTest::capabilities()
{
    const QString pluginPath = QString::fromLocal8Bit(qgetenv("QT_PLUGIN_PATH"))
        + QStringLiteral("/imageformats/libqmki.so");
    QPluginLoader loader(pluginPath);
    auto *plugin = qobject_cast<QImageIOPlugin *>(loader.instance());
    QVERIFY2(plugin != nullptr, qPrintable(loader.errorString()));
    QCOMPARE(plugin->capabilities(nullptr, "mki"),
             QImageIOPlugin::Capabilities(QImageIOPlugin::CanRead | QImageIOPlugin::CanWrite));
    QCOMPARE(plugin->capabilities(nullptr, "png"), QImageIOPlugin::Capabilities());

    QByteArray bytes = fileBytes(readFolderFile(QStringLiteral("coffee.mki")));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Found by its bytes, a picture is read; writing is asked for by name.
    QCOMPARE(plugin->capabilities(&buffer, QByteArray()), QImageIOPlugin::Capabilities(QImageIOPlugin::CanRead));
    // Asked for another format, MAKI bytes are still not this plug-in's.
    QCOMPARE(plugin->capabilities(&buffer, "png"), QImageIOPlugin::Capabilities());
    QCOMPARE(buffer.pos(), qint64(0));

    // A device open for reading only takes no picture.
    QImageWriter writer(&buffer, "mki");
    QVERIFY(!writer.canWrite());
}

void ProbeTest::tellsMakiFromOtherBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("maki");
    const QDir folder(readTestFolder());
    // Every template is a PNG of a MAKI picture: the same picture, another
    // format.
    for (const QString &name : folder.entryList({QStringLiteral("*.png"), QStringLiteral("*.mki")}, QDir::Files)) {
        QTest::newRow(qPrintable(name)) << fileBytes(folder.filePath(name)) << name.endsWith(QLatin1String(".mki"));
    }
    const QByteArray coffee = fileBytes(folder.filePath(QStringLiteral("coffee.mki")));
    QTest::newRow("the signature alone") << QByteArray("MAKI01") << true;
    QTest::newRow("five bytes of it") << QByteArray("MAKI0") << false;
    QTest::newRow("lower case") << QByteArray("maki01A ") + coffee.mid(8) << false;
    QTest::newRow("another version") << QByteArray("MAKI02A ") + coffee.mid(8) << false;
    QTest::newRow("a picture 100 bytes in") << QByteArray(100, 'x') + coffee << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void ProbeTest::tellsMakiFromOtherBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, maki);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (maki) {
        QCOMPARE(format, QByteArray("mki"));
    } else {
        QVERIFY2(format != "mki", format.constData());
    }
}

// Viewers often pass the name: a wrong extension must not decide.
void ProbeTest::goesByContentOverName()
{
    QTemporaryDir folder;
    const QString makiNamedPng = writeFile(folder, QStringLiteral("picture.png"),
                                           fileBytes(readFolderFile(QStringLiteral("coffee.mki"))));
    QImageReader maki(makiNamedPng);
    readAndCompare(&maki, readFolderFile(QStringLiteral("coffee.png")));

    const QString pngNamedMaki = writeFile(folder, QStringLiteral("picture.mki"),
                                           fileBytes(readFolderFile(QStringLiteral("coffee.png"))));
    QImageReader png(pngNamedMaki);
    QCOMPARE(png.format(), QByteArray("png"));
    QVERIFY(!png.read().isNull());
}

void ProbeTest::headerText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");        // the read image's text, as stored
    QTest::addColumn<QString>("description"); // the reader's, whitespace folded
    const auto row = [](const char *name, const QByteArray &bytes, const QString &text) {
        QTest::newRow(name) << bytes << text << text;
    };
    row("coffee.mki", fileBytes(readFolderFile(QStringLiteral("coffee.mki"))), QStringLiteral("コーヒー"));
    row("ASCII", withHeaderText("lake at sunset"), QStringLiteral("lake at sunset"));
    row("half-width kana and hiragana", withHeaderText("\xB1\xB2\x82\xA0"), QStringLiteral("ｱｲあ"));
    row("a Windows (CP932) character", withHeaderText("\x87\x40"), QStringLiteral("①"));
    row("no such character", withHeaderText("ab\xFF" "cd"), QStringLiteral("ab\uFFFDcd"));
    row("a lead byte last", withHeaderText("x\x81"), QStringLiteral("x\uFFFD"));
    // 23 bytes of text; byte 31, the 24th, is not text.
    row("every byte used", withHeaderText("ABCDEFGHIJKLMNOPQRSTUVWX"), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVW"));
    row("none", withHeaderText(QByteArray()), QString());
    row("one byte", withHeaderText("Z"), QStringLiteral("Z"));
    // Qt's text is "key: value" pairs apart by blank lines: a text that
    // holds some must stay one value.
    QTest::newRow("pairs of its own") << withHeaderText("x\n\nAuthor: PWNED\n\nA: b")
                                      << QStringLiteral("x\n\nAuthor: PWNED\n\nA: b")
                                      << QStringLiteral("x Author: PWNED A: b");
    QTest::newRow("tabs, returns, edge spaces") << withHeaderText(" a\tb\r\nc ") << QStringLiteral(" a\tb\r\nc ")
                                                << QStringLiteral("a b c");
    QTest::newRow("only whitespace") << withHeaderText("\n\n ") << QStringLiteral("\n\n ") << QString();
}

// Asked before the read, from a file and from a pipe; the read image
// carries the text as stored.
void ProbeTest::headerText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, description);
    QTemporaryDir folder;
    QImageReader fromFile(writeFile(folder, QStringLiteral("text.mki"), bytes));
    SequentialFeed pipe(SequentialFeed::Pipe, bytes);
    QImageReader fromPipe(pipe.device());
    const QStringList keys = description.isEmpty() ? QStringList() : QStringList{QStringLiteral("Description")};
    for (QImageReader *reader : {&fromFile, &fromPipe}) {
        QCOMPARE(reader->textKeys(), keys);
        QCOMPARE(reader->text(QStringLiteral("Description")), description);
        QCOMPARE(reader->size(), QSize(640, 400));
        const QImage image = reader->read();
        QVERIFY2(!image.isNull(), qPrintable(reader->errorString()));
        QCOMPARE(image.text(QStringLiteral("Description")), text);
    }
}

QTEST_GUILESS_MAIN(ProbeTest)
#include "probetest.moc"
