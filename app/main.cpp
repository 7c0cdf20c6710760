#include "app/Startup.h"
#include "app/frmHuetrim.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    app::ConfigureApplication(application);
    const QString picture = app::PictureFileArgument();
    app::frmHuetrim window;
    window.ShowCentred();
    // Once the window is up, as if the file had been chosen with "&Load Picture".
    if (!picture.isEmpty())
        QMetaObject::invokeMethod(
            &window, [&window, picture] { window.LoadPictureFile(picture); }, Qt::QueuedConnection);
    return application.exec();
}
