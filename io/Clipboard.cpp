#include "io/Clipboard.h"

#include "io/PictureDecoding.h"
#include "io/PictureFile.h"
#include "io/X11Selection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <QTimer>
#include <new>

namespace io {

namespace {

const QString PngType = QStringLiteral("image/png");

// As long as Qt waits for an answer from a clipboard owner.
constexpr int OwnerWaitMs = 5000;
const QString BmpType = QStringLiteral("image/bmp");

// In order of preference: the lossless types first.
const char* const ReadableTypes[]
    = { "image/png", "image/bmp", "image/x-bmp", "image/x-ms-bmp", "image/gif", "image/jpeg" };

// Encodes the picture only when a program asks for it in that type, and keeps it for later requests.
class PictureMimeData : public QMimeData {
public:
    explicit PictureMimeData(QImage picture)
        : picture_(std::move(picture))
    {
    }

    QStringList formats() const override { return { PngType, BmpType }; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (mimeType == PngType) {
            // Asked for from the event loop, where nothing may throw: a picture that cannot be encoded for want of
            // memory is offered as nothing.
            if (png_.isEmpty())
                png_ = EncodePng(picture_);
            return png_;
        }
        if (mimeType == BmpType) {
            if (bmp_.isEmpty())
                bmp_ = EncodeBmp(picture_);
            return bmp_;
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    QImage picture_;
    mutable QByteArray png_;
    mutable QByteArray bmp_;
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

std::optional<QImage> ClipboardPicture()
{
    const QString type = OfferedPictureType();
    if (type.isEmpty())
        return std::nullopt;
    QClipboard* clipboard = QGuiApplication::clipboard();
    try {
        // Qt fetches another X11 program's offer whole before anyone sees its length, so it is fetched here instead,
        // and one longer than any picture file is refused untaken. The program's own offer is at hand in Qt.
        if (QGuiApplication::platformName() == QLatin1String("xcb") && !clipboard->ownsClipboard()) {
            const std::optional<QByteArray> bytes = FetchX11Clipboard(type, LongestPictureFile(), OwnerWaitMs);
            return bytes ? DecodePicture(*bytes) : std::nullopt;
        }
        const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
        if (!data)
            return std::nullopt;
        return DecodePicture(data->data(type));
    } catch (const std::bad_alloc&) {
        // An offer too large for the memory left is no picture to take.
        return std::nullopt;
    }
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
