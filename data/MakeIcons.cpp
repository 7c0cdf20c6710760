// Writes the program's icon as the PNG files of the hicolor theme, from the same drawing as the window's icon:
// MakeIcons OUTDIR SIZE... writes OUTDIR/SIZExSIZE/apps/huetrim.png for each size.
#include "app/Icons.h"

#include <QDir>
#include <QImageWriter>
#include <QString>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fputs("usage: MakeIcons OUTDIR SIZE...\n", stderr);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLatin1(argv[i]).toInt(&ok);
        // Only whole multiples of the 16 x 16 drawing keep every pixel square and sharp.
        if (!ok || size < 16 || size % 16 != 0) {
            std::fprintf(stderr, "MakeIcons: %s is not a multiple of 16\n", argv[i]);
            return 2;
        }
        const QString dir = root + QStringLiteral("/%1x%1/apps").arg(size);
        const QString path = dir + QStringLiteral("/huetrim.png");
        QImageWriter writer(path, "png");
        if (!QDir().mkpath(dir) || !writer.write(app::EyedropperImage(size))) {
            std::fprintf(
                stderr, "MakeIcons: cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
            return 1;
        }
    }
    return 0;
}
