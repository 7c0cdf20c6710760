#include "io/files/FileNames.h"
#include "io/files/PictureFile.h"
#include "tests/io/PictureFixtures.h"

#include <QGuiApplication>

// Saves a small picture under the name given, as the save command does, for tests that watch the save from outside
// the process. Exits 0 when it was written.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return io::SavePictureFile(io::fixtures::MakePattern(7, 5), io::DecodeFileName(argv[1])) ? 0 : 1;
}
