// The handler's write side: QImageWriter and QImage::save() with the format
// "mki". What can be written, and in what order the colours go, is
// libmaki's one rule (maki_indexes_from_pixels), so an image gives the same
// file here as the same pixels give every other door.
#include "mki_p.h"

#include <QImage>
#include <QIODevice>
#include <QPixelFormat>
#include <QStringList>

#include <vector>

namespace
{
const char kDescriptionKey[] = "Description";

// The header text: the writer's "Description" (QImageWriter::setText) when
// it gave one, else the image's own text of that key.
QString textToWrite(const QImage &image, const QString &writerDescription)
{
    const QString prefix = QLatin1String(kDescriptionKey) + QLatin1String(": ");
    const QStringList pairs = writerDescription.split(QLatin1String("\n\n"));
    for (const QString &pair : pairs) {
        if (pair.startsWith(prefix)) {
            return pair.mid(prefix.size());
        }
    }
    return image.text(QLatin1String(kDescriptionKey));
}

// More than 8 bits a channel (or floating point): taking it to the 8-bit
// palette would change its colours.
bool deeperThanEightBits(const QImage &image)
{
    const QPixelFormat format = image.pixelFormat();
    return format.typeInterpretation() == QPixelFormat::FloatingPoint || format.redSize() > 8
        || format.greenSize() > 8 || format.blueSize() > 8 || format.alphaSize() > 8;
}

// What libmaki was told about a refused image, in words.
QString pixelRefusal(maki_status status, const QImage &image, uint32_t x, uint32_t y)
{
    switch (status) {
    case MAKI_BAD_SIZE:
        return QStringLiteral("the picture is %1 x %2; MAKI v1 pictures are 640 x 400")
            .arg(image.width())
            .arg(image.height());
    case MAKI_TOO_MANY_COLORS:
        return QStringLiteral("the picture has more than 16 colours (the 17th first appears at x %1, y %2)")
            .arg(x)
            .arg(y);
    case MAKI_NOT_OPAQUE:
        return QStringLiteral("the picture is not opaque (the pixel at x %1, y %2 has alpha %3) and "
                              "MAKI v1 has no transparency")
            .arg(x)
            .arg(y)
            .arg(qAlpha(image.pixel(int(x), int(y))));
    case MAKI_BAD_INDEX:
        return QStringLiteral("the pixel at x %1, y %2 has a colour index past the colour table").arg(x).arg(y);
    default:
        return QString::fromUtf8(maki_status_message(status));
    }
}

// The file for the image, or an empty array and the reason.
QByteArray encodeImage(const QImage &given, const QString &text, QString *reason)
{
    if (given.isNull()) {
        *reason = QStringLiteral("the image is empty");
        return QByteArray();
    }
    // An indexed image keeps its colour table unless an entry of it is
    // transparent; then, as every other kind, it goes as 8-bit RGBA, which
    // holds its pixels exactly.
    QImage image = given;
    if (image.format() == QImage::Format_Indexed8 && image.colorCount() == 0) {
        *reason = QStringLiteral("the indexed image has no colour table");
        return QByteArray();
    }
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
        image = image.convertToFormat(QImage::Format_Indexed8);
    }
    const bool indexed = image.format() == QImage::Format_Indexed8 && image.colorCount() > 0
        && !image.hasAlphaChannel();
    if (!indexed) {
        if (image.format() != QImage::Format_Indexed8 && deeperThanEightBits(image)) {
            *reason = QStringLiteral("the image has more than 8 bits a channel (QImage format %1); "
                                     "MAKI v1 colours have 8")
                          .arg(int(image.format()));
            return QByteArray();
        }
        image = image.convertToFormat(QImage::Format_RGBA8888);
    }

    std::vector<uint8_t> palette;
    for (const QRgb color : image.colorTable()) {
        palette.insert(palette.end(), {uint8_t(qRed(color)), uint8_t(qGreen(color)), uint8_t(qBlue(color))});
    }
    maki_pixels pixels = {};
    pixels.struct_size = sizeof pixels;
    pixels.format = indexed ? MAKI_FORMAT_INDEX8 : MAKI_FORMAT_RGBA8;
    pixels.width = uint32_t(image.width());
    pixels.height = uint32_t(image.height());
    pixels.stride = size_t(image.bytesPerLine());
    pixels.data = image.constBits();
    pixels.data_size = size_t(image.sizeInBytes());
    if (indexed) {
        pixels.palette = reinterpret_cast<const uint8_t(*)[3]>(palette.data());
        pixels.palette_colors = size_t(image.colorCount());
    }

    std::vector<uint8_t> indexes(size_t(MAKI_WIDTH) * MAKI_HEIGHT);
    maki_picture picture = {};
    picture.struct_size = sizeof picture;
    uint32_t x = 0;
    uint32_t y = 0;
    maki_status status = maki_indexes_from_pixels(&pixels, indexes.data(), indexes.size(), picture.palette, &x, &y);
    if (status != MAKI_OK) {
        *reason = pixelRefusal(status, image, x, y);
        return QByteArray();
    }

    uint8_t headerText[MAKI_TEXT_BYTES];
    size_t headerTextLength = 0;
    const QByteArray utf8 = text.toUtf8();
    status = maki_text_from_utf8(utf8.constData(), size_t(utf8.size()), headerText, &headerTextLength, 0);
    if (status != MAKI_OK) {
        *reason = QStringLiteral("the Description \"%1\": %2").arg(text, QString::fromUtf8(maki_status_message(status)));
        return QByteArray();
    }
    picture.indexes = indexes.data();
    picture.variant = 'A';
    picture.text = reinterpret_cast<const char *>(headerText);
    picture.text_length = headerTextLength;

    size_t size = 0;
    status = maki_encoded_size(&picture, &size);
    QByteArray file(status == MAKI_OK ? int(size) : 0, Qt::Uninitialized);
    size_t written = 0;
    if (status == MAKI_OK) {
        status = maki_encode(&picture, reinterpret_cast<uint8_t *>(file.data()), size_t(file.size()), &written);
    }
    if (status != MAKI_OK) {
        *reason = QString::fromUtf8(maki_status_message(status));
        return QByteArray();
    }
    file.truncate(int(written));
    return file;
}
} // namespace

bool MkiHandler::write(const QImage &image)
{
    QIODevice *out = device();
    if (out == nullptr) {
        return false;
    }
    QString reason;
    const QByteArray file = encodeImage(image, textToWrite(image, m_writeDescription), &reason);
    if (file.isEmpty()) {
        qWarning("QImageIOHandler: cannot write a MAKI picture: %s", qUtf8Printable(reason));
        return false;
    }
    if (out->write(file) != file.size()) {
        qWarning("QImageIOHandler: cannot write a MAKI picture: %s", qUtf8Printable(out->errorString()));
        return false;
    }
    return true;
}
