// Writes the program's icon as the PNG files of the hicolor theme: MakeIcons SVG OUTDIR SIZE... writes
// OUTDIR/SIZExSIZE/apps/huetrim.png for each size. The 16 x 16 one is the window icon's own drawing, made pixel by
// pixel for that size; the larger ones are the scalable drawing SVG rendered at their size.
#include "app/Icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>

namespace {
constexpr int PixelIconSize = 16;
}

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fputs("usage: MakeIcons SVG OUTDIR SIZE...\n", stderr);
        return 2;
    }
    // Painting text-free vector shapes needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "MakeIcons: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString root = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLatin1(argv[i]).toInt(&ok);
        if (!ok || size < PixelIconSize) {
            std::fprintf(stderr, "MakeIcons: %s is no icon size of at least %d\n", argv[i], PixelIconSize);
            return 2;
        }
        QImage image;
        if (size == PixelIconSize) {
            image = app::EyedropperImage(size);
        } else {
            image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            svg.render(&painter, QRectF(0, 0, size, size));
            painter.end();
            image.convertTo(QImage::Format_ARGB32);
        }
        const QString dir = root + QStringLiteral("/%1x%1/apps").arg(size);
        const QString path = dir + QStringLiteral("/huetrim.png");
        QImageWriter writer(path, "png");
        if (!QDir().mkpath(dir) || !writer.write(image)) {
            std::fprintf(
                stderr, "MakeIcons: cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
            return 1;
        }
    }
    return 0;
}
