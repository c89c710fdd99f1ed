/*
 * Holds the steps the read tests share: loading files from the picture folder, comparing a read
 * image with its golden PNG, and finding out which plug-in binary was mapped into the process. The
 * folder and the plug-in path come from environment variables. A failing QtTest macro returns only
 * from the function it stands in, so a caller carries on and has to ask QTest::currentTestFailed()
 * before relying on the outcome.
 */
#include "picture_check.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSize>
#include <QtTest>

QString readTestFolder()
{
    return QString::fromLocal8Bit(qgetenv("MKI_READ_DIR"));
}

QString readFolderFile(const QString &name)
{
    return QDir(readTestFolder()).filePath(name);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("%s is missing", qPrintable(path));
    }
    return file.readAll();
}

void readAndCompare(QImageReader *reader, const QString &templatePath)
{
    QVERIFY2(reader->canRead(), qPrintable(reader->errorString()));
    QCOMPARE(reader->format(), QByteArray("mki"));
    QCOMPARE(reader->size(), QSize(640, 400));
    QCOMPARE(reader->imageFormat(), QImage::Format_Indexed8);

    const QImage image = reader->read();
    QVERIFY2(!image.isNull(), qPrintable(reader->errorString()));
    compareWithTemplate(image, templatePath);
}

void compareWithTemplate(const QImage &image, const QString &templatePath)
{
    const QImage golden(templatePath);
    QVERIFY2(!golden.isNull(), qPrintable(templatePath));
    // Both images are compared as RGB32, so pixels are judged by colour and not by palette index.
    const QImage expected = golden.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.format(), QImage::Format_Indexed8);
    QCOMPARE(image.colorCount(), 16);
    // The golden PNG holds the picture's own 16 colours, in order.
    QCOMPARE(image.colorTable(), golden.colorTable());
    // The loop below takes its bounds from the read image and uses them on the golden one too, so
    // the sizes must agree first.
    QCOMPARE(image.size(), expected.size());

    const QImage have = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < have.height(); ++y) {
        for (int x = 0; x < have.width(); ++x) {
            if (have.pixel(x, y) != expected.pixel(x, y)) {
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): have %3, want %4")
                                     .arg(x).arg(y)
                                     .arg(QColor(have.pixel(x, y)).name(), QColor(expected.pixel(x, y)).name())));
            }
        }
    }
}

void verifyBuiltPluginAnswered()
{
    // The canonical path is empty for a file that does not exist, and has symbolic links resolved
    // so that it can equal the mapped paths below.
    const QString built = QFileInfo(QString::fromLocal8Bit(qgetenv("MKI_QT_BUILT_PLUGIN"))).canonicalFilePath();
    QVERIFY2(!built.isEmpty(), "MKI_QT_BUILT_PLUGIN names no file");
    // Every mapping of a file named as the plug-in, whatever folder it is in.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly | QIODevice::Text));
    QSet<QString> loaded;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // The path is the last field of a line and starts at its first slash; anonymous memory and
        // entries such as [heap] have none.
        const int slash = line.indexOf('/');
        if (slash < 0) {
            continue;
        }
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        if (QFileInfo(path).fileName() == QFileInfo(built).fileName()) {
            // A path that does not resolve has an empty canonical form, so its raw text is kept.
            // The set folds the several mappings of one library into one entry.
            loaded.insert(QFileInfo(path).canonicalFilePath().isEmpty() ? path : QFileInfo(path).canonicalFilePath());
        }
    }
    // With the built plug-in taken out, whatever remains is another copy.
    const bool builtLoaded = loaded.remove(built);
    if (builtLoaded) {
        qInfo("exercised: Qt plug-in %s", qPrintable(built));
    }
    QVERIFY2(loaded.isEmpty(),
             qPrintable(QStringLiteral("another copy of the plug-in answered from %1").arg(loaded.values().join(QLatin1String(", ")))));
    QVERIFY2(builtLoaded, qPrintable(QStringLiteral("the built plug-in %1 was never loaded").arg(built)));
}
