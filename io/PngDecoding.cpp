#include "io/LibraryDecoding.h"
#include "io/PictureBuffer.h"

#include <QImageReader>
#include <cstdint>
#include <memory>
#include <spng.h>

namespace io {

namespace {

struct ContextFreer {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// Red, green, blue and straight alpha composed over white, as a painter draws them: the colour premultiplied and
// rounded, plus the white that shows through.
void ComposeOverWhite(QImage& picture)
{
    for (int y = 0; y < picture.height(); ++y) {
        std::uint8_t* p = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x, p += 4) {
            const unsigned alpha = p[3];
            if (alpha == 255)
                continue;
            for (int c = 0; c < 3; ++c) {
                const unsigned v = p[c] * alpha;
                p[c] = static_cast<std::uint8_t>(((v + (v >> 8) + 0x80) >> 8) + 255 - alpha);
            }
            p[3] = 255;
        }
    }
}

} // namespace

Decoded DecodePng(QByteArrayView png)
{
    const std::unique_ptr<spng_ctx, ContextFreer> context(spng_ctx_new(0));
    if (!context)
        return Decoded::Refused();
    const std::size_t limit = static_cast<std::size_t>(QImageReader::allocationLimit()) * 1024 * 1024;
    spng_ihdr header {};
    if (spng_set_png_buffer(context.get(), png.data(), static_cast<std::size_t>(png.size())) != 0
        || (limit > 0 && spng_set_chunk_limits(context.get(), limit, limit) != 0))
        return Decoded::Refused();
    if (spng_get_ihdr(context.get(), &header) != 0)
        return Decoded::NotMine();
    if (header.width > INT32_MAX || header.height > INT32_MAX)
        return Decoded::Refused();
    NewPicture made = AllocatePicture(QSize(static_cast<int>(header.width), static_cast<int>(header.height)));
    QImage& picture = made.picture;
    if (picture.isNull())
        return Decoded::Refused();
    const std::size_t bytes = static_cast<std::size_t>(picture.sizeInBytes());
    // A damaged file is left to the general reader, which decides as it always has what of it can be read.
    if (spng_decode_image(context.get(), picture.bits(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
        return Decoded::Damaged(DamagedFileNote());
    // Every pixel is looked at rather than only those of files that say they have transparency: a damaged chunk after
    // the pixels can make libspng forget a transparency it has already applied.
    ComposeOverWhite(picture);
    return Decoded::Of(std::move(picture));
}

} // namespace io
