#ifndef MKI_QT_HEADER_TEXT_H
#define MKI_QT_HEADER_TEXT_H

#include <cstddef>
#include <cstdint>

#include <QString>

// The picture's header text, stored in Shift_JIS, as a QString. Bytes that
// are no Shift_JIS character become U+FFFD; nothing else is dropped.
//
// iconv (glibc's CP932, the Windows form of Shift_JIS these pictures were
// written with) rather than the Qt's own codecs: QTextCodec is gone from Qt 6
// and QStringDecoder knows Shift_JIS only when Qt was built with ICU, so
// iconv gives both builds the same text.
QString decodeHeaderText(const uint8_t *bytes, size_t length);

#endif
