// What every read test asks of a picture the plug-in read: the 640 x 400
// indexed image whose 16 colours and pixels are the golden template's.
#ifndef MKI_QT_PICTURE_CHECK_H
#define MKI_QT_PICTURE_CHECK_H

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>

// Reads through `reader`, asking the options first as viewers do, and
// compares with the golden template PNG. Failures are QtTest failures.
void readAndCompare(QImageReader *reader, const QString &templatePath);

// Compares an image read already with the golden template PNG.
void compareWithTemplate(const QImage &image, const QString &templatePath);

// The folder of pictures beside their golden templates, from MKI_READ_DIR.
QString readTestFolder();

// The path of the file `name` in that folder.
QString readFolderFile(const QString &name);

// The whole file at `path`; a missing file ends the test program.
QByteArray fileBytes(const QString &path);

// Checks that the plug-in Qt loaded into this process is the build's
// (MKI_QT_BUILT_PLUGIN) and no other copy, an installed one in Qt's own
// plug-in folder say, and prints its path. Call it once the reads are done.
void verifyBuiltPluginAnswered();

#endif
