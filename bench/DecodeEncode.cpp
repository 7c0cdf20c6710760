#include "io/codecs/PictureDecoding.h"
#include "io/files/PictureFile.h"

#include <QFile>
#include <malloc.h>

// The floor of a one-file run: the picture read and written by the same code as huetrim-batch, in a process of its
// own started for it, and nothing else. Started by the batch benchmark as it starts huetrim-batch.
int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    // With huetrim-batch's memory settings, so that the floor gains whatever they save too.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    io::ConfigureImageReading();
    const std::optional<QImage> picture = io::ReadPictureFile(QFile::decodeName(argv[1]));
    return picture && io::WritePictureFile(*picture, QFile::decodeName(argv[2]), io::Durability::Deferred) ? 0 : 1;
}
