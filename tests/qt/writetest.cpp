// Writing through Qt's own QImageWriter and QImage::save(): the golden PNG's
// pixels in every kind of image a Qt program holds give the committed
// golden file byte for byte, read back as the picture, and every image MAKI
// cannot hold is refused with a warning that names the reason, writing
// nothing.
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "picture_check.h"

namespace
{
// The header text of the golden file, which goldenFiles() expects back from every row. In
// Shift_JIS it takes 14 bytes, six for the three kanji and eight for the space and the word,
// within the 23 allowed.
const QString kText = QStringLiteral("十六色 sixteen");

QString encodeFixture(const char *name)
{
    return QStringLiteral(MKI_ENCODE_FIXTURES "/") + QLatin1String(name);
}

// The golden PNG as Qt reads it: Indexed8 with its 16 colours.
QImage sixteen()
{
    QImage image(encodeFixture("sixteen.png"));
    // The rows below count on this palette: index 16 has to be the first one past its end. A PNG
    // read in any other form therefore ends the whole run here.
    if (image.format() != QImage::Format_Indexed8 || image.colorCount() != 16) {
        qFatal("sixteen.png did not read as a 16-colour indexed image");
    }
    return image;
}

// The image comes by value and detaches on its first change, so the caller's copy stays as it was.
// withTable() and withPixel() rely on the same.
QImage withText(QImage image, const QString &text)
{
    image.setText(QStringLiteral("Description"), text);
    return image;
}

// Only the table changes. The pixels keep their indices, so added entries leave the picture alone,
// while a changed entry affects every pixel that uses it.
QImage withTable(QImage image, QVector<QRgb> table)
{
    image.setColorTable(table);
    return image;
}

QImage withPixel(QImage image, int x, int y, uint value)
{
    // setPixel() refuses an index that the colour table lacks, so indexed pixels are written
    // straight into the row. This lets refusals_data() put index 20 into a table of 16 entries.
    if (image.format() == QImage::Format_Indexed8) {
        image.scanLine(y)[x] = uchar(value);
    } else {
        image.setPixel(x, y, value);
    }
    return image;
}

// What the writer gives for the image, with the writer's own text if any.
QByteArray written(const QImage &image, const QString &writerText, bool *ok)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "mki");
    // A null string means no setText() call at all, which leaves the image's own text as the only
    // one.
    if (!writerText.isNull()) {
        writer.setText(QStringLiteral("Description"), writerText);
    }
    *ok = writer.write(image);
    // Returned after a failed write too, so that refusals() can check that no bytes came out.
    return buffer.data();
}
} // namespace

class WriteTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { verifyBuiltPluginAnswered(); }
    void mkiIsAWritableFormat();
    void goldenFiles_data();
    void goldenFiles();
    void saveByFileSuffix();
    void refusals_data();
    void refusals();
};

// That the format is listed is probetest's.
void WriteTest::mkiIsAWritableFormat()
{
    QBuffer buffer;
    QVERIFY(QImageWriter(&buffer, "mki").canWrite());
}

void WriteTest::goldenFiles_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("writerText");
    const QImage indexed = withText(sixteen(), kText);
    QVector<QRgb> long_table = indexed.colorTable();
    // Entries 16 to 255 are greys that no pixel refers to, as the indices stay within 0 to 15.
    for (int i = 16; i < 256; ++i) {
        long_table.append(qRgb(i, i, i));
    }
    QVector<QRgb> unused_transparent = indexed.colorTable();
    // This becomes index 16, which no pixel uses: opacity has to be judged by the pixels, not by
    // the table.
    unused_transparent.append(qRgba(9, 9, 9, 0));

    QTest::newRow("Indexed8") << indexed << QString();
    // Converting drops the colour table but keeps the image's text, so the palette must be
    // gathered from the pixels and still match the golden bytes.
    QTest::newRow("RGB32") << indexed.convertToFormat(QImage::Format_RGB32) << QString();
    QTest::newRow("ARGB32") << indexed.convertToFormat(QImage::Format_ARGB32) << QString();
    QTest::newRow("ARGB32_Premultiplied") << indexed.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                          << QString();
    QTest::newRow("RGB888") << indexed.convertToFormat(QImage::Format_RGB888) << QString();
    // A table of more than 16 entries: the colours the pixels use, as they appear.
    QTest::newRow("Indexed8, 256 entries") << withTable(indexed, long_table) << QString();
    QTest::newRow("Indexed8, an unused entry transparent") << withTable(indexed, unused_transparent) << QString();
    // Both texts are set here, and the golden bytes come out only if the writer's wins.
    QTest::newRow("QImageWriter::setText over the image's") << withText(indexed, QStringLiteral("other"))
                                                            << kText;
}

