#include "app/Startup.h"
#include "app/frmHuetrim.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    if (app::AsksForInformation(argc, argv)) {
        const QCoreApplication answering(argc, argv);
        app::ConfigureNames();
        app::PictureFileArgument(argc, argv); // prints and ends the program
        return 0;
    }
    QApplication application(argc, argv);
    app::ConfigureApplication(application);
    const QString picture = app::PictureFileArgument(argc, argv);
    app::frmHuetrim window;
    window.ShowCentred();
    // Once the window is up, as if the file had been chosen with "&Load Picture".
    if (!picture.isEmpty())
        QMetaObject::invokeMethod(
            &window, [&window, picture] { window.LoadPictureFile(picture); }, Qt::QueuedConnection);
    return application.exec();
}
