// Lays out a read-test folder: each picture copied in beside a template PNG
// of the codec library's own decode (to RGB, not through the plug-in).
//
//   make_templates OUT_DIR PICTURE...
#include <cstdio>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <maki/maki.h>

static bool makeTemplate(const QString &picturePath, const QDir &out)
{
    QFile file(picturePath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot be read\n", qPrintable(picturePath));
        return false;
    }
    const QByteArray bytes = file.readAll();
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());

    QImage rgb(MAKI_WIDTH, MAKI_HEIGHT, QImage::Format_RGB888);
    maki_decode_options options = {};
    options.format = MAKI_FORMAT_RGB8;
    // QImage pads rows to a multiple of four bytes, so the decoder gets the real row distance
    // instead of taking width times three.
    options.stride = size_t(rgb.bytesPerLine());
    const maki_status status = maki_decode(data, size_t(bytes.size()), rgb.bits(),
                                           size_t(rgb.sizeInBytes()), &options);
    if (status != MAKI_OK) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(picturePath), maki_status_message(status));
        return false;
    }
    // Only the last suffix goes: a.b.MKI becomes a.b.mki and a.b.png, a pair sharing one base
    // name.
    const QString base = QFileInfo(picturePath).completeBaseName();
    const QString copy = out.filePath(base + QStringLiteral(".mki"));
    // QFile::copy refuses to overwrite, so a copy left by an earlier run must go first.
    QFile::remove(copy);
    return QFile::copy(picturePath, copy) && rgb.save(out.filePath(base + QStringLiteral(".png")), "PNG");
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_templates OUT_DIR PICTURE...\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates the folder itself with missing parents; one already there counts as success.
    if (!out.mkpath(QStringLiteral("."))) {
        return 1;
    }
    bool ok = true;
    for (int i = 2; i < argc; ++i) {
        // The call stands left of && so that one failed picture does not keep the later ones from
        // being made.
        ok = makeTemplate(QString::fromLocal8Bit(argv[i]), out) && ok;
    }
    return ok ? 0 : 1;
}
