#pragma once

#include "color/Color.h"
#include "platform/Picture.h"
#include "platform/core/Surface.h"
#include "platform/memory/PictureMemory.h"

#include <QImage>
#include <QSize>
#include <cstdint>
#include <optional>
#include <vector>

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
    // The 1:1 layer for a pass that writes every position. Where the drawing is still the picture, a double-buffered
    // drawing has the pass write its result into its second buffer, reading the picture, so that nothing is copied
    // first; whatever else asks for the drawing meanwhile gets it completed. Fetch again after yielding.
    PassSurface DrawingPass();
    // Whether a second buffer of the picture's size is kept, allocated and made ready, for the next pass: it is the
    // picture that the pass's result replaces, or made in the background when a picture of a new size arrives.
    void SetDoubleBuffered(bool on);
    // The picture stretched over width x height pixels at the origin.
    void PaintPicture(const Picture& p, std::int32_t width, std::int32_t height);

    // Paints the part rect of the drawing, exactly as Read sees it.
    void Paint(QPainter& painter, const QRect& rect) const;

private:
    void Reset();
    void PaintStretched(QPainter& painter, const QRect& rect) const;
    bool SharesPicture() const;
    // Whether what the drawing shows has alpha: its picture's or its stretched picture's.
    bool HasAlpha() const { return picture_.HasAlpha() || stretched_.HasAlpha(); }
    // A pass's target made whole: every position it has not written is copied from the picture.
    void CompletePass() const;
    bool FitsPicture(const QImage& image) const;
    // Keeps a buffer the drawing no longer needs among the retired pictures if it fits the picture, else lets it go.
    void KeepOrRelease(QImage&& image);
    std::vector<QImage>::iterator FreeRetired();
    void PruneRetired();
    QImage TakeSpare();

    QSize size_;
    bool persistent_ = false;
    color::ColorValue background_ = 0x00FFFFFF;
    Picture picture_;
    // While a pass is pending, the pass's target, which holds the drawing over written_ only; the picture has the rest.
    mutable QImage drawing_;
    mutable bool passPending_ = false;
    mutable PassExtent written_;
    bool doubleBuffered_ = false;
    // Pictures this drawing replaced, oldest first. Most are still held elsewhere (by the display, or by undo); one
    // that nobody else holds any more is the next pass's buffer, ready and touched.
    std::vector<QImage> retired_;
    static constexpr std::size_t MaxRetired = 16;
    std::optional<PreparedPicture> preparing_;
    // Kept from one paint to the next, so that repainting allocates nothing.
    mutable QImage paintBuffer_;
    mutable std::vector<std::int32_t> sampledColumns_;
    Picture stretched_;
    std::int32_t paintedWidth_ = 0;
    std::int32_t paintedHeight_ = 0;
};

} // namespace platform
