#pragma once

class QApplication;
class QString;

namespace app {

// What the program sets up before its window exists: style, fonts, the event pump, picture reading limits, and that a
// write beyond the file-size limit fails rather than ends the program. The tests call it too, so that they see the
// window as users do.
void ConfigureApplication(QApplication& application);

// Reads the command line, once Qt has taken out the options it knows: --help and --version print and end the program,
// a mistake is printed and ends it with status 1. Returns the picture file named to load at start, or an empty
// string.
QString PictureFileArgument();

} // namespace app
