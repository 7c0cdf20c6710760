#include "io/clipboard/X11Selection.h"

#include <QDeadlineTimer>
#include <QList>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace io {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeReply>;
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeReply>;

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

xcb_atom_t Atom(xcb_connection_t* connection, const QByteArray& name)
{
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.constData());
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// How long a wait for the owner goes at most before it looks whether it was cancelled.
constexpr qint64 CancelCheckMs = 20;

// The next event that matches, or nothing once the deadline is past, the wait is cancelled or the connection is lost.
template<typename Match>
Event WaitFor(xcb_connection_t* connection, QDeadlineTimer deadline, const std::atomic<bool>& cancelled, Match matches)
{
    for (;;) {
        while (Event event { xcb_poll_for_event(connection) }) {
            if (matches(event.get()))
                return event;
        }
        if (xcb_connection_has_error(connection) != 0 || deadline.hasExpired() || cancelled.load())
            return nullptr;
        pollfd readable { xcb_get_file_descriptor(connection), POLLIN, 0 };
        const qint64 wait = std::min(deadline.remainingTime(), CancelCheckMs);
        if (::poll(&readable, 1, static_cast<int>(wait)) < 0 && errno != EINTR)
            return nullptr;
    }
}

PropertyReply GetProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, bool remove,
    std::uint32_t lengthInWords, std::uint32_t offsetInWords = 0)
{
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, remove ? 1 : 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offsetInWords, lengthInWords);
    return PropertyReply(xcb_get_property_reply(connection, cookie, nullptr));
}

QByteArrayView Value(const PropertyReply& reply)
{
    return QByteArrayView(
        static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
}

constexpr std::uint32_t Everything = UINT32_MAX / 4;

} // namespace

namespace {

// One exchange with the clipboard's owner over the connection: the offer in the target asked for, converted into a
// property of the window.
class Exchange {
public:
    Exchange(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, QDeadlineTimer deadline,
        const std::atomic<bool>& cancelled)
        : connection_(connection)
        , window_(window)
        , property_(property)
        , deadline_(deadline)
        , cancelled_(cancelled)
    {
    }

    // Asks the owner to put the offer in the property; false if it gives none.
    bool Convert(xcb_atom_t clipboard, xcb_atom_t target)
    {
        xcb_convert_selection(connection_, window_, clipboard, target, property_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        const Event notified = WaitFor(connection_, deadline_, cancelled_,
            [](const xcb_generic_event_t* event) { return (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY; });
        return notified
            && reinterpret_cast<const xcb_selection_notify_event_t*>(notified.get())->property != XCB_ATOM_NONE;
    }

    // The offer the owner put in the property, up to most bytes.
    std::optional<QByteArray> Take(xcb_atom_t incremental, qint64 most)
    {
        // Its type and length alone first.
        const PropertyReply head = GetProperty(connection_, window_, property_, false, 0);
        if (!head)
            return std::nullopt;
        if (head->type != incremental) {
            if (head->bytes_after > most)
                return std::nullopt;
            // Taken in parts, so that the offer is held here once, not twice as one reply and its copy.
            constexpr std::uint32_t PartInWords = 1u << 16; // 256 KB
            QByteArray bytes;
            bytes.reserve(head->bytes_after);
            for (std::uint32_t offset = 0;; offset += PartInWords) {
                const PropertyReply part = GetProperty(connection_, window_, property_, false, PartInWords, offset);
                if (!part)
                    return std::nullopt;
                bytes.append(Value(part));
                if (part->bytes_after == 0)
                    break;
            }
            xcb_delete_property(connection_, window_, property_);
            xcb_flush(connection_);
            return bytes;
        }

        // In pieces: the owner may announce a lower bound of the length (some announce none), and sends nothing
        // before the property is deleted. Pieces stop being taken as soon as they come to more than most.
        std::uint32_t atLeast = 0;
        if (const PropertyReply announced = GetProperty(connection_, window_, property_, false, 1);
            announced && Value(announced).size() >= 4)
            std::memcpy(&atLeast, Value(announced).data(), sizeof atLeast);
        if (atLeast > most)
            return std::nullopt;
        QByteArray bytes;
        bytes.reserve(atLeast);
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
        for (;;) {
            const Event piece = WaitFor(connection_, deadline_, cancelled_, [this](const xcb_generic_event_t* event) {
                if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                return change->window == window_ && change->atom == property_
                    && change->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!piece)
                return std::nullopt;
            const PropertyReply reply = GetProperty(connection_, window_, property_, true, Everything);
            if (!reply)
                return std::nullopt;
            const QByteArrayView value = Value(reply);
            xcb_flush(connection_);
            if (value.isEmpty())
                return bytes;
            if (bytes.size() + value.size() > most)
                return std::nullopt;
            bytes.append(value);
        }
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t property_;
    QDeadlineTimer deadline_;
    const std::atomic<bool>& cancelled_;
};

QByteArray AtomName(xcb_connection_t* connection, xcb_atom_t atom)
{
    const std::unique_ptr<xcb_get_atom_name_reply_t, FreeReply> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply)
        return {};
    return QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

// Longer than any list of types a real owner offers.
constexpr qint64 MostTypesBytes = 64 * 1024;

} // namespace

X11Offer FetchX11Clipboard(
    const QStringList& types, qint64 most, QDeadlineTimer deadline, const std::atomic<bool>& cancelled)
{
    X11Offer offer;
    int screenNumber = 0;
    const Connection owned(xcb_connect(nullptr, &screenNumber));
    xcb_connection_t* const connection = owned.get();
    if (xcb_connection_has_error(connection) != 0)
        return offer;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return offer;
    const xcb_screen_t* const screen = screens.data;

    // An invisible window to receive the offer in one of its properties, and to hear of each new piece.
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t clipboard = Atom(connection, "CLIPBOARD");
    const xcb_atom_t targets = Atom(connection, "TARGETS");
    const xcb_atom_t property = Atom(connection, "HUETRIM_OFFER");
    const xcb_atom_t incremental = Atom(connection, "INCR");
    if (clipboard == XCB_ATOM_NONE || targets == XCB_ATOM_NONE || property == XCB_ATOM_NONE)
        return offer;
    Exchange exchange(connection, window, property, deadline, cancelled);

    // The types first, as a list of atoms.
    if (!exchange.Convert(clipboard, targets))
        return offer;
    const std::optional<QByteArray> list = exchange.Take(incremental, MostTypesBytes);
    if (!list)
        return offer;
    QList<std::pair<QByteArray, xcb_atom_t>> offered;
    for (qsizetype at = 0; at + 4 <= list->size(); at += 4) {
        xcb_atom_t atom = 0;
        std::memcpy(&atom, list->constData() + at, sizeof atom);
        offered.append({ AtomName(connection, atom).toLower(), atom });
    }
    xcb_atom_t target = XCB_ATOM_NONE;
    for (const QString& type : types) {
        const QByteArray wanted = type.toLower().toUtf8();
        const auto found = std::find_if(
            offered.cbegin(), offered.cend(), [&wanted](const auto& name) { return name.first == wanted; });
        if (found != offered.cend()) {
            offer.type = type;
            target = found->second;
            break;
        }
    }
    if (offer.type.isEmpty() || target == XCB_ATOM_NONE || !exchange.Convert(clipboard, target))
        return offer;
    offer.bytes = exchange.Take(incremental, most);
    return offer;
}

} // namespace io
