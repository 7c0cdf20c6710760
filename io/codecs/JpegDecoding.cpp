#include "io/codecs/LibraryDecoding.h"
#include "platform/memory/PictureBuffer.h"

#include <QTransform>
#include <cstdint>
#include <memory>
#include <turbojpeg.h>

namespace io {

namespace {

// The orientation an Exif block before the first scan gives (1 to 8), or 1 where there is none or it makes no sense.
int ExifOrientation(QByteArrayView jpeg)
{
    const auto* d = reinterpret_cast<const std::uint8_t*>(jpeg.data());
    const qsizetype size = jpeg.size();
    qsizetype at = 2;
    while (at + 4 <= size && d[at] == 0xFF) {
        const std::uint8_t marker = d[at + 1];
        if (marker == 0xDA || marker == 0xD9)
            break;
        const qsizetype length = (d[at + 2] << 8) | d[at + 3];
        if (length < 2 || at + 2 + length > size)
            break;
        const std::uint8_t* segment = d + at + 4;
        const qsizetype segmentBytes = length - 2;
        if (marker == 0xE1 && segmentBytes >= 14 && std::equal(segment, segment + 6, "Exif\0\0")) {
            const std::uint8_t* tiff = segment + 6;
            const qsizetype tiffBytes = segmentBytes - 6;
            const bool little = tiff[0] == 'I' && tiff[1] == 'I';
            if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
                return 1;
            auto u16
                = [&](qsizetype o) { return little ? tiff[o] | (tiff[o + 1] << 8) : (tiff[o] << 8) | tiff[o + 1]; };
            auto u32 = [&](qsizetype o) {
                return little ? static_cast<std::uint32_t>(u16(o)) | (static_cast<std::uint32_t>(u16(o + 2)) << 16)
                              : (static_cast<std::uint32_t>(u16(o)) << 16) | static_cast<std::uint32_t>(u16(o + 2));
            };
            const std::uint32_t ifd = u32(4);
            if (ifd > static_cast<std::uint32_t>(tiffBytes) - 2)
                return 1;
            const int entries = u16(ifd);
            for (int i = 0; i < entries; ++i) {
                const qsizetype entry = ifd + 2 + 12 * static_cast<qsizetype>(i);
                if (entry + 12 > tiffBytes)
                    return 1;
                if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
                    const int value = u16(entry + 8);
                    return value >= 1 && value <= 8 ? value : 1;
                }
            }
            return 1;
        }
        at += 2 + length;
    }
    return 1;
}

QImage Upright(QImage stored, int orientation)
{
    switch (orientation) {
    case 2:
        return stored.mirrored(true, false);
    case 3:
        return stored.transformed(QTransform().rotate(180));
    case 4:
        return stored.mirrored(false, true);
    case 5:
        return stored.mirrored(false, true).transformed(QTransform().rotate(90));
    case 6:
        return stored.transformed(QTransform().rotate(90));
    case 7:
        return stored.mirrored(true, false).transformed(QTransform().rotate(90));
    case 8:
        return stored.transformed(QTransform().rotate(270));
    default:
        return stored;
    }
}

// A file without the marker that ends every JPEG was cut short; one that has it and still fails is odd rather than
// missing anything, and is not said to be.
bool EndsEarly(QByteArrayView jpeg)
{
    return !jpeg.endsWith(QByteArrayView("\xFF\xD9", 2));
}

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};

} // namespace

Decoded DecodeJpeg(QByteArrayView jpeg)
{
    const std::unique_ptr<void, HandleCloser> handle(tjInitDecompress());
    if (!handle)
        return Decoded::Refused();
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    const auto length = static_cast<unsigned long>(jpeg.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes, length, &width, &height, &subsampling, &colorspace) != 0)
        return Decoded::NotMine();
    // Qt's reader knows the inverted CMYK that some programs write.
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)
        return Decoded::NotMine();
    platform::NewPicture made = platform::AllocateNewPicture(QSize(width, height));
    QImage& picture = made.picture;
    if (picture.isNull())
        return Decoded::Refused();
    // An error stops the decoder part way, with rows left unwritten, and after a warning it may report the error as
    // just another warning. So a file that gives either, one cut short or with damaged data, is left to the general
    // reader, which decides as it always has what of it can be shown.
    if (tjDecompress2(handle.get(), bytes, length, picture.bits(), width, static_cast<int>(picture.bytesPerLine()),
            height, TJPF_RGBX, TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING)
        != 0)
        return EndsEarly(jpeg) ? Decoded::Damaged(DamagedFileNote()) : Decoded::NotMine();
    const int orientation = ExifOrientation(jpeg);
    return Decoded::Of(orientation == 1 ? std::move(picture) : Upright(std::move(picture), orientation));
}

} // namespace io
