#include "app/Startup.h"

#include "io/PictureDecoding.h"
#include "platform/QtEvents.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

namespace app {

void ConfigureApplication(QApplication& application)
{
    QApplication::setApplicationName(QStringLiteral("Huetrim"));
    QApplication::setDesktopFileName(QStringLiteral("huetrim"));
    // One look everywhere, whatever the desktop: the layout is fixed to the pixel.
    if (auto* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setFamilies({ QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
        QStringLiteral("sans-serif") });
    font.setPixelSize(11);
    application.setFont(font);
    platform::InstallQtEventPump();
    io::ConfigureImageReading();
}

} // namespace app
