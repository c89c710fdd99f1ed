#include "mki_p.h"

#include <QColor>
#include <QImage>
#include <QIODevice>
#include <QSize>
#include <QVariant>
#include <QVector>

#include "device_bytes.h"

namespace
{
const char kFormatName[] = "mki";
const char kDescriptionKey[] = "Description";

QVector<QRgb> colorTable(const maki_info &info)
{
    QVector<QRgb> colors;
    for (const auto &rgb : info.palette) {
        colors.append(qRgb(rgb[0], rgb[1], rgb[2]));
    }
    return colors;
}

// The header text in the library's one reading of its Shift_JIS, so Qt 5
// and Qt 6 (with or without ICU) show the same characters as every other
// door; bytes with no character are U+FFFD.
QString headerText(const maki_info &info)
{
    char utf8[MAKI_TEXT_UTF8_BYTES];
    maki_text_to_utf8(info.text, info.text_length, utf8, sizeof utf8);
    return QString::fromUtf8(utf8);
}
} // namespace

MkiHandler::MkiHandler()
    : m_info()
{
}

bool MkiHandler::canRead() const
{
    if (!m_readTried && canRead(device())) {
        setFormat(kFormatName);
        return true;
    }
    return false;
}

// Qt asks every handler to look at a device while it finds its format: a
// look that waited would stall every program on a slow device.
bool MkiHandler::canRead(QIODevice *device)
{
    if (device == nullptr) {
        return false;
    }
    const QByteArray start = peekBytes(device, MAKI_SIGNATURE_BYTES, QDeadlineTimer(0));
    return maki_probe(reinterpret_cast<const uint8_t *>(start.constData()), size_t(start.size()));
}

int MkiHandler::imageCount() const
{
    return readHeader(QDeadlineTimer(0)) ? 1 : 0;
}

// The header answers every option; it is peeked, not read, so that read()
// finds the picture whole on a sequential device.
bool MkiHandler::readHeader(const QDeadlineTimer &deadline) const
{
    if (!m_headerRead && !m_readTried && device() != nullptr) {
        const QByteArray header = peekBytes(device(), MAKI_INFO_BYTES, deadline);
        m_info.struct_size = sizeof m_info;
        m_headerRead = maki_get_info(reinterpret_cast<const uint8_t *>(header.constData()),
                                     size_t(header.size()), &m_info)
            == MAKI_OK;
    }
    return m_headerRead;
}

// Reads the picture and nothing after it: the header holds no length, so
// the flags read so far tell how much more to ask for.
bool MkiHandler::readPicture(const QDeadlineTimer &deadline)
{
    if (device() == nullptr) {
        return false;
    }
    m_picture.clear();
    for (;;) {
        const size_t needed = maki_needed_bytes(reinterpret_cast<const uint8_t *>(m_picture.constData()),
                                                size_t(m_picture.size()));
        if (needed <= size_t(m_picture.size())) {
            return true;
        }
        if (needed > MAKI_MAX_PICTURE_BYTES) {
            return false; // the library promises never to ask for more
        }
        if (!readBytes(device(), qint64(needed) - m_picture.size(), &m_picture, deadline)) {
            return false;
        }
    }
}

bool MkiHandler::read(QImage *image)
{
    // The device has moved on (or holds half a picture) after the first
    // read, whatever it gave: there is no second image.
    if (m_readTried) {
        return false;
    }
    const QDeadlineTimer deadline = readDeadline();
    // Other bytes are refused from a peek, without taking them off the device.
    const bool whole = readHeader(deadline) && readPicture(deadline);
    m_readTried = true;
    if (!whole) {
        return false;
    }
    const auto *data = reinterpret_cast<const uint8_t *>(m_picture.constData());
    const size_t size = size_t(m_picture.size());
    maki_info info = {};
    info.struct_size = sizeof info;
    if (maki_get_info(data, size, &info) != MAKI_OK || !info.complete) {
        return false;
    }

    QImage picture(MAKI_WIDTH, MAKI_HEIGHT, QImage::Format_Indexed8);
    if (picture.isNull()) {
        return false; // out of memory
    }
    maki_decode_options options = {};
    options.struct_size = sizeof options;
    options.format = MAKI_FORMAT_INDEX8;
    options.stride = size_t(picture.bytesPerLine());
    const size_t outSize = size_t(picture.bytesPerLine()) * MAKI_HEIGHT;
    const maki_status status = maki_decode(data, size, picture.bits(), outSize, &options);
    m_picture.clear();
    if (status != MAKI_OK) {
        return false;
    }
    picture.setColorTable(colorTable(info));
    if (m_clipRect.isValid()) {
        const QRect part = m_clipRect.intersected(picture.rect());
        if (part.isEmpty()) {
            return false;
        }
        picture = picture.copy(part);
    }
    // Qt's smooth scaling averages the area each pixel covers when it
    // scales down, so a dithered area keeps its mixed colour (a pixel
    // picked by nearest neighbour would be one of the two dither colours).
    if (scales()) {
        picture = picture.convertToFormat(QImage::Format_RGB32)
                      .scaled(m_scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (picture.isNull()) {
            return false; // out of memory
        }
    }
    const QString text = headerText(info);
    if (!text.isEmpty()) {
        picture.setText(QLatin1String(kDescriptionKey), text);
    }
    *image = picture;
    return true;
}

QSize MkiHandler::outputSize() const
{
    const QRect whole(0, 0, MAKI_WIDTH, MAKI_HEIGHT);
    return m_clipRect.isValid() ? m_clipRect.intersected(whole).size() : whole.size();
}

bool MkiHandler::scales() const
{
    return m_scaledSize.isValid() && !m_scaledSize.isEmpty() && m_scaledSize != outputSize();
}

void MkiHandler::setOption(ImageOption option, const QVariant &value)
{
    if (option == ClipRect) {
        m_clipRect = value.toRect();
    } else if (option == ScaledSize) {
        m_scaledSize = value.toSize();
    } else if (option == Description) {
        m_writeDescription = value.toString(); // for write()
    }
}

bool MkiHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ImageFormat || option == Description || option == ClipRect
        || option == ScaledSize;
}

QVariant MkiHandler::option(ImageOption option) const
{
    if (!supportsOption(option) || !readHeader(QDeadlineTimer(0))) {
        return QVariant();
    }
    switch (option) {
    case Size:
        // Every picture decodes to 640 x 400, double-width ones too.
        return QSize(MAKI_WIDTH, MAKI_HEIGHT);
    case ImageFormat:
        return scales() ? QImage::Format_RGB32 : QImage::Format_Indexed8;
    case ClipRect:
        return m_clipRect;
    case ScaledSize:
        return m_scaledSize;
    case Description: {
        // Qt's form of image text: "key: value", pairs apart by "\n\n".
        // Whitespace folds to single spaces, as in Qt's own handlers, so
        // that the text cannot start pairs of its own.
        const QString text = headerText(m_info).simplified();
        return text.isEmpty() ? QString() : QLatin1String(kDescriptionKey) + QLatin1String(": ") + text;
    }
    default:
        return QVariant();
    }
}

QImageIOPlugin::Capabilities MkiPlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    if (format == kFormatName) {
        return CanRead | CanWrite;
    }
    if (!format.isEmpty() || device == nullptr || !device->isOpen()) {
        return {};
    }
    return device->isReadable() && MkiHandler::canRead(device) ? CanRead : Capabilities();
}

QImageIOHandler *MkiPlugin::create(QIODevice *device, const QByteArray &format) const
{
    QImageIOHandler *handler = new MkiHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}
