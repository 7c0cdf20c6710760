#include "io/codecs/LibraryDecoding.h"
#include "platform/memory/PictureBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gif_lib.h>
#include <vector>

namespace io {

namespace {

struct Source {
    QByteArrayView bytes;
    qsizetype at = 0;
};

int ReadFromBytes(GifFileType* gif, GifByteType* into, int length)
{
    auto* source = static_cast<Source*>(gif->UserData);
    const qsizetype count = std::clamp<qsizetype>(source->bytes.size() - source->at, 0, length);
    if (count > 0)
        std::memcpy(into, source->bytes.data() + source->at, static_cast<std::size_t>(count));
    source->at += count;
    return static_cast<int>(count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

constexpr std::uint32_t White = 0xFFFFFFFFu;

// The frames that follow the first, counted without decoding them, up to the end or the first thing that is not
// whole.
int FramesAfterTheFirst(GifFileType* gif)
{
    int frames = 0;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK || record == TERMINATE_RECORD_TYPE)
            return frames;
        GifByteType* block = nullptr;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            int codeSize = 0;
            if (DGifGetImageDesc(gif) != GIF_OK || DGifGetCode(gif, &codeSize, &block) != GIF_OK)
                return frames;
            ++frames;
            while (block)
                if (DGifGetCodeNext(gif, &block) != GIF_OK)
                    return frames;
        } else if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                return frames;
            while (block)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK)
                    return frames;
        } else {
            return frames;
        }
    }
}

} // namespace

Decoded DecodeGif(QByteArrayView bytes)
{
    Source source { bytes };
    int error = 0;
    const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, ReadFromBytes, &error));
    if (!gif)
        return Decoded::NotMine();
    const QSize screen(gif->SWidth, gif->SHeight);
    if (screen.isEmpty())
        return Decoded::NotMine();

    // Up to the first frame, of whose extensions only the transparent index matters. Whatever goes wrong on the way is
    // left to the general reader.
    int transparentIndex = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK)
            return Decoded::NotMine();
        if (record == IMAGE_DESC_RECORD_TYPE)
            break;
        if (record != EXTENSION_RECORD_TYPE)
            return Decoded::NotMine(); // the file ends without a frame
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK)
            return Decoded::NotMine();
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
            transparentIndex = (block[1] & 1) ? block[4] : -1;
        while (block) {
            if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK)
                return Decoded::NotMine();
        }
    }
    if (DGifGetImageDesc(gif.get()) != GIF_OK)
        return Decoded::NotMine();
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    // Frames reaching beyond the screen or without colours are left to the general reader, which has its own ways.
    if (!colours || frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0
        || frame.Left + frame.Width > screen.width() || frame.Top + frame.Height > screen.height())
        return Decoded::NotMine();

    std::uint32_t palette[256];
    for (int i = 0; i < 256; ++i) {
        if (i < colours->ColorCount) {
            const GifColorType& c = colours->Colors[i];
            palette[i] = c.Red | (c.Green << 8) | (static_cast<std::uint32_t>(c.Blue) << 16) | 0xFF000000u;
        } else {
            palette[i] = 0xFF000000u;
        }
    }
    // The transparent colour keeps the palette's colour, which nothing shows.
    if (transparentIndex >= 0)
        palette[transparentIndex] &= 0x00FFFFFFu;

    platform::NewPicture made = platform::AllocateNewPicture(screen);
    QImage& picture = made.picture;
    if (picture.isNull())
        return Decoded::Refused();
    // Transparent wherever the frame does not reach, as the screen shows nothing there, and white where it would show.
    const bool covered = frame.Width == screen.width() && frame.Height == screen.height();
    for (int y = 0; y < screen.height(); ++y)
        std::fill_n(reinterpret_cast<std::uint32_t*>(picture.scanLine(y)), screen.width(),
            covered ? White : White & 0x00FFFFFFu);

    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    auto decodeRow = [&](int row) {
        if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK)
            return false;
        auto* out = reinterpret_cast<std::uint32_t*>(picture.scanLine(frame.Top + row)) + frame.Left;
        for (int x = 0; x < frame.Width; ++x)
            out[x] = palette[line[static_cast<std::size_t>(x)]];
        return true;
    };
    bool complete = true;
    if (frame.Interlace) {
        const int starts[] = { 0, 4, 2, 1 };
        const int steps[] = { 8, 8, 4, 2 };
        for (int pass = 0; pass < 4 && complete; ++pass) {
            for (int row = starts[pass]; row < frame.Height && complete; row += steps[pass])
                complete = decodeRow(row);
        }
    } else {
        for (int row = 0; row < frame.Height && complete; ++row)
            complete = decodeRow(row);
    }
    // giflib drops the whole block of data in which a file ends or goes wrong, rows it could have given included;
    // the general reader gives every pixel up to that point.
    if (!complete)
        return Decoded::Damaged(DamagedFileNote());
    if (transparentIndex >= 0 || !covered)
        picture.reinterpretAsFormat(QImage::Format_RGBA8888);
    const int more = FramesAfterTheFirst(gif.get());
    return Decoded::Partly(std::move(picture),
        more > 0 ? QStringLiteral("Only the first of its %1 frames was read.").arg(more + 1) : QString());
}

} // namespace io
