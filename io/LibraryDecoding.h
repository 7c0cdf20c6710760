#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

namespace io {

// What one of the program's own decoders made of a file: the picture in the working format, a refusal, or nothing
// because the file is of a kind it leaves to Qt's readers.
struct Decoded {
    enum class Outcome { Picture, Refused, NotMine };
    Outcome outcome = Outcome::NotMine;
    QImage picture;

    static Decoded Of(QImage picture)
    {
        return picture.isNull() ? Refused() : Decoded { Outcome::Picture, std::move(picture) };
    }
    static Decoded Refused() { return { Outcome::Refused, {} }; }
    static Decoded NotMine() { return { Outcome::NotMine, {} }; }
};

// Pixels a file cut short does not give are white.

// Uncompressed 24- and 32-bit BMP with a Windows header; every other kind is not its own.
Decoded DecodeBmp(QByteArrayView bytes);

// JPEG through TurboJPEG, turned upright as its orientation tag says; kinds it cannot turn into RGB and damaged or
// truncated files are not its own.
Decoded DecodeJpeg(QByteArrayView bytes);

// PNG through libspng, with transparency composed over white; a damaged file is not its own.
Decoded DecodePng(QByteArrayView bytes);

// The first frame of a GIF through giflib, on its logical screen, with transparency and the area outside the frame
// white; a damaged or truncated file is not its own.
Decoded DecodeGif(QByteArrayView bytes);

// The decoder of the program's own for that type ("bmp", "gif", "jpeg", "png"), or NotMine.
Decoded DecodeWithLibraries(QByteArrayView bytes, const QByteArray& type);

} // namespace io
