#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace io {

// File names on Linux are bytes, most of them UTF-8 but not all. A name is carried through the program as a QString
// that keeps every byte: each byte of a sequence that is not UTF-8 is held as the lone surrogate U+DC80 to U+DCFF,
// which no valid text contains, so that the name opens the same file that it came from. Qt's own conversions would
// put U+FFFD there instead, and a name with it opens nothing.
QString DecodeFileName(QByteArrayView bytes);

// The bytes of a name that DecodeFileName made, or of any other text as UTF-8.
QByteArray EncodeFileName(const QString& name);

// The name as it is shown: the bytes that are not UTF-8 as replacement characters.
QString DisplayFileName(const QString& name);

// The name a dialog returned, which Qt showed and gave back with replacement characters for the bytes that are not
// UTF-8: the one entry of its folder that it stands for, when the name itself leads nowhere; otherwise the name as
// it was.
QString ExistingFileName(const QString& name);

} // namespace io
