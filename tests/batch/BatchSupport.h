#pragma once

#include "color/Color.h"
#include "platform/core/Surface.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

// Runs the built huetrim-batch and makes the small pictures its tests feed it.
namespace batchtest {

struct Finished {
    int code = -1; // -1 when the program did not exit normally
    QByteArray out;
    QByteArray err;
};

// Where the built huetrim-batch is.
QString BatchPath();

// What else a run of huetrim-batch is given: variables added to its environment ("NAME=value", or "NAME" alone to
// remove one) and a step taken in the child process before the program starts, such as a resource limit.
struct RunSetup {
    QStringList environment;
    std::function<void()> inChild;
};

// Runs huetrim-batch in dir (the current folder if empty) with the bytes as its standard input.
Finished RunBatch(
    const QStringList& args, const QString& dir = {}, const QByteArray& input = {}, const RunSetup& setup = {});

// A picture in the working format whose pixel (x, y) is colourAt(x, y).
template<typename F> QImage MakePicture(int width, int height, F colourAt)
{
    QImage image(width, height, QImage::Format_RGBX8888);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = platform::ColorToPixel(colourAt(x, y));
    }
    return image;
}

// The picture a file holds, read as the window reads it; a null picture if it holds none.
QImage ReadPicture(const QString& path);

QString Hex(color::ColorValue c); // #rrggbb

color::ColorValue ColourAt(const QImage& picture, int x, int y);

// Where two pictures first differ, row by row, or nothing when they are equal.
std::optional<QString> FirstDifference(const QImage& a, const QImage& b);

} // namespace batchtest
