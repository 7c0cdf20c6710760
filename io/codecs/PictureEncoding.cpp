/*
 * Turns a picture into the bytes of a BMP, PNG, JPEG, WebP, TIFF or GIF file held in memory.
 * EncodePicture is the way in that gives reasons: it passes the picture through the row filter,
 * calls the encoder for the type and turns an empty result or a std::bad_alloc into a Failure.
 * Called directly, the encoders report failure only by an empty array, GIF's note on its colours
 * aside. The encoding libraries write into memory of their own, copied afterwards, or through
 * callbacks that append to a QByteArray. Those callbacks catch std::bad_alloc themselves, as an
 * exception must not unwind through C code.
 */
#include "io/codecs/PictureEncoding.h"

#include "io/codecs/PngEncoding.h"
#include "io/codecs/TiffInMemory.h"
#include "io/codecs/Transparency.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <gif_lib.h>
#include <memory>
#include <new>
#include <turbojpeg.h>
#include <vector>
#include <webp/encode.h>

namespace io {

bool IsPngName(const QString& path)
{
    return FileTypeOfName(path) == FileType::Png;
}

// Only the end of the whole path is compared, so "a.png.bak" is a BMP and "A.JPEG" a JPEG.
FileType FileTypeOfName(const QString& path)
{
    const auto endsWith
        = [&path](const char* extension) { return path.endsWith(QLatin1String(extension), Qt::CaseInsensitive); };
    if (endsWith(".png"))
        return FileType::Png;
    if (endsWith(".jpg") || endsWith(".jpeg"))
        return FileType::Jpeg;
    if (endsWith(".webp"))
        return FileType::WebP;
    if (endsWith(".tif") || endsWith(".tiff"))
        return FileType::Tiff;
    if (endsWith(".gif"))
        return FileType::Gif;
    return FileType::Bmp;
}

namespace {

// An encoder's bytes, which are empty only where the memory for them could not be had.
Result<QByteArray> NonEmpty(QByteArray bytes)
{
    if (bytes.isEmpty())
        return Failure { Reason::OutOfMemory, {} };
    return bytes;
}

// The picture with the filter applied to every row, for the encoders that take a whole picture.
QImage Filtered(const QImage& picture, const RowFilter& filter)
{
    // Without a filter the pixels stay shared with the caller's picture, which costs no memory.
    if (!filter)
        return picture;
    // The copy gives the filter pixels of its own to change, so the caller's picture keeps its
    // contents. If it cannot be allocated it is null with a height of 0: the loop does nothing and
    // Encode sees the null picture.
    QImage copy = InWorkingLayout(picture).copy();
    for (int y = 0; y < copy.height(); ++y)
        filter(reinterpret_cast<std::uint32_t*>(copy.scanLine(y)), copy.width());
    return copy;
}

Result<QByteArray> Encode(const QImage& picture, FileType type, const EncodeSettings& settings)
{
    // BMP goes first because WriteBmp filters row by row as it writes, which spares the second
    // whole picture that Filtered would make.
    if (type == FileType::Bmp)
        return NonEmpty(EncodeBmp(picture, settings.filter));
    const QImage filtered = Filtered(picture, settings.filter);
    // EncodePicture has already refused a null picture, so a null one here means that the filtered
    // copy failed.
    if (filtered.isNull())
        return Failure { Reason::OutOfMemory, {} };
    switch (type) {
    case FileType::Png:
        return NonEmpty(EncodePngQuickly(filtered));
    case FileType::Jpeg:
        return NonEmpty(EncodeJpeg(filtered, settings.jpegQuality));
    case FileType::WebP:
        return NonEmpty(EncodeWebP(filtered));
    case FileType::Tiff:
        return NonEmpty(EncodeTiff(filtered));
    case FileType::Gif: {
        QString why;
        QByteArray gif = EncodeGif(filtered, &why);
        // The reason has to be looked at before the bytes: too many colours also gives an empty
        // array, which NonEmpty would report as a lack of memory.
        if (!why.isEmpty())
            return Failure { Reason::CannotHold, why };
        return NonEmpty(std::move(gif));
    }
    // Handled before the switch; named here so that the switch covers every FileType.
    case FileType::Bmp:
        break;
    }
    return Failure { Reason::OutOfMemory, {} };
}

} // namespace

Result<QByteArray> EncodePicture(const QImage& picture, FileType type, const EncodeSettings& settings)
{
    if (picture.isNull())
        return Failure::SystemError(EINVAL);
    try {
        return Encode(picture, type, settings);
    } catch (const std::bad_alloc&) {
        return Failure { Reason::OutOfMemory, {} };
    }
}

QByteArray EncodeBmp(const QImage& picture, const RowFilter& filter)
{
    try {
        QByteArray bytes;
        if (picture.isNull())
            return bytes;
        // The whole file's length is reserved at once, so that appending the blocks does not move
        // the bytes again and again.
        bytes.reserve(BmpFileLength(picture.size()));
        const bool made = WriteBmp(
            picture,
            [&bytes](const char* block, qint64 length) {
                // A lack of memory leaves here as an exception, not as false, and ends in the
                // catch below.
                bytes.append(block, length);
                return true;
            },
            filter);
        // A file that was only partly written is dropped, not handed out.
        return made ? bytes : QByteArray();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

QByteArray EncodePng(const QImage& picture)
{
    // EncodePngQuickly catches std::bad_alloc inside its stripes, but its list of stripes and the
    // final array can still throw.
    try {
        return EncodePngQuickly(picture);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

namespace {

// Lets a unique_ptr own TurboJPEG's untyped handle, so that each way out of EncodeJpeg destroys
// it.
struct TurboJpegFreer {
    void operator()(void* handle) const { tjDestroy(handle); }
};

} // namespace

QByteArray EncodeJpeg(const QImage& picture, int quality)
{
    const QImage rgbx = OverWhite(picture);
    if (rgbx.isNull())
        return {};
    const std::unique_ptr<void, TurboJpegFreer> compressor(tjInitCompress());
    if (!compressor)
        return {};
    // A null buffer of length 0 makes TurboJPEG allocate the output itself, so it must be given
    // back with tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long length = 0;
    // The quality is brought into TurboJPEG's range: 0 becomes 1 and 150 becomes 100. The row
    // length is passed because rows may be longer than their pixels.
    const int failed
        = tjCompress2(compressor.get(), rgbx.constBits(), rgbx.width(), static_cast<int>(rgbx.bytesPerLine()),
            rgbx.height(), TJPF_RGBX, &jpeg, &length, TJSAMP_444, std::clamp(quality, 1, 100), TJFLAG_ACCURATEDCT);
    QByteArray bytes;
    if (failed == 0 && length <= static_cast<unsigned long>(INT32_MAX))
        bytes = QByteArray(reinterpret_cast<const char*>(jpeg), static_cast<qsizetype>(length));
    // Freed only after the copy above, and after a failure too, since a buffer may have been
    // allocated by then; null is allowed.
    tjFree(jpeg);
    return bytes;
}

namespace {

// The writer libwebp calls with each piece of the file; custom_ptr holds the QByteArray. Returning
// 0 makes WebPEncode stop and fail.
int AppendWebP(const std::uint8_t* data, std::size_t size, const WebPPicture* picture)
{
    auto* bytes = static_cast<QByteArray*>(picture->custom_ptr);
    try {
        bytes->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

} // namespace

QByteArray EncodeWebP(const QImage& picture)
{
    const QImage rgba = InWorkingLayout(picture);
    // WebP cannot hold a side longer than 16383 pixels.
    if (rgba.isNull() || rgba.width() > WEBP_MAX_DIMENSION || rgba.height() > WEBP_MAX_DIMENSION)
        return {};
    WebPConfig config;
    // Level 2 on libwebp's scale of 0 to 9 favours speed over the smallest file.
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 2))
        return {};
    // Pixels nobody sees keep their colour, so that making them visible again later shows what was there.
    config.exact = 1;
    WebPPicture frame;
    if (!WebPPictureInit(&frame))
        return {};
    // Must be set before the import: otherwise the pixels would be converted to YUV, which loses
    // colour.
    frame.use_argb = 1;
    frame.width = rgba.width();
    frame.height = rgba.height();
    QByteArray bytes;
    frame.writer = AppendWebP;
    frame.custom_ptr = &bytes;
    // An opaque picture is imported as RGBA all the same; the encoder finds its alpha unused and leaves it out.
    const bool imported = WebPPictureImportRGBA(&frame, rgba.constBits(), static_cast<int>(rgba.bytesPerLine()));
    const bool encoded = imported && WebPEncode(&config, &frame);
    // Frees the imported pixels whether or not encoding worked; the file's bytes are in our own
    // array and stay.
    WebPPictureFree(&frame);
    return encoded ? bytes : QByteArray();
}

QByteArray EncodeTiff(const QImage& picture)
{
    const QImage rgba = InWorkingLayout(picture);
    if (rgba.isNull())
        return {};
    const bool alpha = HasTransparency(rgba);
    const int samples = alpha ? 4 : 3;
    // Declared outside the block below, so that the handle is gone, and the file finished, before
    // Written is asked for its bytes.
    TiffInMemory file;
    {
        const TiffHandle tiff = file.Open("w");
        if (!tiff)
            return {};
        TIFF* t = tiff.get();
        const std::uint16_t extra[] = { EXTRASAMPLE_UNASSALPHA };
        // The order matters: the predictor tag exists only once LZW is chosen, and the default
        // strip size is worked out from the width, bits and samples set before it. Predictor 2
        // stores each sample as its difference from the pixel to the left, which helps LZW on
        // smooth pictures. All tags must be set before the first row is written.
        bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(rgba.width()))
            && TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rgba.height()))
            && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples)
            && TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB)
            && TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
            && TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW) && TIFFSetField(t, TIFFTAG_PREDICTOR, 2)
            && TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
            && TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0))
            && (!alpha || TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra));
        // Room for four samples a pixel serves both cases; with three, the end of the buffer is
        // unused. TIFFWriteScanline takes a writable buffer, so rows with alpha are copied as
        // well.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(rgba.width()) * 4);
        for (int y = 0; ok && y < rgba.height(); ++y) {
            const std::uint8_t* in = rgba.constScanLine(y);
            // Without alpha the fourth byte of each pixel is dropped: pixel 2 moves from bytes 8
            // to 10 of the picture's row to bytes 6 to 8 of this one.
            if (alpha)
                std::memcpy(row.data(), in, row.size());
            else
                for (int x = 0; x < rgba.width(); ++x)
                    std::memcpy(row.data() + 3 * static_cast<std::size_t>(x), in + 4 * x, 3);
            ok = TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
        }
        // The directory records where the strips lie, so it comes after the rows.
        ok = ok && TIFFWriteDirectory(t);
        if (!ok)
            return {};
    }
    return file.Written();
}

