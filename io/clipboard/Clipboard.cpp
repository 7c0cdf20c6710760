#include "io/clipboard/Clipboard.h"

#include "io/clipboard/X11Selection.h"
#include "io/codecs/PictureDecoding.h"
#include "io/codecs/PictureEncoding.h"
#include "io/codecs/PngEncoding.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace io {

namespace {

const QString PngType = QStringLiteral("image/png");

const QString BmpType = QStringLiteral("image/bmp");

// In order of preference: the lossless types first.
const char* const ReadableTypes[]
    = { "image/png", "image/bmp", "image/x-bmp", "image/x-ms-bmp", "image/gif", "image/jpeg" };

// One type of the picture being made on a thread of its own, and how many requests wait for it.
struct Encoding {
    std::atomic<bool> cancelled { false };
    std::atomic<bool> done { false };
    QByteArray bytes; // written by the thread before `done`, read only after it; empty if it could not be made
    int waiting = 0; // the window's thread only
};

// How often a waiting request looks whether its type is ready.
constexpr int WaitPollMs = 4;

// Starts making the PNG as soon as the picture is put on the clipboard, so that it is ready, or nearly, when a program
// asks; the BMP is made when first asked for. A request that comes before its type is ready waits in an event loop
// of its own, so the window goes on answering meanwhile. Requests come from the event loop, where nothing may throw:
// what cannot be made for want of memory is offered as nothing.
class PictureMimeData : public QMimeData {
public:
    explicit PictureMimeData(QImage picture)
        : picture_(std::move(picture))
    {
        Start(png_, pngThread_,
            [](const QImage& p, const std::atomic<bool>& cancelled) { return EncodePngQuickly(p, &cancelled); });
    }

    ~PictureMimeData() override
    {
        // A request still waiting, further up the stack, gets its data once the thread is done; otherwise the work
        // is dropped.
        for (const auto& encoding : { png_, bmp_ }) {
            if (encoding && encoding->waiting == 0)
                encoding->cancelled = true;
        }
        for (std::thread* thread : { &pngThread_, &bmpThread_ }) {
            if (thread->joinable())
                thread->join();
        }
    }

    QStringList formats() const override { return { PngType, BmpType }; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (mimeType == PngType)
            return Wait(png_);
        if (mimeType == BmpType) {
            if (!bmp_)
                Start(bmp_, bmpThread_, [](const QImage& p, const std::atomic<bool>&) { return EncodeBmp(p); });
            return Wait(bmp_);
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    template<typename Encode> void Start(std::shared_ptr<Encoding>& encoding, std::thread& thread, Encode encode) const
    {
        auto run = [picture = picture_, encode](Encoding& e) {
            try {
                e.bytes = encode(picture, e.cancelled);
            } catch (const std::exception&) {
                e.bytes.clear();
            }
            e.done.store(true, std::memory_order_release);
        };
        try {
            encoding = std::make_shared<Encoding>();
            thread = std::thread([run, encoding] { run(*encoding); });
        } catch (const std::system_error&) {
            run(*encoding); // no thread to be had: made here, at once
        } catch (const std::bad_alloc&) {
            encoding.reset();
        }
    }

    // Touches nothing of this object once the loop has run: an event handled in it may have replaced the
    // clipboard's contents and with them this object.
    static QByteArray Wait(std::shared_ptr<Encoding> encoding)
    {
        if (!encoding)
            return {};
        if (!encoding->done.load(std::memory_order_acquire)) {
            ++encoding->waiting;
            try {
                QEventLoop loop;
                QTimer poll;
                QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &encoding] {
                    if (encoding->done.load(std::memory_order_acquire))
                        loop.quit();
                });
                poll.start(WaitPollMs);
                loop.exec();
            } catch (const std::bad_alloc&) {
                // Without a loop, the wait is plain.
            }
            --encoding->waiting;
            // The loop also ends when the program does; the thread is then close to done.
            while (!encoding->done.load(std::memory_order_acquire))
                std::this_thread::yield();
        }
        return encoding->bytes;
    }

