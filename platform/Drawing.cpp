#include "platform/Drawing.h"

#include "platform/PictureMemory.h"
#include "platform/SystemColors.h"

#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

void Drawing::SetSize(QSize size)
{
    size_ = size;
    if (picture_.IsEmpty())
        Reset();
}

void Drawing::SetPersistent(bool on)
{
    persistent_ = on;
    Reset();
}

void Drawing::SetBackground(color::ColorValue c)
{
    background_ = c;
    if (picture_.IsEmpty())
        Reset();
}

void Drawing::Reset()
{
    // Without a picture the persistent drawing is the bare background, as large as the inner area.
    if (!picture_.IsEmpty())
        return;
    if (!persistent_ || size_.isEmpty()) {
        drawing_ = QImage();
        return;
    }
    if (drawing_.size() != size_)
        drawing_ = QImage(size_, Picture::Format);
    drawing_.fill(ToQColor(background_));
}

namespace {
Surface Writable(QImage& image)
{
    if (image.isNull())
        return {};
    auto* bits = reinterpret_cast<std::uint32_t*>(image.bits());
    return { bits, image.width(), image.height(), image.bytesPerLine() / 4 };
}

// Copies the positions from `from` up to `to`, counted row-major as a pass counts them.
void CopyPositions(const Surface& source, const Surface& target, std::int64_t from, std::int64_t to)
{
    const std::int64_t w = source.width;
    while (from < to) {
        const auto y = static_cast<std::int32_t>(from / w);
        const auto x = static_cast<std::int32_t>(from % w);
        const auto count = static_cast<std::int32_t>(std::min(to - from, w - x));
        std::memcpy(target.Row(y) + x, source.Row(y) + x, static_cast<std::size_t>(count) * 4);
        from += count;
    }
}
} // namespace

void Drawing::SetPicture(const Picture& p)
{
    QImage oldPicture = picture_.Image();
    QImage oldDrawing = std::move(drawing_);
    QImage oldStretched = stretched_.Image();
    passPending_ = false;
    picture_ = p;
    stretched_ = Picture();
    paintedWidth_ = paintedHeight_ = 0;
    drawing_ = p.Image();
    for (QImage* old : { &oldPicture, &oldDrawing, &oldStretched })
        KeepOrRelease(std::move(*old));
    if (doubleBuffered_ && !p.IsEmpty() && spare_.isNull() && !preparing_)
        preparing_.emplace(p.Image().size());
    if (p.IsEmpty())
        Reset();
}

void Drawing::SetDoubleBuffered(bool on)
{
    doubleBuffered_ = on;
    if (!on)
        ReleaseInBackground(std::move(spare_));
}

void Drawing::KeepOrRelease(QImage&& image)
{
    const QImage& picture = picture_.Image();
    if (image.isNull() || image.constBits() == picture.constBits())
        return;
    if (doubleBuffered_ && image.size() == picture.size() && image.format() == Picture::Format
        && image.bytesPerLine() == picture.bytesPerLine()) {
        if (spare_.size() != picture.size())
            ReleaseInBackground(std::move(spare_));
        if (spare_.isNull()) {
            spare_ = std::move(image);
            return;
        }
    }
    ReleaseInBackground(std::move(image));
}

QImage Drawing::TakeSpare()
{
    if (preparing_) {
        KeepOrRelease(preparing_->Take());
        preparing_.reset();
    }
    // A buffer someone else still holds (a picture being saved, or kept to go back to) is not ours to write.
    if (!spare_.isNull() && spare_.isDetached())
        return std::move(spare_);
    ReleaseInBackground(std::move(spare_));
    return AllocatePicture(picture_.Image().size());
}

bool Drawing::SharesPicture() const
{
    return !drawing_.isNull() && drawing_.constBits() == picture_.Image().constBits();
}

PassSurface Drawing::DrawingPass()
{
    if (!passPending_ && doubleBuffered_ && !picture_.IsEmpty() && SharesPicture()) {
        QImage target = TakeSpare();
        if (!target.isNull()) {
            drawing_ = std::move(target);
            passPending_ = true;
            written_ = PassExtent {};
        }
    }
    if (passPending_)
        return { picture_.ConstSurface(), Writable(drawing_), &written_ };
    const Surface s = DrawingSurface();
    return { s, s, nullptr };
}

void Drawing::CompletePass() const
{
    if (!passPending_)
        return;
    passPending_ = false;
    const Surface source = picture_.ConstSurface();
    const Surface target = Writable(drawing_);
    const std::int64_t all = std::int64_t { source.width } * source.height;
    const std::int64_t begin = written_.begin < 0 ? all : written_.begin;
    const std::int64_t end = written_.begin < 0 ? all : std::max(written_.end, begin);
    CopyPositions(source, target, 0, begin);
    CopyPositions(source, target, end, all);
}

Picture Drawing::Image() const
{
    CompletePass();
    if (stretched_.IsEmpty() && drawing_.size() == size_)
        return Picture(drawing_);
    if (size_.isEmpty())
        return Picture();
    QImage composed(size_, Picture::Format);
    QPainter painter(&composed);
    Paint(painter, QRect(QPoint(0, 0), size_));
    painter.end();
    return Picture(composed);
}

void Drawing::Commit()
{
    SetPicture(Image());
}

ZoomedSurface Drawing::Read() const
{
    CompletePass();
    ZoomedSurface s;
    if (!drawing_.isNull()) {
        // The pixels are only read through this view.
        auto* bits = const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(drawing_.constBits()));
        s.picture = { bits, drawing_.width(), drawing_.height(), drawing_.bytesPerLine() / 4 };
    }
    s.stretched = stretched_.ConstSurface();
    s.paintedWidth = paintedWidth_;
    s.paintedHeight = paintedHeight_;
    s.width = persistent_ ? size_.width() : 0;
    s.height = persistent_ ? size_.height() : 0;
    s.background = ResolveColor(background_);
    return s;
}

Surface Drawing::DrawingSurface()
{
    // Written at random, the drawing must be whole; where it is still the picture, the second buffer takes the copy.
    if (!passPending_ && doubleBuffered_ && !picture_.IsEmpty() && SharesPicture())
        DrawingPass();
    CompletePass();
    return Writable(drawing_);
}

void Drawing::PaintPicture(const Picture& p, std::int32_t width, std::int32_t height)
{
    QImage old = stretched_.Image();
    stretched_ = p;
    ReleaseInBackground(std::move(old));
    paintedWidth_ = width;
    paintedHeight_ = height;
}

void Drawing::Paint(QPainter& painter, const QRect& rect) const
{
    CompletePass();
    const QColor background = ToQColor(background_);
    if (!persistent_ || rect.isEmpty()) {
        painter.fillRect(rect, background);
        return;
    }
    if (stretched_.IsEmpty()) {
        painter.fillRect(rect, background);
        if (!drawing_.isNull())
            painter.drawImage(rect.topLeft(), drawing_, rect);
        return;
    }
    // Render just the exposed part by sampling the drawing exactly as GetPixel reads it.
    const ZoomedSurface dc = Read();
    QImage part(rect.size(), Picture::Format);
    for (int y = 0; y < rect.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(part.scanLine(y));
        for (int x = 0; x < rect.width(); ++x) {
            const color::ColorValue c = GetPixel(dc, rect.x() + x, rect.y() + y);
            row[x] = ColorToPixel(c == color::InvalidColor ? dc.background : c);
        }
    }
    painter.drawImage(rect.topLeft(), part);
}

} // namespace platform
