#include "io/PictureDecoding.h"
#include "io/PictureFile.h"

#include <QFile>

// The floor of a one-file run: the picture read and written by the same code as huetrim-batch, in a process of its
// own started for it, and nothing else. Started by the batch benchmark as it starts huetrim-batch.
int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    io::ConfigureImageReading();
    const std::optional<QImage> picture = io::ReadPictureFile(QFile::decodeName(argv[1]));
    return picture && io::WritePictureFile(*picture, QFile::decodeName(argv[2]), io::Durability::Deferred) ? 0 : 1;
}
