#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

namespace io {

// What one of the program's own decoders made of a file: the picture, RGBX8888 or, where the file has alpha, RGBA8888
// with straight alpha; a refusal; or nothing because the file is of a kind it leaves to Qt's readers.
struct Decoded {
    enum class Outcome { Picture, Refused, NotMine };
    Outcome outcome = Outcome::NotMine;
    QImage picture;
    // Where the picture holds less than the file does (its first frame, the rows of a file that ends early), what is
    // missing, as a sentence. A file left to Qt's readers because it is damaged says so here too.
    QString incomplete;

    static Decoded Of(QImage picture)
    {
        return picture.isNull() ? Refused() : Decoded { Outcome::Picture, std::move(picture), {} };
    }
    static Decoded Partly(QImage picture, QString missing)
    {
        Decoded decoded = Of(std::move(picture));
        if (decoded.outcome == Outcome::Picture)
            decoded.incomplete = std::move(missing);
        return decoded;
    }
    static Decoded Refused() { return { Outcome::Refused, {}, {} }; }
    static Decoded NotMine() { return { Outcome::NotMine, {}, {} }; }
    // Damaged in a way Qt's readers may still show part of.
    static Decoded Damaged(QString what) { return { Outcome::NotMine, {}, std::move(what) }; }
};

// What a file damaged or cut short is said to miss, where only part of it could be read.
QString DamagedFileNote();

// Pixels a file cut short does not give are white.

// Uncompressed 24- and 32-bit BMP with a Windows header; every other kind is not its own.
Decoded DecodeBmp(QByteArrayView bytes);

// Reads up to `length` bytes of a file from `offset` on into `into`, fewer only where the file ends; nothing if a read
// fails.
using FileReader = std::function<std::optional<qint64>(char* into, qint64 length, qint64 offset)>;

// Where the pixel data ends in a file of the kind DecodeBmp reads, from the file's first bytes, which must hold its
// headers and reach into its pixel data; nothing for every other file.
std::optional<qint64> BmpPixelDataEnd(QByteArrayView start);

// The picture DecodeBmp makes of the whole file, for a file BmpPixelDataEnd accepts, whose first bytes are `start`:
// its pixel data read a block of rows at a time, on as many threads as DecodeBmp converts on, and converted as it
// comes. Refused if any read fails; the bytes after the pixel data are not read.
Decoded DecodeBmpFile(QByteArrayView start, const FileReader& read);

// JPEG through TurboJPEG, turned upright as its orientation tag says; kinds it cannot turn into RGB and damaged or
// truncated files are not its own.
Decoded DecodeJpeg(QByteArrayView bytes);

// PNG through libspng, with its alpha; a damaged file is not its own.
Decoded DecodePng(QByteArrayView bytes);

// The first frame of a GIF through giflib, on its logical screen, its transparent colour and the area outside the
// frame transparent; a damaged or truncated file is not its own.
Decoded DecodeGif(QByteArrayView bytes);

// WebP through libwebp: a still picture, or an animation's first frame on its canvas; rows a file cut short does not
// give are white.
Decoded DecodeWebP(QByteArrayView bytes);

// The first page of a TIFF through libtiff: 8-bit RGB and RGBA exactly as stored, every other kind through libtiff's
// general reader.
Decoded DecodeTiff(QByteArrayView bytes);

// The size a TIFF's first directory claims; empty where there is none to be read.
QSize TiffSize(QByteArrayView bytes);

// The decoder of the program's own for that type ("bmp", "gif", "jpeg", "png", "webp", "tiff"), or NotMine.
Decoded DecodeWithLibraries(QByteArrayView bytes, const QByteArray& type);

} // namespace io
