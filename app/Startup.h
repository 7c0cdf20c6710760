#pragma once

class QApplication;

namespace app {

// What the program sets up before its window exists: style, fonts, the event pump, picture reading limits. The
// tests call it too, so that they see the window as users do.
void ConfigureApplication(QApplication& application);

} // namespace app
