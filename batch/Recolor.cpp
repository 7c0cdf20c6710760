#include "batch/Recolor.h"

#include "color/Tolerance.h"
#include "ops/Presence.h"
#include "ops/Replace.h"
#include "platform/core/Surface.h"

#include <stdexcept>

namespace batch {

namespace {

// The window's scan host without the window: the picture's pixels, and no progress to show.
class PictureHost final : public ops::ScanHost {
public:
    explicit PictureHost(platform::Surface surface)
        : surface_(surface)
    {
    }
    platform::Surface WorkingSurface() override { return surface_; }
    void ShowProgress(std::int16_t) override { }

private:
    platform::Surface surface_;
};

constexpr QImage::Format WorkingFormat = QImage::Format_RGBX8888;
constexpr QImage::Format AlphaFormat = QImage::Format_RGBA8888;

// The picture in one of the layouts the scans work on: RGBA8888 where it has alpha, which they keep.
QImage& InWorkingFormat(QImage& picture)
{
    if (picture.format() != WorkingFormat && picture.format() != AlphaFormat)
        picture.convertTo(picture.hasAlphaChannel() ? AlphaFormat : WorkingFormat);
    return picture;
}

platform::Surface SurfaceOf(const QImage& picture)
{
    // The scans only read through a surface made this way from a picture that is not to be changed.
    auto* bits = const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(picture.constBits()));
    return { bits, picture.width(), picture.height(), picture.bytesPerLine() / 4 };
}

} // namespace

void Recolor(QImage& picture, Operation operation, const std::vector<ColorPair>& pairs, int sliderValue)
{
    // Count draws nothing: asking it to is a fault of the caller, never a reason to run some other operation.
    if (!operation.recoloring)
        throw std::logic_error("count recolours nothing");
    if (picture.isNull())
        return;
    InWorkingFormat(picture);
    picture.bits(); // detached from any copy before it is drawn on
    const ops::RecolorScan scan = operation.recoloring->scan;
    for (const ColorPair& pair : pairs) {
        PictureHost host(SurfaceOf(picture));
        color::ColorValue Color = pair.from;
        color::ToleranceState window = ToleranceWindow(Color, sliderValue);
        // The window's scan visits one column and one row past the picture, where reads give the invalid colour.
        scan(host, window, Color, pair.to, picture.width(), picture.height());
    }
}

Counts CountColours(
    const QImage& image, color::ColorValue from, int sliderValue, std::optional<color::ColorValue> sought)
{
    Counts counts;
    if (image.isNull())
        return counts;
    QImage picture = image;
    InWorkingFormat(picture);
    color::ToleranceState window = ToleranceWindow(from, sliderValue);
    const platform::Surface s = SurfaceOf(picture);
    for (std::int32_t y = 0; y < s.height; ++y) {
        const std::uint32_t* row = s.Row(y);
        for (std::int32_t x = 0; x < s.width; ++x) {
            // A wholly transparent pixel shows no colour and is counted neither way.
            if (platform::IsTransparent(row[x]))
                continue;
            window.GetRGB(platform::PixelToColor(row[x]));
            counts.within += window.CheckTolerance(true);
            counts.outside += window.CheckTolerance(false);
        }
    }
    if (sought) {
        PictureHost host(s);
        counts.present = ops::CheckColorPresence(host, *sought, s.width, s.height).found;
    }
    return counts;
}

} // namespace batch
