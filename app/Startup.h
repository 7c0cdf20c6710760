#pragma once

class QApplication;
class QCoreApplication;
class QString;

namespace app {

// What the program sets up before its window exists: style, fonts, the event pump, picture reading limits, and that a
// write beyond the file-size limit fails rather than ends the program. The tests call it too, so that they see the
// window as users do.
void ConfigureApplication(QApplication& application);

// The program's name and version, which --help and --version print.
void ConfigureNames();

// Whether the command line asks for help or the version, which are answered without a display: before the
// application that needs one is made.
bool AsksForInformation(int argc, char** argv);

// Reads the command line, once Qt has taken out the options it knows: --help and --version print and end the program,
// a mistake is printed and ends it with status 1. Returns the picture file named to load at start, its name as its
// bytes are (see io::DecodeFileName), or an empty string.
QString PictureFileArgument(int argc, char** argv);

} // namespace app