    QImage picture_;
    mutable std::shared_ptr<Encoding> png_;
    mutable std::shared_ptr<Encoding> bmp_;
    mutable std::thread pngThread_;
    mutable std::thread bmpThread_;
};

// Under X11 every question to the clipboard is a request to its owner, and Qt waits up to 5 s for each answer. So
// that an owner that does not answer holds an import up for one such wait, whatever Qt remembers between questions,
// the import asks for the list of types once and keeps the answer until control returns to the event loop, which is
// the end of the handler that asked; then it asks for one type's data once.
struct Offer {
    bool known = false;
    QString type;
};

Offer& CurrentOffer()
{
    static Offer offer;
    return offer;
}

const QString& OfferedPictureType()
{
    Offer& offer = CurrentOffer();
    if (!offer.known) {
        offer.known = true;
        offer.type.clear();
        if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)) {
            const QStringList offered = data->formats();
            for (const char* type : ReadableTypes) {
                if (offered.contains(QLatin1String(type), Qt::CaseInsensitive)) {
                    offer.type = QLatin1String(type);
                    break;
                }
            }
        }
        QTimer::singleShot(0, QCoreApplication::instance(), [] { CurrentOffer() = {}; });
    }
    return offer.type;
}

} // namespace

bool ClipboardHasPicture()
{
    return !OfferedPictureType().isEmpty();
}

struct ClipboardImport::State {
    std::atomic<bool> cancelled { false };
    std::atomic<bool> done { false };
    // Written by the import's thread before `done`, read only after it.
    bool offered = false;
    std::optional<QImage> picture;
};

ClipboardImport::ClipboardImport(std::function<void()> done, int deadlineMs)
    : state_(std::make_shared<State>())
{
    const QDeadlineTimer deadline(deadlineMs);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Qt fetches another X11 program's offer whole, on this thread, before anyone sees its length, and waits for each
    // of its pieces anew; so it is fetched on the import's thread over a connection of its own instead, and one longer
    // than any picture file is refused untaken. The program's own offer is at hand in Qt.
    const bool fromAnotherProgram
        = QGuiApplication::platformName() == QLatin1String("xcb") && !clipboard->ownsClipboard();
    QByteArray bytes;
    if (!fromAnotherProgram) {
        const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
        const QStringList offered = data ? data->formats() : QStringList();
        QString type;
        for (const char* readable : ReadableTypes) {
            if (offered.contains(QLatin1String(readable), Qt::CaseInsensitive)) {
                type = QLatin1String(readable);
                break;
            }
        }
        if (type.isEmpty()) {
            state_->done = true;
            return;
        }
        state_->offered = true;
        bytes = data->data(type);
    }
    auto run = [state = state_, bytes = std::move(bytes), fromAnotherProgram, deadline, done = std::move(done)] {
        try {
            if (fromAnotherProgram) {
                QStringList types;
                for (const char* readable : ReadableTypes)
                    types << QLatin1String(readable);
                const X11Offer offer = FetchX11Clipboard(types, LongestPictureFile(), deadline, state->cancelled);
                state->offered = !offer.type.isEmpty();
                if (offer.bytes && !state->cancelled)
                    state->picture = DecodePicture(*offer.bytes);
            } else if (!state->cancelled) {
                state->picture = DecodePicture(bytes);
            }
        } catch (const std::bad_alloc&) {
            // An offer too large for the memory left is no picture to take.
            state->picture.reset();
        }
        state->done.store(true, std::memory_order_release);
        if (done)
            done();
    };
    try {
        thread_ = std::thread(run);
    } catch (const std::system_error&) {
        run(); // no thread to be had: done here, at once
    }
}

ClipboardImport::~ClipboardImport()
{
    Cancel();
    Wait();
}

void ClipboardImport::Cancel()
{
    state_->cancelled = true;
}

bool ClipboardImport::Cancelled() const
{
    return state_->cancelled;
}

bool ClipboardImport::Done() const
{
    return state_->done.load(std::memory_order_acquire);
}

void ClipboardImport::Wait()
{
    if (thread_.joinable())
        thread_.join();
}

bool ClipboardImport::Offered() const
{
    return Done() && state_->offered;
}

std::optional<QImage> ClipboardImport::TakePicture()
{
    if (!Done() || state_->cancelled)
        return std::nullopt;
    return std::move(state_->picture);
}

std::optional<QImage> ClipboardPicture()
{
    QEventLoop loop;
    ClipboardImport import([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    if (!import.Done())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop also ends when the program is quitting; the import is then awaited all the same.
    import.Wait();
    return import.TakePicture();
}

bool PutPictureOnClipboard(const QImage& picture)
{
    if (picture.isNull())
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Setting new contents takes the whole clipboard, dropping every type offered before, so it is not cleared
    // first: clearing would lose what was there if the clipboard then could not be taken.
    auto* data = new PictureMimeData(picture);
    clipboard->setMimeData(data, QClipboard::Clipboard);
    CurrentOffer() = {};
    return clipboard->mimeData(QClipboard::Clipboard) == data;
}

} // namespace io
