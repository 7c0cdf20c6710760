#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

namespace io {

// What another program offers on the X11 clipboard, asked for over a connection of its own, so that any thread may
// ask and the offer's length is known before any of it is taken.
struct X11Offer {
    QString type; // the first of the types asked for that is offered; empty if none is
    std::optional<QByteArray> bytes; // its data; nothing if they could not be had
};

// Asks the clipboard's owner for the types it offers, and for the data of the first of `types` among them: nothing
// when they are longer than most bytes, when no X display can be reached, when the whole exchange is not over by the
// deadline, however the owner paces it (a long offer comes in pieces), or once `cancelled` is set, which is seen within
// a few tens of milliseconds. Its announced length is checked before the first piece is asked for.
X11Offer FetchX11Clipboard(
    const QStringList& types, qint64 most, QDeadlineTimer deadline, const std::atomic<bool>& cancelled);

} // namespace io