namespace {

// The writer giflib calls; UserData holds the QByteArray. giflib expects the number of bytes
// taken, so 0 tells it that writing failed.
int AppendGif(GifFileType* gif, const GifByteType* data, int length)
{
    auto* bytes = static_cast<QByteArray*>(gif->UserData);
    try {
        bytes->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return length;
}

// Closes the file on the early ways out, where the result no longer matters. The successful way
// releases the pointer and closes it itself, to see the error.
struct GifWriterCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

struct ColourMapFreer {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// The colours of a picture as GIF indices, found as the rows are read; wholly transparent pixels are one colour of
// their own, which no pixel word of an opaque pixel equals.
class Palette {
public:
    static constexpr std::uint32_t Transparent = 0;
    static constexpr int Most = 256;

    // The index of the colour, a new one where it is new; -1 once there would be more than Most.
    int IndexOf(std::uint32_t colour)
    {
        // Neighbouring pixels are often equal, so a run of one colour skips the search. The
        // starting value Empty matches no colour asked for.
        if (colour == lastColour_)
            return lastIndex_;
        // The product wraps at 32 bits and its top 9 bits give a slot from 0 to 511: white,
        // 0xFFFFFFFF, gives 0x61C8864F and so slot 195.
        std::size_t slot = (colour * 0x9E3779B1u) >> 23;
        // Tries the following slots, from 511 on to 0. It must end, because at most 256 of the 512
        // slots are ever filled.
        while (keys_[slot] != Empty && keys_[slot] != colour)
            slot = (slot + 1) % keys_.size();
        if (keys_[slot] == Empty) {
            // The 257th different colour is refused before anything is stored, so the index always
            // fits a byte.
            if (count_ == Most)
                return -1;
            keys_[slot] = colour;
            indices_[slot] = static_cast<std::uint8_t>(count_);
            colours_[static_cast<std::size_t>(count_++)] = colour;
        }
        lastColour_ = colour;
        lastIndex_ = indices_[slot];
        return lastIndex_;
    }
    int Count() const { return count_; }
    std::uint32_t Colour(int index) const { return colours_[static_cast<std::size_t>(index)]; }

private:
    // Marks a free slot. It can be neither Transparent, which is 0, nor an opaque pixel, whose
    // fourth byte is 0xFF.
    static constexpr std::uint32_t Empty = 1;
    std::array<std::uint32_t, 512> keys_ = Filled(Empty);
    std::array<std::uint8_t, 512> indices_ {};
    std::array<std::uint32_t, Most> colours_ {};
    int count_ = 0;
    std::uint32_t lastColour_ = Empty;
    int lastIndex_ = 0;

    // Needed because plain {} would fill the keys with 0, and every free slot would then look like
    // Transparent.
    static std::array<std::uint32_t, 512> Filled(std::uint32_t value)
    {
        std::array<std::uint32_t, 512> a;
        a.fill(value);
        return a;
    }
};

} // namespace

QByteArray EncodeGif(const QImage& picture, QString* why)
{
    const QImage rgba = InWorkingLayout(picture);
    // GIF stores its width and height in 16 bits.
    if (rgba.isNull() || rgba.width() > 65535 || rgba.height() > 65535)
        return {};
    // Every pixel as an index first: whether the colours fit is known only at the last one.
    std::vector<GifPixelType> indices(static_cast<std::size_t>(rgba.width()) * static_cast<std::size_t>(rgba.height()));
    std::vector<std::uint8_t> composed(static_cast<std::size_t>(rgba.width()) * 4);
    Palette palette;
    // Stays -1 when no pixel is wholly transparent, and then no transparent colour is written.
    int transparentIndex = -1;
    const bool alpha = HasTransparency(rgba);
    for (int y = 0; y < rgba.height(); ++y) {
        const std::uint8_t* row = rgba.constScanLine(y);
        if (alpha)
            ComposeRowOverWhite(row, rgba.width(), composed.data());
        else
            std::memcpy(composed.data(), row, composed.size());
        GifPixelType* out = indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba.width());
        for (int x = 0; x < rgba.width(); ++x) {
            // Composed colours have their fourth byte 0xFF, so none of them is the transparent key 0.
            std::uint32_t word = Palette::Transparent;
            // The alpha is read from the original row, since the composed one is opaque
            // throughout. Pixels of alpha 0 all share one index whatever their hidden colour; from
            // alpha 1 up, a pixel keeps its colour over white.
            if (!alpha || row[4 * x + 3] != 0)
                std::memcpy(&word, composed.data() + 4 * x, 4);
            const int index = palette.IndexOf(word);
            if (index < 0) {
                if (why)
                    *why = QStringLiteral("The picture has more than 256 colours, which a GIF file cannot hold.");
                return {};
            }
            if (word == Palette::Transparent)
                transparentIndex = index;
            out[x] = static_cast<GifPixelType>(index);
        }
    }

    // A GIF palette holds a power of two colours, at least two.
    int size = 2;
    // For example, 1 colour gives 2, 5 give 8 and 256 give 256. The entries left over stay black
    // and no pixel uses them.
    while (size < palette.Count())
        size *= 2;
    std::vector<GifColorType> colours(static_cast<std::size_t>(size), GifColorType { 0, 0, 0 });
    for (int i = 0; i < palette.Count(); ++i) {
        // The pixel's bytes were copied into the word in memory order, so on a little-endian
        // machine red is the lowest byte: 0xFF0000FF is pure red.
        const std::uint32_t c = palette.Colour(i);
        colours[static_cast<std::size_t>(i)]
            = { static_cast<GifByteType>(c), static_cast<GifByteType>(c >> 8), static_cast<GifByteType>(c >> 16) };
    }
    // giflib makes its own copy of the map for the file, so this one remains ours to free.
    const std::unique_ptr<ColorMapObject, ColourMapFreer> map(GifMakeMapObject(size, colours.data()));
    if (!map)
        return {};
    QByteArray bytes;
    int error = 0;
    {
        // The writer keeps a pointer to bytes, which is declared outside the block and so outlives
        // it on every way out.
        std::unique_ptr<GifFileType, GifWriterCloser> gif(EGifOpen(&bytes, AppendGif, &error));
        if (!gif)
            return {};
        // Chooses GIF89a, the version that has the graphic control extension used for
        // transparency.
        EGifSetGifVersion(gif.get(), true);
        bool ok = EGifPutScreenDesc(gif.get(), rgba.width(), rgba.height(), 8, 0, map.get()) == GIF_OK;
        // The extension applies to the image that follows, so it has to come before the image
        // descriptor.
        if (ok && transparentIndex >= 0) {
            // Graphic control: a transparent colour, no delay, nothing said of disposal.
            const GifByteType control[4] = { 0x01, 0, 0, static_cast<GifByteType>(transparentIndex) };
            ok = EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
        }
        // One frame over the whole screen, not interlaced, with no palette of its own, so it uses
        // the screen's.
        ok = ok && EGifPutImageDesc(gif.get(), 0, 0, rgba.width(), rgba.height(), false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < rgba.height(); ++y)
            ok = EGifPutLine(gif.get(),
                     indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba.width()),
                     rgba.width())
                == GIF_OK;
        if (!ok)
            return {};
        // Closing writes the trailer; it must succeed for the file to be whole.
        if (EGifCloseFile(gif.release(), &error) != GIF_OK)
            return {};
    }
    return bytes;
}

} // namespace io
