#include "io/codecs/LibraryDecoding.h"
#include "platform/memory/PictureBuffer.h"

#include <QImageReader>
#include <cstdint>
#include <memory>
#include <spng.h>

namespace io {

namespace {

struct ContextFreer {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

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
    platform::NewPicture made
        = platform::AllocateNewPicture(QSize(static_cast<int>(header.width), static_cast<int>(header.height)));
    QImage& picture = made.picture;
    if (picture.isNull())
        return Decoded::Refused();
    const std::size_t bytes = static_cast<std::size_t>(picture.sizeInBytes());
    // A damaged file is left to the general reader, which decides as it always has what of it can be read.
    if (spng_decode_image(context.get(), picture.bits(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
        return Decoded::Damaged(DamagedFileNote());
    // Whether any pixel is not opaque is decided from the pixels, not from what the file says of its transparency:
    // a damaged chunk after the pixels can make libspng forget a transparency it has already applied.
    picture.reinterpretAsFormat(QImage::Format_RGBA8888);
    return Decoded::Of(std::move(picture));
}

} // namespace io