void WriteTest::goldenFiles()
{
    QFETCH(QImage, image);
    QFETCH(QString, writerText);
    bool ok = false;
    const QByteArray file = written(image, writerText, &ok);
    QVERIFY(ok);
    QCOMPARE(file, fileBytes(encodeFixture("sixteen_a.mki")));

    QBuffer buffer;
    // QBuffer ignores setData() once it is open, so the order of these two calls matters.
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "mki");
    const QImage back = reader.read();
    QVERIFY2(!back.isNull(), qPrintable(reader.errorString()));
    // Comparing in RGB32 leaves out differences of format and palette order. QImage's comparison
    // does not look at the text, hence the separate check after it.
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), sixteen().convertToFormat(QImage::Format_RGB32));
    QCOMPARE(back.text(QStringLiteral("Description")), kText);
}

void WriteTest::saveByFileSuffix()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("saved.mki"));
    // No format is passed, so Qt has to choose the handler from the suffix of the path.
    QVERIFY(withText(sixteen(), kText).save(path));
    QCOMPARE(fileBytes(path), fileBytes(encodeFixture("sixteen_a.mki")));
}

void WriteTest::refusals_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("writerText");
    QTest::addColumn<QString>("reason");
    const QImage indexed = sixteen();
    const QImage rgb = indexed.convertToFormat(QImage::Format_RGB32);
    QVector<QRgb> seventeen = indexed.colorTable();
    // Gets index 16, the value the indexed 17-colour row writes at x 5, y 300; the RGB32 row
    // writes the colour itself at the same place.
    seventeen.append(qRgb(1, 2, 3));
    QVector<QRgb> third_transparent = indexed.colorTable();
    third_transparent[3] = qRgba(34, 68, 204, 0);

    QTest::newRow("320 x 200") << indexed.copy(0, 0, 320, 200) << QString()
                               << "the picture is 320 x 200; MAKI v1 pictures are 640 x 400";
    // copy() pads the row below the picture, so only the height is wrong. The reason is a regular
    // expression matched without an end anchor, so what follows the semicolon is left open.
    QTest::newRow("640 x 401") << rgb.copy(0, 0, 640, 401) << QString() << "the picture is 640 x 401;";
    QTest::newRow("17 colours, RGB32") << withPixel(rgb, 5, 300, qRgb(1, 2, 3)) << QString()
                                       << "more than 16 colours \\(the 17th first appears at x 5, y 300\\)";
    QTest::newRow("17 colours, Indexed8") << withPixel(withTable(indexed, seventeen), 5, 300, 16) << QString()
                                          << "more than 16 colours \\(the 17th first appears at x 5, y 300\\)";
    // RGB32 would force the pixel opaque, so the image is converted to ARGB32 before the alpha of
    // 128 is set.
    QTest::newRow("alpha 128, ARGB32") << withPixel(rgb.convertToFormat(QImage::Format_ARGB32), 7, 9,
                                                    qRgba(0, 0, 0, 128))
                                       << QString() << "not opaque \\(the pixel at x 7, y 9 has alpha 128\\)";
    // Colour 3 first appears at x 120 of the top row.
    QTest::newRow("a transparent entry in use") << withTable(indexed, third_transparent) << QString()
                                                << "not opaque \\(the pixel at x 120, y 0 has alpha 0\\)";
    QTest::newRow("an index past the table") << withPixel(indexed, 8, 2, 20) << QString()
                                             << "the pixel at x 8, y 2 has a colour index past the colour table";
    // The image still shows the same few colours, so it is the format that must be refused, not
    // the values.
    QTest::newRow("16 bits a channel") << rgb.convertToFormat(QImage::Format_RGBA64) << QString()
                                       << "more than 8 bits a channel";
    // A single 16-bit channel: grey levels an 8-bit palette would merge.
    QTest::newRow("16-bit grey") << rgb.convertToFormat(QImage::Format_Grayscale16) << QString()
                                 << "more than 8 bits a channel";
    // Twelve kana of two bytes each in Shift_JIS make 24, one over the limit.
    QTest::newRow("24 bytes of text") << withText(indexed, QStringLiteral("あいうえおかきくけこさし")) << QString()
                                      << "the header text is longer than 23 bytes";
    // U+301C is the wave dash. Windows' Shift_JIS table reads its byte pair as U+FF5E, so the text
    // would not survive a round trip.
    QTest::newRow("a character read back as another")
        << indexed << QStringLiteral("wave \u301c") << "a character Shift_JIS cannot keep";
}

void WriteTest::refusals()
{
    QFETCH(QImage, image);
    QFETCH(QString, writerText);
    QFETCH(QString, reason);
    // Has to be set before the write. It also makes the warning compulsory, because Qt Test fails
    // a test whose expected message never arrives.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^QImageIOHandler: cannot write a MAKI picture: .*") + reason));
    // Starts as true, so that only a write reporting failure can pass the check below.
    bool ok = true;
    const QByteArray file = written(image, writerText, &ok);
    QVERIFY(!ok);
    QCOMPARE(file.size(), 0);
}

QTEST_GUILESS_MAIN(WriteTest)
#include "writetest.moc"
