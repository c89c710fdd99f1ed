/* Qt image format plug-in for MAKI v1 pictures ("MAKI01", 640 x 400, 16
 * colours), over the MAKI codec library. Builds for Qt 5 and Qt 6. */
#ifndef MKI_QT_MKI_P_H
#define MKI_QT_MKI_P_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QRect>
#include <QSize>

#include <maki/maki.h>

// One handler reads one picture: the one at the device's position when it
// was handed over. Later reads fail, as imageCount() says there is one.
class MkiHandler : public QImageIOHandler
{
public:
    MkiHandler();

    // Decided from the bytes the device already holds; never waits.
    bool canRead() const override;
    // Waits for a sequential device's bytes, for half a minute at most.
    bool read(QImage *image) override;
    // Writes a 640 x 400 image of at most 16 opaque colours (mki_writer.cpp);
    // anything else is refused with a warning naming the reason.
    bool write(const QImage &image) override;
    int imageCount() const override;

    // Answered from the header once the device holds it; never waits.
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;
    // ClipRect (a part of the picture, kept as its 16 colours) and
    // ScaledSize (the picture or that part scaled smoothly, in RGB32) for
    // reading; Description, the header text to write in place of the image's.
    void setOption(ImageOption option, const QVariant &value) override;

    // True when the device's next bytes begin a MAKI v1 picture; the
    // device is only peeked at, never moved, and never waited for.
    static bool canRead(QIODevice *device);

private:
    bool readHeader(const QDeadlineTimer &deadline) const;
    bool readPicture(const QDeadlineTimer &deadline);
    // The size and format read() gives with the options set.
    QSize outputSize() const;
    bool scales() const;

    // What the peeked header says; a sequential device still holds those
    // bytes for read().
    mutable maki_info m_info;
    mutable bool m_headerRead = false;
    bool m_readTried = false;
    // The picture's bytes as far as they have been read.
    QByteArray m_picture;
    // Asked for with setOption(); invalid when not.
    QRect m_clipRect;
    QSize m_scaledSize;
    // What QImageWriter::setText gave, in Qt's "key: value" form.
    QString m_writeDescription;
};

class MkiPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "mki.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};

#endif
