#include "io/codecs/PictureDecoding.h"
#include "io/files/PictureFile.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <iostream>

// Prints, for each file named, what reading it gives: its size and a digest of its pixels, or that it was refused and
// why.
// Runs of this under different heap contents must print the same.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    io::ConfigureImageReading();
    for (const QString& path : QCoreApplication::arguments().mid(1)) {
        std::cout << path.toStdString() << ' ' << std::flush;
        const io::Result<QImage> picture = io::ReadPictureFile(path);
        if (!picture) {
            std::cout << "refused " << picture.failure().Text().toStdString() << std::endl;
            continue;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (int y = 0; y < picture->height(); ++y)
            hash.addData(QByteArrayView(picture->constScanLine(y), picture->width() * 4));
        std::cout << picture->width() << 'x' << picture->height() << ' ' << hash.result().toHex().toStdString()
                  << std::endl;
    }
    return 0;
}
