#include "io/codecs/PictureDecoding.h"

#include "io/codecs/LibraryDecoding.h"
#include "io/codecs/Transparency.h"
#include "platform/memory/PictureBuffer.h"
#include "platform/memory/PictureLimit.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>
#include <webp/decode.h>

namespace io {

namespace {

constexpr int AllocationLimitMb = platform::ReadingLimitMb;

// Qt also reads icons, cursors and the portable and X bitmap types; none of them is a picture file here.
bool IsPictureType(const QByteArray& type)
{
    return type == "bmp" || type == "gif" || type == "jpeg" || type == "png" || type == "webp" || type == "tiff";
}

bool IsIndexed(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8;
}

// The reader decodes into a picture of the header's size and layout that is already filled, so that whatever a
// damaged or truncated file leaves out is that fill and never memory left over from before. Indexed pictures are
// filled with a colour index, as their colours are not known before the file's palette is read.
std::optional<QImage> ReadFilled(QIODevice& device, qint64 start, const QByteArray& type, std::uint8_t fillIndex)
{
    if (!device.seek(start))
        return std::nullopt;
    QImageReader reader(&device, type);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // Qt gives the height of a top-down BMP as its header stores it, negative.
    size.setHeight(std::abs(size.height()));
    const QImage::Format layout = reader.imageFormat();
    QImage image;
    if (size.isValid() && layout != QImage::Format_Invalid) {
        if (!QImageIOHandler::allocateImage(size, layout, &image))
            return std::nullopt;
        if (IsIndexed(layout))
            image.fill(layout == QImage::Format_Indexed8 ? fillIndex : fillIndex & 1u);
        else
            image.fill(Qt::white);
    }
    const uchar* const buffer = image.constBits();
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    // Qt's BMP reader reports success on truncated and damaged files while leaving rows or RLE gaps unwritten, so it
    // must have written into our buffer. The other readers fill every pixel of their own picture or fail: libpng and
    // libjpeg write every row or stop with an error, and the GIF reader clears its picture to zero first.
    const bool intoOurBuffer
        = buffer && image.constBits() == buffer && image.size() == size && image.format() == layout;
    if (type == "bmp" && !intoOurBuffer)
        return std::nullopt;
    // The GIF reader writes every pixel it decodes opaque, so the zeros it cleared to are left exactly where a
    // truncated file gave nothing: taken as transparent, they turn white like the fill of the other types.
    if (type == "gif" && image.format() == QImage::Format_RGB32)
        image.reinterpretAsFormat(QImage::Format_ARGB32);
    return image;
}

constexpr std::uint8_t FirstFillIndex = 1;
constexpr std::uint8_t SecondFillIndex = 2;

// Two reads of an indexed picture whose buffers were filled with different indices agree on every pixel the file
// gave; where they differ the file gave nothing, and the picture is white there, as a direct-colour one would be.
QImage WhitenUnwritten(const QImage& first, const QImage& second)
{
    const QImage a = first.convertToFormat(QImage::Format_Indexed8);
    const QImage b = second.convertToFormat(QImage::Format_Indexed8);
    QImage result = a.convertToFormat(QImage::Format_ARGB32);
    if (a.isNull() || b.isNull() || result.isNull())
        return {};
    for (int y = 0; y < result.height(); ++y) {
        const uchar* rowA = a.constScanLine(y);
        const uchar* rowB = b.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            if (rowA[x] != rowB[x])
                out[x] = 0xFFFFFFFFu;
        }
    }
    return result;
}

bool IsRunLengthBmp(const QByteArray& header)
{
    if (header.size() < 34)
        return false;
    const auto le32 = [&header](int at) {
        const auto* d = reinterpret_cast<const std::uint8_t*>(header.constData()) + at;
        return d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
    };
    const std::uint32_t compression = le32(30);
    return le32(14) >= 40 && (compression == 1 || compression == 2);
}

// Qt's decoder of run-length BMP data, when the file ends in the middle of a code, goes on with the byte it failed to
// read: whatever happened to be in that variable becomes pixels. So the data must never run out. Zeros follow it,
// more than the longest literal run holds, which complete any code as colour index 0 or a move by nothing, and then
// an end-of-line code for every row, which ends the picture. The bytes are not copied for it: a file may be hundreds of
// megabytes long.
class WithEndOfData : public QIODevice {
public:
    WithEndOfData(QByteArrayView bytes, int rows)
        : bytes_(bytes)
        , size_(bytes.size() + 300 + 2 * static_cast<qint64>(rows))
    {
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 at = pos();
        const qint64 count = std::min(maxSize, size_ - at);
        if (count <= 0)
            return 0;
        const qint64 fromFile = std::clamp<qint64>(bytes_.size() - at, 0, count);
        if (fromFile > 0)
            std::memcpy(data, bytes_.data() + at, static_cast<std::size_t>(fromFile));
        std::memset(data + fromFile, 0, static_cast<std::size_t>(count - fromFile));
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArrayView bytes_;
    qint64 size_;
};

// Whether an 8-bit picture of that size is within the reading limit, checked before the zeros above are added, as
// their number grows with the rows the header claims.
bool FitsReadingLimit(QSize size)
{
    const qint64 limit = static_cast<qint64>(QImageReader::allocationLimit()) * 1024 * 1024;
    const qint64 rowBytes = (static_cast<qint64>(size.width()) + 3) / 4 * 4;
    return !size.isEmpty() && (limit == 0 || rowBytes * size.height() <= limit);
}

// Every scan of a JPEG costs its decoder a pass over every block of the picture, even one that holds no data, so a
// file of a few kilobytes with thousands of empty scans over a large picture would hold the program for minutes. The
// work is bounded instead of the scans: scans times pixels, each scan counted at least as a small picture's, up to as
// much as sixteen scans of the largest picture the reading limit allows. Real progressive files have ten scans or a
// few dozen, and load whatever their size; thousands of scans load only on a tiny picture, where they cost little.
constexpr qint64 LeastPixelsAScanCosts = 64 * 64;
constexpr qint64 MostJpegWorkInLargestPictures = 16;

std::uint8_t ByteAt(QByteArrayView bytes, qsizetype at)
{
    return static_cast<std::uint8_t>(bytes[at]);
}

struct JpegComponent {
    int horizontal = 1; // sampling factors
    int vertical = 1;
};

struct JpegSurvey {
    int scans = 0;
    bool firstScanEmpty = false; // not one byte of coded data before the next marker or the end
    bool progressive = false;
    bool tooMuchWork = false;
    QSize size;
    std::vector<JpegComponent> components;
};

bool IsFrameMarker(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

qint64 MostJpegWork()
{
    const qint64 limit = static_cast<qint64>(QImageReader::allocationLimit()) * 1024 * 1024;
    return (limit > 0 ? limit / 4 : qint64 { 1 } << 27) * MostJpegWorkInLargestPictures;
}

// Counts the scans of a JPEG as its decoder finds them, until they come to more work than allowed: from marker to
// marker, over segment lengths, and through entropy-coded data to the next marker that is neither a stuffed zero nor
// a restart; up to the end of the picture. Reads the size and sampling of the frame on the way.
JpegSurvey SurveyJpeg(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    JpegSurvey survey;
    const qint64 mostWork = MostJpegWork();
    qint64 work = 0;
    qsizetype firstData = -1; // where the first scan's data starts, until some of it is seen
    qsizetype at = 2;
    while (at < size) {
        const void* next = std::memchr(bytes.data() + at, 0xFF, static_cast<std::size_t>(size - at));
        if (!next)
            break;
        at = static_cast<const char*>(next) - bytes.data();
        if (firstData >= 0 && at > firstData)
            firstData = -1;
        while (at < size && ByteAt(bytes, at) == 0xFF)
            ++at;
        if (at >= size)
            break;
        const std::uint8_t marker = ByteAt(bytes, at++);
        if (marker == 0x00)
            firstData = -1;
        const bool standsAlone = marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
        if (standsAlone)
            continue;
        if (firstData >= 0) {
            survey.firstScanEmpty = true;
            firstData = -1;
        }
        if (marker == 0xD9 || at + 2 > size)
            break;
        const int length = (ByteAt(bytes, at) << 8) | ByteAt(bytes, at + 1);
        if (length < 2)
            break;
        if (IsFrameMarker(marker) && survey.size.isEmpty() && length >= 8 && at + length <= size) {
            survey.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            survey.size = QSize((ByteAt(bytes, at + 5) << 8) | ByteAt(bytes, at + 6),
                (ByteAt(bytes, at + 3) << 8) | ByteAt(bytes, at + 4));
            const int count = ByteAt(bytes, at + 7);
            for (int i = 0; i < count && at + 8 + 3 * i + 2 < at + length; ++i) {
                const std::uint8_t sampling = ByteAt(bytes, at + 8 + 3 * i + 1);
                survey.components.push_back({ std::max(1, sampling >> 4), std::max(1, sampling & 0x0F) });
            }
        }
        at += length;
        if (marker == 0xDA) {
            if (++survey.scans == 1)
                firstData = at;
            const qint64 pixels = static_cast<qint64>(survey.size.width()) * survey.size.height();
            work += std::max(pixels, LeastPixelsAScanCosts);
            if (work > mostWork) {
                survey.tooMuchWork = true;
                break;
            }
        }
    }
    if (firstData >= 0 && size <= firstData)
        survey.firstScanEmpty = true;
    return survey;
}

// What the decoder holds besides the picture: a JPEG of more than one scan is decoded into a buffer of all its
// coefficients first, two bytes for each of the 64 of every block of every component, the blocks of a component
// coming to whole units of its sampling.
qint64 JpegCoefficientBytes(const JpegSurvey& survey)
{
    if (!survey.progressive && survey.scans <= 1)
        return 0;
    int mostHorizontal = 1;
    int mostVertical = 1;
    for (const JpegComponent& c : survey.components) {
        mostHorizontal = std::max(mostHorizontal, c.horizontal);
        mostVertical = std::max(mostVertical, c.vertical);
    }
    const auto blocks = [](qint64 pixels, int sampling, int most, int unit) {
        const qint64 samples = (pixels * sampling + most - 1) / most;
        const qint64 count = (samples + 7) / 8;
        return (count + unit - 1) / unit * unit;
    };
    qint64 bytes = 0;
    for (const JpegComponent& c : survey.components)
        bytes += blocks(survey.size.width(), c.horizontal, mostHorizontal, c.horizontal)
            * blocks(survey.size.height(), c.vertical, mostVertical, c.vertical) * 64 * 2;
    return bytes;
}

// Whether the picture and what its decoder holds on the way fit the reading limit together.
bool JpegFitsReadingLimit(const JpegSurvey& survey)
{
    const qint64 limit = static_cast<qint64>(QImageReader::allocationLimit()) * 1024 * 1024;
    const qint64 picture = static_cast<qint64>(survey.size.width()) * survey.size.height() * 4;
    return limit == 0 || picture + JpegCoefficientBytes(survey) <= limit;
}

// A BMP whose pixel data would start at or past its end holds no pixel at all, only a header; a file merely cut short
// still shows what it holds.
bool HasBmpPixelData(QByteArrayView bytes)
{
    if (bytes.size() < 14)
        return false;
    const std::uint32_t offset = ByteAt(bytes, 10) | (ByteAt(bytes, 11) << 8) | (ByteAt(bytes, 12) << 16)
        | (std::uint32_t { ByteAt(bytes, 13) } << 24);
    return offset < static_cast<std::uint64_t>(bytes.size());
}

// The picture in the working layout: RGBA8888 with straight alpha where some pixel is not opaque, RGBX8888 where
// none is. Where the alpha cannot be trusted, the picture is composed over white instead.
std::optional<QImage> ToWorkingFormat(QImage image, bool keepAlpha = true)
{
    if (keepAlpha && image.hasAlphaChannel()) {
        // Moved, not shared, so that telling an opaque picture's layout copies nothing.
        QImage rgba = image.format() == QImage::Format_RGBA8888 ? std::move(image)
                                                                : image.convertToFormat(QImage::Format_RGBA8888);
        if (rgba.isNull())
            return std::nullopt;
        // An opaque picture is told so by its layout, which lets it be shown and written as fast as any.
        if (!HasTransparency(rgba))
            rgba.reinterpretAsFormat(QImage::Format_RGBX8888);
        return rgba;
    }
    QImage result;
    if (image.hasAlphaChannel()) {
        result = QImage(image.size(), QImage::Format_RGBX8888);
        if (result.isNull())
            return std::nullopt;
        result.fill(Qt::white);
        QPainter painter(&result);
        painter.drawImage(0, 0, image);
    } else {
        result = image.convertToFormat(QImage::Format_RGBX8888);
    }
    if (result.isNull())
        return std::nullopt;
    return result;
}

// The type that the signature at the start of the bytes gives, for the picture types the program's own decoders read,
// as Qt's readers tell them apart; empty for anything else.
QByteArray SignatureType(QByteArrayView bytes)
{
    const auto startsWith = [bytes](QByteArrayView signature) { return bytes.startsWith(signature); };
    if (startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (startsWith("\xFF\xD8"))
        return "jpeg";
    if (startsWith("GIF87a") || startsWith("GIF89a"))
        return "gif";
    if (startsWith("BM"))
        return "bmp";
    if (bytes.size() >= 12 && startsWith("RIFF") && bytes.sliced(8, 4) == QByteArrayView("WEBP"))
        return "webp";
    // Classic and big TIFF, either byte order.
    if (startsWith(QByteArrayView("II*\0", 4)) || startsWith(QByteArrayView("MM\0*", 4))
        || startsWith(QByteArrayView("II+\0", 4)) || startsWith(QByteArrayView("MM\0+", 4)))
        return "tiff";
    return {};
}

// What the checks made before any decoder and the program's own decoder for the type make of the bytes: a picture, a
// refusal (an empty picture), or nothing where they leave the bytes to Qt's readers.
std::optional<std::optional<QImage>> DecodeOwn(QByteArrayView bytes, const QByteArray& type, QString& incomplete)
{
    if (type == "jpeg") {
        // A first scan without any data gives a picture of nothing but grey, from a file that holds no pixel.
        const JpegSurvey survey = SurveyJpeg(bytes);
        if (survey.tooMuchWork || survey.firstScanEmpty || !JpegFitsReadingLimit(survey))
            return std::optional<QImage>();
    }
    if (type == "bmp" && !HasBmpPixelData(bytes))
        return std::optional<QImage>();
    Decoded own = DecodeWithLibraries(bytes, type);
    // A file the own decoder found damaged and leaves to Qt's readers keeps the note for whatever they make of it.
    incomplete = own.incomplete;
    if (own.outcome == Decoded::Outcome::Picture)
        return ToWorkingFormat(std::move(own.picture));
    if (own.outcome == Decoded::Outcome::Refused)
        return std::optional<QImage>();
    return std::nullopt;
}

std::optional<QImage> Decode(QByteArrayView bytes, QString& incomplete)
{
    if (bytes.size() > LongestPictureFile())
        return std::nullopt;
    // Telling the type by Qt's readers loads their plugins, which at the first picture a process reads costs as much
    // as decoding a large photo; where the signature tells it, the own decoders need no plugin.
    const QByteArray signature = SignatureType(bytes);
    if (!signature.isEmpty())
        if (std::optional<std::optional<QImage>> done = DecodeOwn(bytes, signature, incomplete))
            return *done;

    QByteArray data = QByteArray::fromRawData(bytes.data(), bytes.size());
    QBuffer device(&data);
    if (!device.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray type;
    QSize size;
    {
        // The type comes from the content alone; the bytes have no name to guess it from.
        QImageReader probe(&device);
        type = probe.format();
        size = probe.size();
    }
    if (!IsPictureType(type) || !device.seek(0))
        return std::nullopt;
    // Bytes whose signature Qt's readers took for that type have been through the own decoder already.
    if (type != signature)
        if (std::optional<std::optional<QImage>> done = DecodeOwn(bytes, type, incomplete))
            return *done;

    if (type == "bmp" && IsRunLengthBmp(device.peek(34))) {
        size.setHeight(std::abs(size.height()));
        if (!FitsReadingLimit(size))
            return std::nullopt;
        WithEndOfData rle(bytes, size.height());
        if (!rle.open(QIODevice::ReadOnly))
            return std::nullopt;
        const std::optional<QImage> first = ReadFilled(rle, 0, type, FirstFillIndex);
        const std::optional<QImage> second = ReadFilled(rle, 0, type, SecondFillIndex);
        if (!first || !second)
            return std::nullopt;
        return ToWorkingFormat(WhitenUnwritten(*first, *second));
    }

    std::optional<QImage> image = ReadFilled(device, 0, type, FirstFillIndex);
    if (!image)
        return std::nullopt;
    if (type == "bmp" && IsIndexed(image->format())) {
        const std::optional<QImage> second = ReadFilled(device, 0, type, SecondFillIndex);
        if (!second)
            return std::nullopt;
        image = WhitenUnwritten(*image, *second);
    }
    // Qt's GIF reader leaves what a damaged file does not give as zeros, which are transparent: there the alpha says
    // nothing, and the picture is shown over white as a damaged file of any other type is.
    return ToWorkingFormat(std::move(*image), type != "gif");
}

} // namespace

void ConfigureImageReading()
{
    QImageReader::setAllocationLimit(AllocationLimitMb);
}

qint64 LongestPictureFile()
{
    return platform::LongestPictureFile(static_cast<qint64>(QImageReader::allocationLimit()) * 1024 * 1024);
}

QString DamagedFileNote()
{
    return QStringLiteral("The file is damaged or ends early: what could not be read is white.");
}

Result<QImage> DecodePicture(QByteArrayView bytes, QString* incomplete)
{
    try {
        if (incomplete)
            incomplete->clear();
        QString note;
        if (std::optional<QImage> picture = Decode(bytes, note)) {
            if (incomplete)
                *incomplete = note;
            return std::move(*picture);
        }
        return WhyNotDecoded(bytes);
    } catch (const std::bad_alloc&) {
        // Qt's containers throw where they cannot grow.
        return Failure { Reason::OutOfMemory, {} };
    }
}

Failure WhyNotDecoded(QByteArrayView bytes)
{
    if (bytes.size() > LongestPictureFile())
        return Failure::FileTooLarge(bytes.size());
    QByteArray type = SignatureType(bytes);
    // Qt's readers give no size for a header beyond their own limits, so the size is read here where it is simple.
    const auto le = [bytes](qsizetype at, int count) {
        qint64 value = 0;
        for (int i = count - 1; i >= 0; --i)
            value = value << 8 | ByteAt(bytes, at + i);
        return value;
    };
    const auto be32 = [bytes](qsizetype at) {
        return qint64 { ByteAt(bytes, at) } << 24 | ByteAt(bytes, at + 1) << 16 | ByteAt(bytes, at + 2) << 8
            | ByteAt(bytes, at + 3);
    };
    qint64 width = 0;
    qint64 height = 0;
    if (type == "bmp" && bytes.size() >= 26 && le(14, 4) >= 40) {
        width = static_cast<std::int32_t>(le(18, 4));
        height = static_cast<std::int32_t>(le(22, 4));
    } else if (type == "png" && bytes.size() >= 24) {
        width = be32(16);
        height = be32(20);
    } else if (type == "gif" && bytes.size() >= 10) {
        width = le(6, 2);
        height = le(8, 2);
    } else if (type == "webp") {
        int w = 0;
        int h = 0;
        if (WebPGetInfo(
                reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()), &w, &h)) {
            width = w;
            height = h;
        }
    } else if (type == "tiff") {
        const QSize stored = TiffSize(bytes);
        width = stored.width();
        height = stored.height();
    } else {
        QByteArray data = QByteArray::fromRawData(bytes.data(), bytes.size());
        QBuffer device(&data);
        if (device.open(QIODevice::ReadOnly)) {
            QImageReader probe(&device, type);
            if (type.isEmpty())
                type = probe.format();
            width = probe.size().width();
            height = probe.size().height();
        }
    }
    if (!IsPictureType(type))
        return { Reason::NotAPicture, {} };
    // A top-down BMP stores its height negative.
    height = std::abs(height);
    constexpr qint64 Largest = std::numeric_limits<int>::max();
    const QSize size(static_cast<int>(std::min(width, Largest)), static_cast<int>(std::min(height, Largest)));
    if (!size.isEmpty() && !platform::FitsPictureLimit(size))
        return Failure::PictureTooLarge(size);
    return { Reason::Damaged, {} };
}

} // namespace io
