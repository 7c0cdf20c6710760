#include "app/Startup.h"

#include "io/PictureDecoding.h"
#include "io/PictureFile.h"
#include "platform/QtEvents.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFont>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>

namespace app {

void ConfigureApplication(QApplication& application)
{
    QApplication::setApplicationName(QStringLiteral("Huetrim"));
    QApplication::setApplicationVersion(QStringLiteral(HUETRIM_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("huetrim"));
    // One look everywhere, whatever the desktop: the layout is fixed to the pixel.
    if (auto* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setFamilies({ QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
        QStringLiteral("sans-serif") });
    // 11 pixels at 96 DPI, and as much larger as the desktop asks for on a denser screen.
    font.setPointSizeF(8.25);
    application.setFont(font);
    platform::InstallQtEventPump();
    io::ConfigureImageReading();
    io::ConfigureFileWriting();
}

QString PictureFileArgument()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Replace, isolate or outline the colours of a picture."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("file"), QStringLiteral("Picture file to load at start."), QStringLiteral("[file]"));
    parser.process(QCoreApplication::arguments());
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(
            stderr, "%s: only one picture file can be loaded\n", qPrintable(QCoreApplication::applicationName()));
        std::exit(1);
    }
    return files.value(0);
}

} // namespace app
