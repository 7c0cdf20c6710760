/*
 * Decodes a still WebP, or the first frame of an animated one, into a newly allocated picture.
 * Both kinds go through DecodeInto, which writes straight into the picture's memory and tells how
 * many rows it got; rows after an early end are painted white and reported. An animation is first
 * taken apart by the demuxer, and its frame is placed on a cleared canvas. SetLayout comes last,
 * since it chooses the format from the finished pixels.
 */
#include "io/codecs/LibraryDecoding.h"
#include "io/codecs/Transparency.h"
#include "platform/memory/PictureBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <webp/decode.h>
#include <webp/demux.h>

namespace io {

namespace {

struct IncrementalFreer {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

struct DemuxFreer {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

// Decodes one still picture of width x height into the RGBA8888 pixels at `into`, rows `stride` bytes apart, as far
// as the bytes go: the number of rows decoded, which is height for a whole file; -1 for a damaged one.
int DecodeInto(const std::uint8_t* data, std::size_t size, std::uint8_t* into, int height, qsizetype stride)
{
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    // The decoder writes into the caller's memory and steps by `stride`, so a frame narrower than
    // the canvas leaves the pixels beside it alone.
    const std::unique_ptr<WebPIDecoder, IncrementalFreer> decoder(
        WebPINewRGB(MODE_RGBA, into, bytes, static_cast<int>(stride)));
    if (!decoder)
        return -1;
    const VP8StatusCode status = WebPIAppend(decoder.get(), data, size);
    if (status == VP8_STATUS_OK)
        return height;
    // Suspended means the decoder wants more bytes, so the file was cut short; other codes mean
    // damage.
    if (status != VP8_STATUS_SUSPENDED)
        return -1;
    int rows = 0;
    // Null here means that not one row is ready yet, which both callers refuse.
    if (!WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr))
        return 0;
    return std::clamp(rows, 0, height);
}

void Fill(QImage& picture, int fromRow, std::uint32_t value)
{
    for (int y = fromRow; y < picture.height(); ++y)
        std::fill_n(reinterpret_cast<std::uint32_t*>(picture.scanLine(y)), picture.width(), value);
}

constexpr std::uint32_t White = 0xFFFFFFFFu;

QString MissingRows(int rowsRead, int height)
{
    return QStringLiteral("The file ends early: only %1 of its %2 rows were read; the rest are white.")
        .arg(rowsRead)
        .arg(height);
}

// The working layout from the pixels themselves: a file may claim alpha it never uses, and a lossless one may hold
// alpha values its header says it has none of, which nothing shows.
void SetLayout(QImage& picture, bool fileHasAlpha)
{
    // Stray alpha values must be made opaque before the test below, which would otherwise take
    // them for transparency.
    if (!fileHasAlpha) {
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                row[x] |= 0xFF000000u;
        }
    }
    // The alpha format has to be set before the test, as HasTransparency answers false at once for
    // a format without alpha.
    picture.reinterpretAsFormat(QImage::Format_RGBA8888);
    if (!HasTransparency(picture))
        picture.reinterpretAsFormat(QImage::Format_RGBX8888);
}

} // namespace

Decoded DecodeWebP(QByteArrayView bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto size = static_cast<std::size_t>(bytes.size());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
        return Decoded::Refused();
    QString missing;
    platform::NewPicture made;
    if (!features.has_animation) {
        made = platform::AllocateNewPicture(QSize(features.width, features.height));
        QImage& picture = made.picture;
        if (picture.isNull())
            return Decoded::Refused();
        const int rows = DecodeInto(data, size, picture.bits(), picture.height(), picture.bytesPerLine());
        if (rows <= 0)
            return Decoded::Refused();
        if (rows < picture.height()) {
            Fill(picture, rows, White);
            missing = MissingRows(rows, picture.height());
        }
    } else {
        // An animation shows its first frame, on a canvas transparent wherever that frame does not reach.
        WebPData whole { data, size };
        WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
        // The partial demuxer also accepts a file that is cut short; `state` tells how far it
        // could be parsed.
        const std::unique_ptr<WebPDemuxer, DemuxFreer> demuxer(WebPDemuxPartial(&whole, &state));
        // Before the header is parsed there is no canvas size to ask for.
        if (!demuxer || state < WEBP_DEMUX_PARSED_HEADER)
            return Decoded::Refused();
        const auto width = static_cast<int>(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH));
        const auto height = static_cast<int>(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT));
        // For a file cut short this counts only the frames seen so far.
        const auto frames = static_cast<int>(WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT));
        WebPIterator frame;
        // Frames are numbered from 1; 0 would ask for the last one.
        if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame))
            return Decoded::Refused();
        // Declared after the demuxer, so the iterator is released before the demuxer it came from.
        const std::unique_ptr<WebPIterator, void (*)(WebPIterator*)> release(&frame, WebPDemuxReleaseIterator);
        // The frame is decoded directly into the canvas, so one reaching outside it would write
        // beyond the picture's rows.
        if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0
            || frame.x_offset + frame.width > width || frame.y_offset + frame.height > height)
            return Decoded::Refused();
        made = platform::AllocateNewPicture(QSize(width, height));
        QImage& picture = made.picture;
        if (picture.isNull())
            return Decoded::Refused();
        Fill(picture, 0, 0);
        // Four bytes per pixel: a frame at x 10, y 20 starts 40 bytes into row 20.
        std::uint8_t* corner = picture.scanLine(frame.y_offset) + 4 * static_cast<qsizetype>(frame.x_offset);
        const int rows
            = DecodeInto(frame.fragment.bytes, frame.fragment.size, corner, frame.height, picture.bytesPerLine());
        if (rows <= 0)
            return Decoded::Refused();
        if (rows < frame.height) {
            // Canvas rows are counted, not frame rows: with the frame at y 20 and 50 rows decoded,
            // white starts at row 70, across the full width, and 70 rows are reported as read.
            Fill(picture, frame.y_offset + rows, White);
            missing = MissingRows(frame.y_offset + rows, height);
        } else if (frames > 1 || state != WEBP_DEMUX_DONE) {
            // With one frame seen but parsing unfinished, the true number of frames is unknown, so
            // none is given.
            missing = frames > 1 ? QStringLiteral("Only the first of its %1 frames was read.").arg(frames)
                                 : QStringLiteral("Only its first frame was read.");
        }
        // Passed as true whatever the header says, because the canvas around the frame is
        // transparent and must stay so.
        SetLayout(picture, true);
        return Decoded::Partly(std::move(picture), missing);
    }
    QImage& picture = made.picture;
    SetLayout(picture, features.has_alpha);
    return Decoded::Partly(std::move(picture), missing);
}

} // namespace io
