#include "io/codecs/PictureDecoding.h"

#include <QGuiApplication>
#include <QImageReader>
#include <cstddef>
#include <cstdint>

// libFuzzer target over the load path: from the bytes of a file or of the clipboard to the working picture.

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept for the whole run; held here, it is not taken for a leak.
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    io::ConfigureImageReading();
    // The same path with a smaller limit, so that the time goes to many inputs rather than to filling a few
    // pictures of hundreds of megabytes; the limit itself is tested on its own.
    QImageReader::setAllocationLimit(32);
    // Damaged input makes the readers complain on every run; the complaints are expected and only slow the run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<QImage> picture
        = io::DecodePicture(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    // Every pixel is read, so that any left unwritten shows as a sanitizer report where a reader can tell.
    if (picture) {
        std::uint32_t all = 0xFFFFFFFFu;
        for (int y = 0; y < picture->height(); ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(picture->constScanLine(y));
            for (int x = 0; x < picture->width(); ++x)
                all &= row[x];
        }
        // The working layout says whether the picture has alpha: RGBX8888 exactly where every pixel is opaque.
        const bool opaque = (all & 0xFF000000u) == 0xFF000000u;
        if (picture->format() != (opaque ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888))
            __builtin_trap();
    }
    return 0;
}
