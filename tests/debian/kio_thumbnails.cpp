// Asks KIO for thumbnails the way Dolphin does (KIO::PreviewJob with every
// installed thumbnail plug-in) and saves each one it gets.
//
//   kio_thumbnails OUT_DIR FILE...
//
// OUT_DIR/NAME.png is the thumbnail of FILE (NAME its file name). Exit 0
// when every file got one, 1 when some failed, 2 for a usage error.
#include <cstdio>

#include <KFileItem>
#include <KIO/PreviewJob>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QUrl>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: kio_thumbnails OUT_DIR FILE...\n");
        return 2;
    }
    const QDir out(arguments.at(1));

    KFileItemList items;
    for (int i = 2; i < arguments.size(); ++i) {
        items.append(KFileItem(QUrl::fromLocalFile(QFileInfo(arguments.at(i)).absoluteFilePath())));
    }
    const QStringList plugins = KIO::PreviewJob::availablePlugins();
    // Dolphin's large icons: 256 pixels, the shape kept.
    KIO::PreviewJob *job = KIO::filePreview(items, QSize(256, 256), &plugins);
    job->setScaleType(KIO::PreviewJob::ScaledAndCached);
    job->setIgnoreMaximumSize(true);

    int made = 0;
    QObject::connect(job, &KIO::PreviewJob::gotPreview, [&](const KFileItem &item, const QPixmap &preview) {
        const QString name = item.url().fileName();
        if (preview.save(out.filePath(name + QStringLiteral(".png")), "PNG")) {
            ++made;
            std::printf("%s: %dx%d (%s)\n", qPrintable(name), preview.width(), preview.height(),
                        qPrintable(item.mimetype()));
        }
    });
    QObject::connect(job, &KIO::PreviewJob::failed, [&](const KFileItem &item) {
        std::fprintf(stderr, "%s: no thumbnail (%s)\n", qPrintable(item.url().fileName()),
                     qPrintable(item.mimetype()));
    });
    QObject::connect(job, &KJob::result, &app, [&] { app.exit(made == items.size() ? 0 : 1); });
    return app.exec();
}
