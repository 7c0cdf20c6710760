#pragma once

#include "color/Color.h"
#include "platform/Picture.h"
#include "platform/core/Surface.h"

#include <QImage>
#include <QSize>
#include <cstdint>

class QPainter;
class QRect;

namespace platform {

// The persistent drawing of a picture box with AutoRedraw: its Picture at 1:1 on the background, with at most one
// picture stretched over a rectangle at the origin on top (PaintPicture). The stretched picture is not rendered into
// memory of the enlarged size; it is sampled on the fly wherever it is painted or read. It knows no widget, so tests
// can drive it directly; the picture box owns one and tells it its inner size.
class Drawing {
public:
    // The inner area in pixels. Without a picture the drawing is the bare background at this size.
    QSize Size() const { return size_; }
    void SetSize(QSize size);
    // Whether the drawing persists (AutoRedraw). Without it nothing can be read back.
    bool Persistent() const { return persistent_; }
    void SetPersistent(bool on);
    color::ColorValue Background() const { return background_; }
    void SetBackground(color::ColorValue c);

    const Picture& GetPicture() const { return picture_; }
    // The picture becomes the drawing at 1:1; any stretched picture is dropped.
    void SetPicture(const Picture& p);
    // The drawing as a picture at the drawing's size.
    Picture Image() const;
    // The drawing made its picture: what was drawn is kept and the stretched picture, if any, is flattened into it.
    void Commit();
    // The drawing for reading, as GetPixel sees it.
    ZoomedSurface Read() const;
    // The 1:1 layer for writing; detaches it from any picture sharing its pixels. Fetch again after yielding.
    Surface DrawingSurface();
    // The picture stretched over width x height pixels at the origin.
    void PaintPicture(const Picture& p, std::int32_t width, std::int32_t height);

    // Paints the part rect of the drawing, exactly as Read sees it.
    void Paint(QPainter& painter, const QRect& rect) const;

private:
    void Reset();

    QSize size_;
    bool persistent_ = false;
    color::ColorValue background_ = 0x00FFFFFF;
    Picture picture_;
    QImage drawing_;
    Picture stretched_;
    std::int32_t paintedWidth_ = 0;
    std::int32_t paintedHeight_ = 0;
};

} // namespace platform
