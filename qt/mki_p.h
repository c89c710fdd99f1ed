/* Qt image format plug-in for MAKI v1 pictures ("MAKI01", 640 x 400, 16
 * colours), over the MAKI codec library. Builds for Qt 5 and Qt 6. */
#ifndef MKI_QT_MKI_P_H
#define MKI_QT_MKI_P_H

#include <QByteArray>
#include <QImageIOHandler>
#include <QImageIOPlugin>

#include <maki/maki.h>

class MkiHandler : public QImageIOHandler
{
public:
    MkiHandler();

    bool canRead() const override;
    bool read(QImage *image) override;

    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    // True when the device's next bytes begin a MAKI v1 picture; the
    // device is only peeked at, never moved.
    static bool canRead(QIODevice *device);

private:
    bool readHeader() const;
    bool readPicture();

    // What the peeked header says; a sequential device still holds those
    // bytes for read().
    mutable maki_info m_info;
    mutable bool m_headerRead = false;
    // The picture's bytes as far as they have been read.
    QByteArray m_picture;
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
