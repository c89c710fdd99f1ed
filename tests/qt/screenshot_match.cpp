// Looks for a picture in a screenshot: finds where its top row stands, shown
// at its own size, and counts the pixels there that have the picture's
// colour exactly.
//
//   screenshot_match SCREENSHOT.png TEMPLATE.png
//
// Exit 0 when at least 99 % of the picture's pixels are on the screen as
// they are in the template (a viewer may lay a small label over it).
#include <cstdio>
#include <cstring>

#include <QImage>

namespace
{
bool rowAt(const QImage &screen, int x, int y, const QImage &picture, int row)
{
    return std::memcmp(screen.constScanLine(y) + x * 4, picture.constScanLine(row), size_t(picture.width()) * 4) == 0;
}

long matchingPixels(const QImage &screen, int left, int top, const QImage &picture)
{
    long count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            count += screen.pixel(left + x, top + y) == picture.pixel(x, y);
        }
    }
    return count;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: screenshot_match SCREENSHOT.png TEMPLATE.png\n");
        return 2;
    }
    const QImage screen = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QImage picture = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    if (screen.isNull() || picture.isNull()) {
        std::fprintf(stderr, "screenshot_match: cannot read the images\n");
        return 2;
    }
    const long total = long(picture.width()) * picture.height();
    long best = 0;
    for (int y = 0; y + picture.height() <= screen.height(); ++y) {
        for (int x = 0; x + picture.width() <= screen.width(); ++x) {
            // The top row placed; the second rules out a uniform strip.
            if (!rowAt(screen, x, y, picture, 0) || !rowAt(screen, x, y + 1, picture, 1)) {
                continue;
            }
            const long matching = matchingPixels(screen, x, y, picture);
            std::printf("picture at (%d, %d): %ld of %ld pixels in its colours\n", x, y, matching, total);
            best = qMax(best, matching);
        }
    }
    if (best == 0) {
        std::printf("the picture is not on the screen\n");
    }
    return best * 100 >= total * 99 ? 0 : 1;
}
