#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace io {

// What another program offers on the X11 clipboard in that type (a target such as "image/png"), fetched over a
// connection of its own, so that the offer's length is known before any of it is taken: nothing when it is longer
// than most bytes, when the owner gives no answer within the wait, or when no X display can be reached. A long offer
// comes in pieces, each awaited as long; its announced length is checked before the first piece is asked for.
std::optional<QByteArray> FetchX11Clipboard(const QString& type, qint64 most, int waitMs);

} // namespace io
