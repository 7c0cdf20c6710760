/*
 * Fills a folder with small picture files from the shared fixtures. It builds the source pictures
 * first, gathers names and bytes in one list, then writes that list out. An encoder that failed
 * shows up as empty bytes and ends the run with an error, so a silent gap in the seeds is not
 * possible.
 */
#include "PictureFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <iostream>

using namespace io::fixtures;

// Writes a few tiny pictures of every type the program reads, whole and cut short, as seeds for fuzzing.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER" << std::endl;
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QImage pattern = MakePattern(8, 6);
    QImage translucent = pattern.convertToFormat(QImage::Format_ARGB32);
    // One pixel is fully transparent yet keeps a colour, the next is half transparent; the rest
    // stay opaque.
    translucent.setPixel(1, 1, qRgba(10, 20, 30, 0));
    translucent.setPixel(2, 1, qRgba(10, 20, 30, 128));
    QImage indexed(8, 6, QImage::Format_Indexed8);
    // The third entry has alpha 0, which brings transparency into the palette as well.
    indexed.setColorTable({ qRgb(0, 0, 0), qRgb(255, 0, 0), qRgba(0, 255, 0, 0), qRgb(0, 0, 255) });
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x)
            indexed.setPixel(x, y, static_cast<uint>((x + y) % 4));
    }
    const QList<QRgb> palette = MakePalette();
    const GifFrame first { 0, 0, 4, 3, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } };
    // Drawn over the first frame at 1, 1. Its values run row by row, so 21, the transparent index,
    // falls on pixel 2, 1, where the first frame shows through.
    const GifFrame second { 1, 1, 2, 2, { 20, 21, 22, 23 }, 21 };

    std::vector<std::pair<QString, QByteArray>> seeds = {
        { "pattern.bmp", Encode(pattern, "bmp") },
        { "indexed.bmp", Encode(indexed, "bmp") },
        { "mono.bmp", Encode(pattern.convertToFormat(QImage::Format_Mono), "bmp") },
        { "pattern.png", Encode(pattern, "png") },
        { "translucent.png", Encode(translucent, "png") },
        { "indexed.png", Encode(indexed, "png") },
        { "pattern.jpg", Encode(pattern, "jpeg", 80) },
        { "oriented.jpg", EncodeJpegWithOrientation(MakeTiles(16, 8), 6) },
        { "two-frames.gif", EncodeGif(4, 3, palette, 0, { first, second }) },
        { "progressive.jpg", EncodeProgressiveJpeg(MakeTiles(16, 8)) },
        { "many-scans.jpg", WithEmptyScans(EncodeProgressiveJpeg(MakeTiles(8, 8)), 60) },
        { "run-length.bmp", SmallRunLengthBmp() },
        { "thirty-two-bit.bmp", BmpHeader(8, 6, 32) + QByteArray(8 * 6 * 4, '\x5A') },
        { "grey.png", Encode(pattern.convertToFormat(QImage::Format_Grayscale8), "png") },
        { "sixteen-bit.png", Encode(pattern.convertToFormat(QImage::Format_RGBX64), "png") },
        { "grey.jpg", Encode(MakeTiles(16, 8).convertToFormat(QImage::Format_Grayscale8), "jpeg", 80) },
        { "small-frame.gif", EncodeGif(5, 4, palette, 3, { { 1, 1, 3, 2, { 5, 6, 7, 8, 9, 10 }, 7 } }) },
    };
    // Only names and bytes are used; the expected pictures that come with them play no part here.
    for (const TruncatedFile& file : TruncatedFiles())
        seeds.emplace_back(file.name, file.bytes);
    for (const NamedFile& file : WebPAndTiffFiles())
        seeds.emplace_back(file.name, file.bytes);
    // The file is 122 bytes long, so a strip said to start at 4000 lies beyond its end.
    seeds.emplace_back("strips-past-the-end.tif", TiffHeader(4, 4, 4000));
    for (const auto& [name, bytes] : seeds) {
        // Stops at the first failure; files written before it stay in the folder.
        if (bytes.isEmpty() || !WriteFile(folder.filePath(name), bytes)) {
            std::cerr << "could not make " << name.toStdString() << std::endl;
            return 1;
        }
    }
    std::cout << seeds.size() << " seeds in " << folder.path().toStdString() << std::endl;
    return 0;
}
