#include "header_text.h"

#include <cerrno>

#include <iconv.h>

namespace
{
const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

iconv_t openShiftJisDecoder()
{
    for (const char *name : {"CP932", "SHIFT_JIS"}) {
        iconv_t decoder = iconv_open("UTF-8", name);
        if (decoder != iconv_t(-1)) {
            return decoder;
        }
    }
    return iconv_t(-1);
}
} // namespace

QString decodeHeaderText(const uint8_t *bytes, size_t length)
{
    iconv_t decoder = openShiftJisDecoder();
    if (decoder == iconv_t(-1)) {
        // No Shift_JIS here: keep the ASCII and mark the rest.
        QString text;
        for (size_t i = 0; i < length; ++i) {
            text += bytes[i] < 0x80 ? QChar(bytes[i]) : QChar(QChar::ReplacementCharacter);
        }
        return text;
    }

    // Each input byte makes at most three bytes of UTF-8 (U+FFFD included).
    QByteArray utf8(int(length) * 3, '\0');
    char *in = reinterpret_cast<char *>(const_cast<uint8_t *>(bytes));
    size_t inLeft = length;
    char *out = utf8.data();
    size_t outLeft = size_t(utf8.size());
    while (inLeft > 0) {
        if (iconv(decoder, &in, &inLeft, &out, &outLeft) != size_t(-1)) {
            break;
        }
        if (errno != EILSEQ && errno != EINVAL) {
            break; // E2BIG cannot happen with this much room
        }
        // A byte that starts no character, or a lead byte at the very end.
        for (char c : kReplacement) {
            if (c != '\0') {
                *out++ = c;
                --outLeft;
            }
        }
        ++in;
        --inLeft;
    }
    iconv_close(decoder);
    utf8.truncate(int(out - utf8.data()));
    return QString::fromUtf8(utf8);
}
