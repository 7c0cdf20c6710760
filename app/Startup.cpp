/*
 * Prepares the process before its window exists and reads the command line. ConfigureApplication
 * needs a live QApplication, while AsksForInformation looks only at the raw arguments and so can
 * run before there is one. PictureFileArgument leaves the parsing to Qt, whose process() itself
 * prints and exits for help, the version or an unknown option.
 */
#include "app/Startup.h"

#include "io/codecs/PictureDecoding.h"
#include "io/files/FileNames.h"
#include "io/files/PictureFile.h"
#include "platform/QtEvents.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFont>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>

namespace app {

void ConfigureNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("Huetrim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HUETRIM_VERSION));
}

void ConfigureApplication(QApplication& application)
{
    ConfigureNames();
    QApplication::setDesktopFileName(QStringLiteral("huetrim"));
    // One look everywhere, whatever the desktop: the layout is fixed to the pixel.
    if (auto* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    // The list gives the families in order of preference, ending in the generic sans-serif for a
    // system with none of the named fonts.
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

bool AsksForInformation(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        // What follows "--" is a file name even if it looks like an option: "-- -v" names a file
        // called -v.
        if (argument == "--")
            return false;
        if (argument == "-h" || argument == "--help" || argument == "-?" || argument == "--help-all" || argument == "-v"
            || argument == "--version")
            return true;
    }
    return false;
}

QString PictureFileArgument(int argc, char** argv)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Replace, isolate or outline the colours of a picture."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("file"), QStringLiteral("Picture file to load at start."), QStringLiteral("[file]"));
    // argv[0] goes in too, since process() takes the first entry for the program's name and skips
    // it.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << io::DecodeFileName(argv[i]);
    parser.process(arguments);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(
            stderr, "%s: only one picture file can be loaded\n", qPrintable(QCoreApplication::applicationName()));
        std::exit(1);
    }
    // value(0) gives an empty string when the list is empty, where files[0] would be out of range.
    return files.value(0);
}

} // namespace app
