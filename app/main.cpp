#include "app/Startup.h"
#include "app/frmHuetrim.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    app::ConfigureApplication(application);
    app::frmHuetrim window;
    window.ShowCentred();
    return application.exec();
}
