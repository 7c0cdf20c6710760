/*
 * Turns the bytes of a TIFF into a picture of 32-bit pixels, or tells just its size. DecodeTiff
 * reads the tags and checks the size before it allocates, then takes one of two ways: plain 8-bit
 * RGB or RGBA is copied row by row, and the rest goes through libtiff's RGBA conversion. Both fill
 * the same buffer with red, green, blue and alpha bytes, which gets its final format at the end.
 * Only the plain way counts its rows, so only there is an early end reported.
 */
#include "io/codecs/LibraryDecoding.h"
#include "io/codecs/TiffInMemory.h"
#include "platform/memory/PictureBuffer.h"

#include <QImageReader>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tiffio.h>
#include <vector>

namespace io {

namespace {

// All four bytes are 0xFF, so this is opaque white whatever the byte order.
constexpr std::uint32_t White = 0xFFFFFFFFu;

void FillRows(QImage& picture, int fromRow)
{
    for (int y = fromRow; y < picture.height(); ++y)
        std::fill_n(reinterpret_cast<std::uint32_t*>(picture.scanLine(y)), picture.width(), White);
}

// Reads the rows of an 8-bit RGB or RGBA picture in strips exactly as stored, so that a picture the program wrote
// reads back pixel for pixel, the colour of transparent pixels too. The number of rows read: fewer than the picture's
// where the file ends early.
int ReadPlainRows(TIFF* tiff, QImage& picture, int samples)
{
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    // With a shorter line the copying below would read past its end; -1 makes the caller refuse
    // the file, as it does for no rows.
    if (lineBytes < static_cast<tmsize_t>(picture.width()) * samples)
        return -1;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
    for (int y = 0; y < picture.height(); ++y) {
        // Rows are asked for from the top in turn, as compressed strips need. If row 120 fails,
        // 120 is returned, since rows 0 to 119 are filled.
        if (TIFFReadScanline(tiff, line.data(), static_cast<std::uint32_t>(y), 0) != 1)
            return y;
        std::uint8_t* out = picture.scanLine(y);
        const std::uint8_t* in = line.data();
        if (samples == 4)
            std::memcpy(out, in, static_cast<std::size_t>(picture.width()) * 4);
        else
            for (int x = 0; x < picture.width(); ++x, in += samples, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 0xFF;
            }
    }
    return picture.height();
}

// Every other kind of TIFF through libtiff's general reader, which gives premultiplied alpha: made straight again.
bool ReadGeneral(TIFF* tiff, QImage& picture)
{
    auto* raster = reinterpret_cast<std::uint32_t*>(picture.bits());
    // libtiff writes the raster as one unbroken run of pixels, so padding at the row ends would
    // shift every row after the first.
    if (picture.bytesPerLine() != static_cast<qsizetype>(picture.width()) * 4)
        return false;
    // What the reader leaves unwritten stays white; the final 0 in the call below lets it carry on
    // after a read error.
    std::fill_n(raster, static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height()), White);
    if (!TIFFReadRGBAImageOriented(tiff, static_cast<std::uint32_t>(picture.width()),
            static_cast<std::uint32_t>(picture.height()), raster, ORIENTATION_TOPLEFT, 0))
        return false;
    for (int y = 0; y < picture.height(); ++y) {
        std::uint8_t* p = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x, p += 4) {
            const unsigned alpha = p[3];
            // Opaque colours need no change, and an alpha of 0 would divide by zero.
            if (alpha == 255 || alpha == 0)
                continue;
            // Divides by alpha, rounded: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A colour
            // above its alpha, such as 200 at 128, would give 398 and is held at 255.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + alpha / 2) / alpha));
        }
    }
    return true;
}

// The file opened for reading, its messages silenced and its allocations bounded.
TiffHandle Open(TiffInMemory& file)
{
    // No single allocation of libtiff's beyond what one picture may take, whatever sizes a damaged file claims.
    return file.Open("rm", static_cast<tmsize_t>(QImageReader::allocationLimit()) * 1024 * 1024);
}

} // namespace

QSize TiffSize(QByteArrayView bytes)
{
    // The handle keeps a pointer to `file`, so it is declared after it and therefore closed before
    // it goes.
    TiffInMemory file(bytes);
    const TiffHandle tiff = Open(file);
    std::uint32_t width = 0, height = 0;
    if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width)
        || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return {};
    // A width of 3000000000 would turn negative as an int, so it is told as 2147483647.
    return QSize(static_cast<int>(std::min<std::uint32_t>(width, INT32_MAX)),
        static_cast<int>(std::min<std::uint32_t>(height, INT32_MAX)));
}

Decoded DecodeTiff(QByteArrayView bytes)
{
    TiffInMemory file(bytes);
    const TiffHandle tiff = Open(file);
    if (!tiff)
        return Decoded::Refused();
    TIFF* t = tiff.get();
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG,
                  orientation = ORIENTATION_TOPLEFT;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
        return Decoded::Refused();
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    // `extra` points into libtiff's own memory: it is not freed here and holds only while the file
    // is open.
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // Checked before the casts to int below, which larger values would turn negative.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return Decoded::Refused();
    const QSize size(static_cast<int>(width), static_cast<int>(height));
    if (!platform::FitsPictureLimit(size))
        return Decoded::Refused();
    platform::NewPicture made = platform::AllocateNewPicture(size);
    QImage& picture = made.picture;
    if (picture.isNull())
        return Decoded::Refused();

    // Only straight alpha may be copied as stored; premultiplied alpha has to go through
    // ReadGeneral, which divides it out.
    const bool unassociatedAlpha = samples == 4 && extraCount == 1 && extra && extra[0] == EXTRASAMPLE_UNASSALPHA;
    // Each condition stands for something ReadPlainRows does not do: convert depths or colours,
    // join separate planes, turn the picture, or read tiles.
    const bool plain = bits == 8 && photometric == PHOTOMETRIC_RGB && planar == PLANARCONFIG_CONTIG
        && orientation == ORIENTATION_TOPLEFT && !TIFFIsTiled(t) && (samples == 3 || unassociatedAlpha);
    QString missing;
    // The general reader gives alpha for every kind; whether any pixel uses it is looked at later.
    const bool alpha = !plain || samples == 4;
    if (plain) {
        const int rows = ReadPlainRows(t, picture, samples);
        if (rows <= 0)
            return Decoded::Refused();
        if (rows < picture.height()) {
            FillRows(picture, rows);
            missing = QStringLiteral("The file ends early: only %1 of its %2 rows were read; the rest are white.")
                          .arg(rows)
                          .arg(picture.height());
        }
    } else {
        if (!ReadGeneral(t, picture))
            return Decoded::Refused();
    }
    const tdir_t pages = TIFFNumberOfDirectories(t);
    // One message is kept, and missing rows matter more than further pages.
    if (missing.isEmpty() && pages > 1)
        missing = QStringLiteral("Only the first of its %1 pages was read.").arg(pages);
    // Relabels the 32-bit pixels without converting them.
    picture.reinterpretAsFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    return Decoded::Partly(std::move(picture), missing);
}

} // namespace io
